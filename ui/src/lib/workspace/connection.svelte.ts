// Whether the API server can be reached. A request that never got an answer (no connection, an empty
// reply, a refused port) marks the connection lost; while it is lost a probe asks again, sooner at
// first and then less often, and the first answer marks it back and tells the screens to reload.

export const ONLINE_EVENT = 'tavlo:online';
const STEPS_MS = [2000, 4000, 8000, 15000, 30000];

/** A request that got no answer from the server; its message is the transport's own text. */
export class TransportError extends Error {
	readonly transport = true;
	constructor(readonly detail: string) {
		super(detail);
		this.name = 'TransportError';
	}
}

export function isTransportError(error: unknown): error is TransportError {
	return !!error && typeof error === 'object' && (error as { transport?: unknown }).transport === true;
}

/** An error that came out of the transport without any answer: no HTTP status on it. */
export function noAnswer(error: unknown): boolean {
	if (isTransportError(error)) return true;
	if (!(error instanceof Error) || error.name === 'LookOnlyError' || error.name === 'AbortError') return false;
	const status = (error as { status?: unknown }).status;
	return typeof status !== 'number' || status <= 0;
}

class Connection {
	offline = $state(false);
	/** The transport's last text, for the details. */
	detail = $state('');
	/** When the next try is due (ms since the epoch), while offline. */
	nextTry = $state(0);
	private step = 0;
	private timer: ReturnType<typeof setTimeout> | null = null;
	private probe: (() => Promise<unknown>) | null = null;

	setProbe(probe: (() => Promise<unknown>) | null) {
		this.probe = probe;
	}

	lost(detail: string) {
		this.detail = detail;
		if (this.offline) return;
		this.offline = true;
		this.step = 0;
		this.schedule();
	}

	reached() {
		if (!this.offline) return;
		this.offline = false;
		this.clear();
		if (typeof window !== 'undefined') window.dispatchEvent(new Event(ONLINE_EVENT));
	}

	/** Tries at once (the "try now" button), then goes on with the schedule. */
	async retry() {
		this.clear();
		if (!this.probe) return this.schedule();
		try {
			await this.probe();
		} catch {
			/* the request itself reports what it met */
		}
		if (this.offline) this.schedule();
	}

	private schedule() {
		this.clear();
		const wait = STEPS_MS[Math.min(this.step++, STEPS_MS.length - 1)];
		this.nextTry = Date.now() + wait;
		this.timer = setTimeout(() => void this.retry(), wait);
	}

	private clear() {
		if (this.timer) clearTimeout(this.timer);
		this.timer = null;
	}
}

export const connection = new Connection();
