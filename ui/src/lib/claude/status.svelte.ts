// The one store of the Claude Code state: the last answer of claude_status, checked again when the user comes
// back to the window until the CLI is installed and signed in.
import { claudeBridge, type ClaudeCodeBridge, type ClaudeStatus } from './bridge';

export type ClaudeMissing = 'unknown' | 'install' | 'login' | null;

export class ClaudeStatusStore {
	status = $state<ClaudeStatus | { installed: false; loggedIn?: boolean; version?: string | null } | null>(null);
	checking = $state(false);
	listening = $state(false);

	constructor(private readonly bridge: Pick<ClaudeCodeBridge, 'status'> = claudeBridge) {}

	get ready(): boolean {
		return !!this.status?.installed && !!this.status?.loggedIn;
	}

	get missing(): ClaudeMissing {
		if (this.status === null) return 'unknown';
		if (!this.status.installed) return 'install';
		if (!this.status.loggedIn) return 'login';
		return null;
	}

	use(): this {
		if (this.status === null && !this.checking) void this.check();
		if (!this.listening && typeof window !== 'undefined') {
			this.listening = true;
			window.addEventListener('focus', () => {
				if (!this.ready) void this.check();
			});
		}
		return this;
	}

	async check(): Promise<void> {
		if (this.checking) return;
		this.checking = true;
		try {
			this.status = await this.bridge.status();
		} catch {
			this.status = { installed: false };
		} finally {
			this.checking = false;
		}
	}
}

export const claudeStatus = new ClaudeStatusStore();
