export default {
	claudeCheck: {
		checking: 'Controlliamo Claude Code su questo computer…',
		ready: (v: string) => `Claude Code pronto${v ? ` (${v})` : ''}.`,
		installTitle: 'Serve Claude Code su questo computer',
		installLead:
			"Questa parte lavora con il tuo Claude Code: lo installi una volta, dal Terminale, e poi fai l'accesso con il tuo account Claude.",
		install: 'Installa nel Terminale',
		loginTitle: "Fai l'accesso a Claude Code",
		loginLead:
			"Claude Code c'è, ma non ha ancora un account collegato. Si apre il Terminale: segui le istruzioni e accedi con il tuo account Claude.",
		login: 'Accedi nel Terminale',
		recheck: 'Controlla di nuovo',
		why: 'Il resto del modulo funziona anche senza: servono solo i bottoni che fanno lavorare Claude.',
		showDetails: (n: number) => `Mostra i dettagli${n !== 0 ? ` (${n})` : ''}`,
		hideDetails: 'Nascondi i dettagli',
		openTerminal: 'Apri nel Terminale',
		resultOk: 'Finito',
		resultFailed: 'Finito con un errore',
		turns: (n: number) => `${n} passaggi`,
		exit: (c: number | null) => (c === 0 ? 'Chiuso.' : `Chiuso con il codice ${c ?? '?'}.`),
	},
};
