import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallsPresence, ActiveCalls, type SocketLike, type RingMessage } from './presence-loop';
import type { Call } from './records';

class FakeSocket implements SocketLike {
	readyState = 0;
	onopen: SocketLike['onopen'] = null;
	onmessage: SocketLike['onmessage'] = null;
	onclose: SocketLike['onclose'] = null;
	onerror: SocketLike['onerror'] = null;
	sent: string[] = [];
	closedWith: [number?, string?] | null = null;
	constructor(readonly url: string) {}
	send(d: string) {
		this.sent.push(d);
	}
	close(code?: number, reason?: string) {
		this.closedWith = [code, reason];
		this.readyState = 3;
		this.onclose?.({ code: code ?? 1005, reason: reason ?? '' });
	}
	open() {
		this.readyState = 1;
		this.onopen?.({});
	}
	drop() {
		this.readyState = 3;
		this.onclose?.({ code: 1006, reason: '' });
	}
	frame(data: unknown) {
		this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
	}
}

function setup(config: () => Promise<{ team?: boolean } | null> = async () => ({ team: true })) {
	const sockets: FakeSocket[] = [];
	const rings: RingMessage[] = [];
	const stops: string[] = [];
	const state = { enabled: false, team: false };
	const refresh = vi.fn();
	let online: (() => void) | null = null;
	let tickets = 0;
	const presence = new CallsPresence({
		config,
		phoneTicket: async () => `t${++tickets}`,
		openSocket: (url) => {
			const s = new FakeSocket(url);
			sockets.push(s);
			return s;
		},
		state,
		refresh,
		ring: (m) => rings.push(m),
		ringStop: (m) => stops.push(`${m.callId}:${m.reason}`),
		changed: vi.fn(),
		onOnline: (fn) => {
			online = fn;
			return () => (online = null);
		},
		now: () => Date.now(),
		random: () => 0.5,
	});
	return { presence, sockets, rings, stops, state, refresh, fireOnline: () => online?.() };
}

