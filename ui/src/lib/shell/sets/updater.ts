// The self-updater: `plugin:updater|...`.
import { Channel, invoke } from '../index';

export interface DownloadEvent {
	event: 'Started' | 'Progress' | 'Finished';
	data?: { contentLength?: number; chunkLength?: number };
}

interface CheckReply {
	rid: number;
	currentVersion: string;
	version: string;
	date: string | null;
	body: string | null;
	rawJson: Record<string, unknown>;
}

export class Update {
	readonly rid: number;
	readonly currentVersion: string;
	readonly version: string;
	readonly date: string | null;
	readonly body: string | null;
	readonly rawJson: Record<string, unknown>;

	constructor(r: CheckReply) {
		this.rid = r.rid;
		this.currentVersion = r.currentVersion;
		this.version = r.version;
		this.date = r.date;
		this.body = r.body;
		this.rawJson = r.rawJson;
	}

	private async withEvents(command: string, onEvent?: (e: DownloadEvent) => void) {
		const channel = new Channel<DownloadEvent>((e) => onEvent?.(e));
		try {
			await invoke<void>(command, { rid: this.rid, onEvent: channel });
		} finally {
			// Pushes may still be on their way behind the reply.
			setTimeout(() => channel.close(), 2000);
		}
	}

	download(onEvent?: (e: DownloadEvent) => void) {
		return this.withEvents('plugin:updater|download', onEvent);
	}

	install() {
		return invoke<void>('plugin:updater|install', { rid: this.rid });
	}

	downloadAndInstall(onEvent?: (e: DownloadEvent) => void) {
		return this.withEvents('plugin:updater|download_and_install', onEvent);
	}

	close() {
		return invoke<void>('plugin:resources|close', { rid: this.rid });
	}
}

export async function check(): Promise<Update | null> {
	const r = await invoke<CheckReply | null>('plugin:updater|check');
	return r ? new Update(r) : null;
}
