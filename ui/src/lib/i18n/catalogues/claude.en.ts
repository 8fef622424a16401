export default {
	claudeCheck: {
		checking: 'Checking Claude Code on this computer…',
		ready: (v: string) => `Claude Code ready${v ? ` (${v})` : ''}.`,
		installTitle: 'Claude Code is needed on this computer',
		installLead:
			'This part works with your own Claude Code: install it once, from the Terminal, then sign in with your Claude account.',
		install: 'Install in Terminal',
		loginTitle: 'Sign in to Claude Code',
		loginLead:
			'Claude Code is there, but no account is connected yet. The Terminal opens: follow the steps and sign in with your Claude account.',
		login: 'Sign in in Terminal',
		recheck: 'Check again',
		why: 'The rest of the module works without it: only the buttons that put Claude to work need it.',
		showDetails: (n: number) => `Show details${n !== 0 ? ` (${n})` : ''}`,
		hideDetails: 'Hide details',
		openTerminal: 'Open in Terminal',
		resultOk: 'Done',
		resultFailed: 'Done with an error',
		turns: (n: number) => `${n} turns`,
		exit: (c: number | null) => (c === 0 ? 'Closed.' : `Closed with code ${c ?? '?'}.`),
	},
};
