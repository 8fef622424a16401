// The about dialog's update states: idle → checking → latest | available | failed; available →
// installing → restart | failed. The shell's updater and process sets do the work; they are passed in so
// that the states can be driven without a shell.
import type { DownloadEvent } from '$lib/shell/sets/updater';
import { errorMessage } from '$lib/utils/error';

export interface FoundUpdate {
	version: string;
	downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
}

export interface UpdaterPort {
	check(): Promise<FoundUpdate | null>;
	relaunch(): Promise<void>;
}

export type UpdateState = 'idle' | 'checking' | 'latest' | 'available' | 'installing' | 'failed';

export class AboutUpdate {
	state = $state<UpdateState>('idle');
	found = $state<FoundUpdate | null>(null);
	downloaded = $state(0);
	expected = $state(0);
	error = $state('');

	constructor(private port: UpdaterPort) {}

	/** The rounded percentage downloaded, or null while the length is unknown. */
	get percent(): number | null {
		if (this.state !== 'installing' || this.expected <= 0) return null;
		return Math.min(100, Math.round((this.downloaded / this.expected) * 100));
	}

	async check(): Promise<void> {
		if (this.state === 'checking' || this.state === 'installing') return;
		this.state = 'checking';
		this.error = '';
		try {
			this.found = await this.port.check();
			this.state = this.found ? 'available' : 'latest';
		} catch (e) {
			this.fail(e);
		}
	}

	async install(): Promise<void> {
		if (this.state !== 'available' || !this.found) return;
		this.state = 'installing';
		this.downloaded = 0;
		this.expected = 0;
		try {
			await this.found.downloadAndInstall((e) => {
				if (e.event === 'Started') this.expected = e.data?.contentLength ?? 0;
				else if (e.event === 'Progress') this.downloaded += e.data?.chunkLength ?? 0;
			});
			await this.port.relaunch();
		} catch (e) {
			this.fail(e);
		}
	}

	private fail(e: unknown) {
		this.state = 'failed';
		this.error = errorMessage(e);
	}
}