beforeEach(() => {
	vi.useFakeTimers();
	vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('presence loop', () => {
	it('waits 1, 2, 4, 8, 10 s plus jitter after failed connections, and an open socket resets the count', async () => {
		const { presence, sockets } = setup();
		presence.start();
		await vi.advanceTimersByTimeAsync(0);
		expect(sockets).toHaveLength(1);
		const waits: number[] = [];
		for (let i = 0; i < 5; i++) {
			sockets.at(-1)!.drop();
			const before = sockets.length;
			let waited = 0;
			while (sockets.length === before) {
				await vi.advanceTimersByTimeAsync(100);
				waited += 100;
			}
			waits.push(waited);
		}
		expect(waits).toEqual([1500, 2500, 4500, 8500, 10500]);
		sockets.at(-1)!.open();
		sockets.at(-1)!.drop();
		const before = sockets.length;
		await vi.advanceTimersByTimeAsync(1400);
		expect(sockets.length).toBe(before);
		await vi.advanceTimersByTimeAsync(100);
		expect(sockets.length).toBe(before + 1);
		presence.stop();
	});

	it('without a configuration stays disabled and asks again after 15 minutes; the first configuration refreshes once', async () => {
		let answer: { team?: boolean } | null = null;
		const { presence, sockets, state, refresh } = setup(async () => answer);
		presence.start();
		await vi.advanceTimersByTimeAsync(0);
		expect(state.enabled).toBe(false);
		expect(sockets).toHaveLength(0);
		answer = { team: false };
		await vi.advanceTimersByTimeAsync(899_999);
		expect(sockets).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(1);
		expect(sockets).toHaveLength(1);
		expect(state).toEqual({ enabled: true, team: false });
		expect(refresh).toHaveBeenCalledTimes(1);
		presence.stop();
	});

	it('a failed ticket request retries after 60 s', async () => {
		const { presence, sockets } = setup(async () => {
			throw new Error('down');
		});
		presence.start();
		await vi.advanceTimersByTimeAsync(59_999);
		expect(sockets).toHaveLength(0);
		presence.stop();
	});

	it('a request that failed before the sign-in is tried again at once when nudged, and never beside a socket', async () => {
		let signedIn = false;
		const { presence, sockets, state } = setup(async () => {
			if (!signedIn) throw Object.assign(new Error('unauthorized'), { status: 401 });
			return { team: true };
		});
		presence.start();
		await vi.advanceTimersByTimeAsync(1000);
		expect(sockets).toHaveLength(0);
		signedIn = true;
		presence.retryNow();
		await vi.advanceTimersByTimeAsync(10);
		expect(sockets).toHaveLength(1);
		expect(state.team).toBe(true);
		presence.retryNow();
		await vi.advanceTimersByTimeAsync(10);
		expect(sockets).toHaveLength(1);
		presence.stop();
	});

	it('closes with 4000 "no pong" at the first 25 s tick after 60 s of silence', async () => {
		const { presence, sockets } = setup();
		presence.start();
		await vi.advanceTimersByTimeAsync(0);
		const s = sockets[0];
		s.open();
		await vi.advanceTimersByTimeAsync(25_000);
		expect(s.sent).toEqual(['ping']);
		s.frame('pong');
		await vi.advanceTimersByTimeAsync(75_000); // ticks at 50 s, 75 s (ping), 100 s: 75 s since the pong
		expect(s.closedWith).toEqual([4000, 'no pong']);
		presence.stop();
	});

	it('never opens a second socket: an attempt in progress counts as one', async () => {
		let release!: () => void;
		const gate = new Promise<void>((r) => (release = r));
		const { presence, sockets, fireOnline } = setup(async () => {
			await gate;
			return { team: true };
		});
		presence.start();
		fireOnline();
		await vi.advanceTimersByTimeAsync(0);
		void presence.attempt();
		release();
		await vi.advanceTimersByTimeAsync(0);
		expect(sockets).toHaveLength(1);
		fireOnline();
		await vi.advanceTimersByTimeAsync(0);
		expect(sockets).toHaveLength(1);
		expect(presence.start).toBeTypeOf('function');
		presence.start();
		await vi.advanceTimersByTimeAsync(0);
		expect(sockets).toHaveLength(1);
		presence.stop();
		expect(sockets[0].closedWith).toEqual([1000, 'bye']);
		await vi.advanceTimersByTimeAsync(60_000);
		expect(sockets).toHaveLength(1);
	});

	it('rings once per call until a ring-stop, and ignores a ring that is over', async () => {
		const { presence, sockets, rings, stops } = setup();
		presence.start();
		await vi.advanceTimersByTimeAsync(0);
		const s = sockets[0];
		s.open();
		const ring = { t: 'ring', callId: 'c1', until: Date.now() + 30_000, from: { name: 'Marco' }, companyName: 'Officina', mode: 'video' };
		s.frame(ring);
		s.frame(ring);
		s.frame({ ...ring, callId: 'c2', until: Date.now() - 1 });
		s.frame('not json');
		expect(rings.map((r) => r.callId)).toEqual(['c1']);
		s.frame({ t: 'ring-stop', callId: 'c1', reason: 'declined' });
		s.frame(ring);
		expect(rings.map((r) => r.callId)).toEqual(['c1', 'c1']);
		expect(stops).toEqual(['c1:declined']);
		presence.stop();
	});
});

describe('live-calls watcher', () => {
	const call = (id: string, startedAt: number, status = 'live'): Call => ({ id, company: 'co', kind: 'ring', mode: 'audio', status, createdBy: { id: '1', name: 'A' }, invitees: [], createdAt: startedAt, startedAt });

	function watcher(calls: Call[], pending: string[]) {
		const state = { enabled: true, live: [] as Call[], windowOpen: false };
		let exists = false;
		const opened: string[] = [];
		const list = vi.fn(async () => calls);
		const w = new ActiveCalls({
			state,
			list,
			callWindowExists: async () => exists,
			pendingRecordings: async () => pending,
			openRecover: async (p) => {
				opened.push(p);
			},
			listen: () => () => {},
		});
		return { w, state, opened, list, setExists: (v: boolean) => (exists = v) };
	}

	it('keeps live calls newest first and offers a recording only once its call is no longer live, once per run', async () => {
		const live = call('11111111-1111-1111-1111-111111111111', 10);
		const calls = [call('x', 5, 'ended'), live, call('y', 20)];
		const { w, state, opened } = watcher(calls, [`calls/${live.id}-1700000000000.json`, 'calls/call-1.json']);
		await w.refresh();
		expect(state.live.map((c) => c.id)).toEqual(['y', live.id]);
		expect(opened).toEqual(['calls/call-1.json']);
		calls[1] = { ...live, status: 'ended' };
		await w.refresh();
		expect(opened).toEqual(['calls/call-1.json', `calls/${live.id}-1700000000000.json`]);
		await w.refresh();
		expect(opened).toHaveLength(2);
	});

	it('refreshes when the call window goes away', async () => {
		const { w, list, setExists } = watcher([], []);
		setExists(true);
		await w.checkWindow();
		expect(list).not.toHaveBeenCalled();
		setExists(false);
		await w.checkWindow();
		expect(list).toHaveBeenCalledTimes(1);
	});
});
