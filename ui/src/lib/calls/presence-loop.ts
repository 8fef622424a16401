// The presence socket of the main window (rings, ring stops, changes of calls) with its reconnection
// loop, and the watcher of live calls that also offers recordings a previous run left unsaved.
import { CALLS_CHANGED, isLive, newestFirst, retryDelay, socketUrl, type Call, type CallsConfig } from './records';

export interface SocketLike {
	readonly readyState: number;
	onopen: ((e: unknown) => void) | null;
	onmessage: ((e: { data: unknown }) => void) | null;
	onclose: ((e: { code: number; reason: string }) => void) | null;
	onerror: ((e: unknown) => void) | null;
	send(data: string): void;
	close(code?: number, reason?: string): void;
}

export interface RingMessage {
	t: 'ring';
	callId: string;
	until: number;
	from?: { name?: string };
	companyName?: string;
	mode?: 'audio' | 'video';
}

export interface PresenceDeps {
	config: () => Promise<CallsConfig | null>;
	phoneTicket: () => Promise<string>;
	openSocket: (url: string) => SocketLike;
	state: { enabled: boolean; team: boolean };
	/** the watcher's refresh, when calls just became enabled */
	refresh: () => void;
	ring: (m: RingMessage) => void;
	ringStop: (m: { callId: string; reason: string }) => void;
	changed: () => void;
	onOnline: (listener: () => void) => () => void;
	now?: () => number;
	random?: () => number;
}

export const PING_MS = 25_000;
export const PONG_LIMIT_MS = 60_000;
export const NOT_CONFIGURED_MS = 900_000;
export const REQUEST_FAILED_MS = 60_000;
const OPEN = 1;

export class CallsPresence {
	private socket: SocketLike | null = null;
	/** an attempt between its configuration request and its socket: counts as a socket */
	private attempting = false;
	private stopped = true;
	private attempts = 0;
	private pingTimer: ReturnType<typeof setInterval> | null = null;
	private retryTimer: ReturnType<typeof setTimeout> | null = null;
	private lastPong = 0;
	private offOnline: (() => void) | null = null;
	readonly seen = new Set<string>();

	constructor(private deps: PresenceDeps) {}

	private now = () => (this.deps.now ?? Date.now)();

	start(): () => void {
		if (!this.stopped) return () => this.stop();
		this.stopped = false;
		this.offOnline = this.deps.onOnline(() => {
			if (!this.socket && !this.attempting) this.schedule(0);
		});
		void this.attempt();
		return () => this.stop();
	}

	stop() {
		this.stopped = true;
		this.offOnline?.();
		this.offOnline = null;
		this.clearPing();
		if (this.retryTimer) clearTimeout(this.retryTimer);
		this.retryTimer = null;
		const s = this.socket;
		this.socket = null;
		s?.close(1000, 'bye');
	}

	/** A waiting attempt runs now (after a sign-in, the wait of a failed request is no longer due). */
	retryNow() {
		if (!this.stopped && !this.socket && !this.attempting) this.schedule(0);
	}

	/** The wait before the next attempt after a close, for tests. */
	get attemptCount() {
		return this.attempts;
	}

	private schedule(ms: number) {
		if (this.stopped) return;
		if (this.retryTimer) clearTimeout(this.retryTimer);
		this.retryTimer = setTimeout(() => {
			this.retryTimer = null;
			void this.attempt();
		}, ms);
	}

	private clearPing() {
		if (this.pingTimer) clearInterval(this.pingTimer);
		this.pingTimer = null;
	}

