import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallSession } from './session.svelte';

// The session's pulls of the others' tracks, against a call socket played here and a stand-in for the
// browser's peer connection: a pull the relay does not complete is asked for again, without waiting
// for a state push that may never come.

class FakePc {
	iceGatheringState = 'complete';
	connectionState = 'new';
	localDescription: { type: string; sdp: string } | null = null;
	onconnectionstatechange: (() => void) | null = null;
	ontrack: ((e: unknown) => void) | null = null;
	async createOffer() {
		return { type: 'offer', sdp: 'v=0' };
	}
	async createAnswer() {
		return { type: 'answer', sdp: 'v=0' };
	}
	async setLocalDescription(d: { type: string; sdp: string }) {
		this.localDescription = d;
	}
	async setRemoteDescription() {}
	addEventListener() {}
	removeEventListener() {}
	getTransceivers() {
		return [];
	}
	getReceivers() {
		return [];
	}
	async getStats() {
		return new Map();
	}
	close() {
		this.connectionState = 'closed';
	}
}

/** A call socket whose answers to "pull" are given in turn by `pulls`; every request is kept. */
function fakeSocket(pulls: ((m: { rid: number }) => Record<string, unknown>)[]) {
	const sent: Record<string, unknown>[] = [];
	const ws = {
		readyState: 1,
		onmessage: null as ((e: { data: string }) => void) | null,
		onclose: null as ((e: { code: number }) => void) | null,
		send(text: string) {
			if (text === 'ping') return;
			const m = JSON.parse(text);
			sent.push(m);
			const reply = (r: Record<string, unknown>) => setTimeout(() => ws.onmessage?.({ data: JSON.stringify(r) }), 0);
			if (m.t === 'pull') reply({ rid: m.rid, ...(pulls.shift() ?? (() => ({ ok: false, error: 'no more' })))(m) });
			else if (typeof m.rid === 'number') reply({ rid: m.rid, ok: true });
		},
		close() {
			ws.readyState = 3;
		},
	};
	setTimeout(() => ws.onmessage?.({ data: JSON.stringify({ t: 'hello' }) }), 0);
	return { ws, sent, push: (m: Record<string, unknown>) => ws.onmessage?.({ data: JSON.stringify(m) }) };
}

/** Marco's session in call c1, over `socket`. */
const sessionOn = (socket: ReturnType<typeof fakeSocket>) =>
	new CallSession('c1', {
		join: async () => ({ call: { id: 'c1' }, me: { id: '9002', name: 'Marco Staff', team: true }, ticket: 't', iceServers: [] }) as never,
		openSocket: () => socket.ws as unknown as WebSocket,
	});

const other = { id: '9001', name: 'Giulia Demo', team: false, mic: true, cam: true, screen: false, sessionId: 's-giulia', tracks: [{ trackName: '9001-video-x', kind: 'video' }] };
const given = (m: { rid: number }) => ({ ok: true, renegotiate: true, offer: { type: 'offer', sdp: 'v=0' }, tracks: [{ sessionId: 's-giulia', trackName: '9001-video-x', mid: '3' }] });

describe('pulling the others', () => {
	beforeEach(() => {
		vi.stubGlobal('RTCPeerConnection', FakePc);
		vi.stubGlobal('WebSocket', { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
	});
	afterEach(() => vi.unstubAllGlobals());

	it.each([
		['a pull that fails (a request that timed out on a busy relay)', () => ({ ok: false, error: 'timeout' })],
		['a pull the relay answers without a line (the track not there yet)', () => ({ ok: true, renegotiate: false, tracks: [{ sessionId: 's-giulia', trackName: '9001-video-x', errorCode: 'not_found' }] })],
	])('%s is asked for again, and then answered', async (_, first) => {
		const socket = fakeSocket([first, given]);
		const session = sessionOn(socket);
		await session.join();
		expect(session.phase).toBe('live');
		// one state push lists Giulia's camera, and no other comes
		socket.push({ t: 'state', call: { id: 'c1' }, people: [other] });
		await vi.waitFor(() => expect(socket.sent.filter((m) => m.t === 'renegotiate')).toHaveLength(1), { timeout: 4000, interval: 50 });
		expect(socket.sent.filter((m) => m.t === 'pull').map((m) => m.tracks)).toEqual([
			[{ sessionId: 's-giulia', trackName: '9001-video-x' }],
			[{ sessionId: 's-giulia', trackName: '9001-video-x' }],
		]);
		session.leave();
	});
});

describe('the connection label\'s samples', () => {
	afterEach(() => {
		vi.useRealTimers();
		vi.unstubAllGlobals();
	});

	it('asks for one sample at a time: a browser that does not answer is not asked again meanwhile', async () => {
		let asked = 0;
		class SlowStatsPc extends FakePc {
			getStats() {
				asked++;
				return new Promise<Map<string, unknown>>(() => {});
			}
		}
		vi.stubGlobal('RTCPeerConnection', SlowStatsPc);
		vi.stubGlobal('WebSocket', { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
		const socket = fakeSocket([]);
		const session = sessionOn(socket);
		await session.join();
		expect(session.phase).toBe('live');
		await vi.advanceTimersByTimeAsync(20_000);
		expect(asked).toBe(1);
		session.leave();
	});
});