	async attempt() {
		if (this.stopped || this.socket || this.attempting) return;
		this.attempting = true;
		let ticket: string;
		try {
			const config = await this.deps.config();
			const was = this.deps.state.enabled;
			this.deps.state.enabled = config !== null;
			this.deps.state.team = config?.team === true;
			if (!was && config !== null) this.deps.refresh();
			if (config === null) {
				this.attempting = false;
				return this.schedule(NOT_CONFIGURED_MS);
			}
			ticket = await this.deps.phoneTicket();
		} catch {
			this.attempting = false;
			return this.schedule(REQUEST_FAILED_MS);
		}
		this.attempting = false;
		if (this.stopped || this.socket) return;
		let socket: SocketLike;
		try {
			socket = this.deps.openSocket(socketUrl(ticket));
		} catch {
			this.attempts++;
			return this.schedule(retryDelay(this.attempts) + this.jitter());
		}
		this.socket = socket;
		socket.onopen = () => {
			this.attempts = 0;
			this.lastPong = this.now();
			this.clearPing();
			this.pingTimer = setInterval(() => {
				if (socket.readyState !== OPEN) return;
				if (this.now() - this.lastPong > PONG_LIMIT_MS) socket.close(4000, 'no pong');
				else socket.send('ping');
			}, PING_MS);
		};
		socket.onmessage = (e) => {
			if (e.data === 'pong') {
				this.lastPong = this.now();
				return;
			}
			try {
				this.handle(JSON.parse(String(e.data)));
			} catch {
				/* frames that do not parse, and failures while handling, are ignored */
			}
		};
		socket.onerror = () => {};
		socket.onclose = () => {
			if (this.socket === socket) {
				this.clearPing();
				this.socket = null;
			}
			this.attempts++;
			if (!this.stopped) this.schedule(retryDelay(this.attempts) + this.jitter());
		};
	}

	private jitter() {
		return Math.floor((this.deps.random ?? Math.random)() * 1000);
	}

	private handle(m: { t?: string } & Record<string, unknown>) {
		if (m.t === 'calls-changed') this.deps.changed();
		else if (m.t === 'ring') {
			const r = m as unknown as RingMessage;
			if (typeof r.callId !== 'string' || !(r.until >= this.now()) || this.seen.has(r.callId)) return;
			this.seen.add(r.callId);
			this.deps.ring(r);
		} else if (m.t === 'ring-stop') {
			const callId = String(m.callId ?? '');
			this.seen.delete(callId);
			this.deps.ringStop({ callId, reason: String(m.reason ?? '') });
		}
	}
}

export interface WatcherDeps {
	state: { enabled: boolean; live: Call[]; windowOpen: boolean };
	list: () => Promise<Call[]>;
	/** whether a window labelled "call" exists; null outside the shell */
	callWindowExists: () => Promise<boolean | null>;
	pendingRecordings: () => Promise<string[]>;
	openRecover: (path: string) => Promise<void>;
	listen: (name: 'focus' | typeof CALLS_CHANGED, fn: () => void) => () => void;
}

export const REFRESH_MS = 30_000;
export const WINDOW_CHECK_MS = 3_000;

export class ActiveCalls {
	readonly offered = new Set<string>();
	constructor(private deps: WatcherDeps) {}

	watch(): () => void {
		void this.refresh();
		const refresh = setInterval(() => void this.refresh(), REFRESH_MS);
		const check = setInterval(() => void this.checkWindow(), WINDOW_CHECK_MS);
		const offFocus = this.deps.listen('focus', () => void this.refresh());
		const offChanged = this.deps.listen(CALLS_CHANGED, () => void this.refresh());
		return () => {
			clearInterval(refresh);
			clearInterval(check);
			offFocus();
			offChanged();
		};
	}

	of(company: string): Call | null {
		return this.deps.state.live.find((c) => c.company === company) ?? null;
	}

	async refresh() {
		const s = this.deps.state;
		if (s.enabled) {
			try {
				s.live = newestFirst((await this.deps.list()).filter(isLive));
			} catch {
				/* a failed list keeps the previous one */
			}
		} else s.live = [];
		await this.checkWindow();
	}

	async checkWindow() {
		const exists = await this.deps.callWindowExists();
		if (exists === null) return;
		const s = this.deps.state;
		const was = s.windowOpen;
		s.windowOpen = exists;
		if (was && !exists) await this.refresh();
		else if (!exists) await this.recover();
	}

	async recover() {
		const paths = [...(await this.deps.pendingRecordings())].sort();
		const live = this.deps.state.live.map((c) => `calls/${c.id}-`);
		const pick = paths.find((p) => !this.offered.has(p) && !live.some((prefix) => p.startsWith(prefix)));
		if (!pick) return;
		this.offered.add(pick);
		await this.deps.openRecover(pick);
	}
}
