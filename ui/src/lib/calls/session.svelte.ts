// One participant's presence in one call: the call socket (signalling and state), one peer connection
// to the media relay, the published microphone, camera and screen, the pulled tracks of the others,
// quality and speaking, and reconnection for up to two minutes.
import { callTrackName, retryDelay, socketUrl, type Call, type JoinAnswer } from './records';
import { connectionQuality, level, readStats, sameSpeaking, silentLines, speakingTick, type Quality } from './quality';
import { silentAudioContext } from './media';

export type Phase = 'connecting' | 'live' | 'reconnecting' | 'ended';
export type EndReason = 'ended' | 'left' | 'cancelled' | 'missed' | 'replaced' | 'failed';
export type TrackKind = 'audio' | 'video' | 'screen' | 'screen-audio';

export interface Participant {
	id: string;
	name: string;
	team: boolean;
	mic: boolean;
	cam: boolean;
	screen: boolean;
	away: boolean;
	sessionId?: string;
	tracks: { trackName: string; kind: TrackKind }[];
}

export interface Notice {
	kind: 'declined' | 'missed';
	ids: string[];
	at: number;
}

export interface SessionDeps {
	join: (id: string) => Promise<JoinAnswer>;
	openSocket?: (url: string) => WebSocket;
	media?: MediaDevices;
	now?: () => number;
}

export const HELLO_MS = 15_000;
export const REQUEST_MS = 20_000;
/** The wait before a pull that failed, or came back without a line, is asked for again. */
export const PULL_RETRY_MS = 1_000;
export const PING_MS = 20_000;
export const PONG_LIMIT_MS = 40_000;
export const RECONNECT_LIMIT_MS = 120_000;
const STATS_MS = 2_000;
const SPEAKING_MS = 150;

const micConstraints = (id: string): MediaTrackConstraints => ({
	echoCancellation: true,
	noiseSuppression: true,
	autoGainControl: true,
	...(id ? { deviceId: { exact: id } } : {}),
});
const camConstraints = (id: string): MediaTrackConstraints => ({
	width: { ideal: 1280 },
	height: { ideal: 720 },
	frameRate: { ideal: 24 },
	...(id ? { deviceId: { exact: id } } : {}),
});

class Superseded extends Error {}

/** Waits until the connection has its candidates, so that a description carries them all. */
function gathered(pc: RTCPeerConnection, ms = 3000): Promise<void> {
	if (pc.iceGatheringState === 'complete') return Promise.resolve();
	return new Promise((resolve) => {
		const done = () => {
			clearTimeout(timer);
			pc.removeEventListener('icegatheringstatechange', check);
			resolve();
		};
		const check = () => pc.iceGatheringState === 'complete' && done();
		const timer = setTimeout(done, ms);
		pc.addEventListener('icegatheringstatechange', check);
	});
}

const desc = (d: RTCSessionDescription | null) => ({ type: d?.type, sdp: d?.sdp });

interface Published {
	track: MediaStreamTrack;
	transceiver: RTCRtpTransceiver;
	trackName: string;
	mid: string;
}

interface Pulled {
	person: string;
	kind: TrackKind;
	mid: string | null;
}

interface Meter {
	track: MediaStreamTrack;
	source: MediaStreamAudioSourceNode;
	analyser: AnalyserNode;
	buffer: Uint8Array<ArrayBuffer>;
}

export class CallSession {
	phase = $state<Phase>('connecting');
	endReason = $state<EndReason | null>(null);
	call = $state.raw<Call | null>(null);
	me = $state.raw<JoinAnswer['me'] | null>(null);
	people = $state.raw<Participant[]>([]);
	ringing = $state.raw<{ name: string }[]>([]);
	recording = $state.raw<{ name: string } | null>(null);
	streams = $state.raw<Record<string, Partial<Record<TrackKind, MediaStream>>>>({});
	localStream = $state.raw<MediaStream | null>(null);
	screenStream = $state.raw<MediaStream | null>(null);
	mic = $state(true);
	cam = $state(false);
	screen = $state(false);
	speaking = $state.raw<Record<string, boolean>>({});
	quality = $state<Quality>('unknown');
	notices = $state.raw<Notice[]>([]);
	devices = $state.raw<MediaDeviceInfo[]>([]);
	micId = $state('');
	camId = $state('');
	speakerId = $state('');
	/** audio packets received over the whole connection, as the last statistics sample counted them */
	audioPacketsIn = $state(0);

	onstate: (() => void) | null = null;
	/** a "recording" announcement that could not be made after a reconnection */
	onannouncefailed: (() => void) | null = null;

	private socket: WebSocket | null = null;
	private pc: RTCPeerConnection | null = null;
	private rid = 0;
	private pending = new Map<number, { resolve: (v: Record<string, unknown>) => void; reject: (e: Error) => void; timer: ReturnType<typeof setTimeout> }>();
	private queue: Promise<unknown> = Promise.resolve();
	private published = new Map<string, Published>();
	/** transceivers of kinds turned off, kept to be used again */
	private idle = new Map<string, RTCRtpTransceiver>();
	private pulled = new Map<string, Pulled>();
	private byMid = new Map<string, string>();
	private iceServers: RTCIceServer[] = [];
	private closing = false;
	private retrying = false;
	private sessionReady = false;
	private attempts = 0;
	private lostAt = 0;
	private pingTimer: ReturnType<typeof setInterval> | null = null;
	private lastPong = 0;
	private statsTimer: ReturnType<typeof setInterval> | null = null;
	private speakTimer: ReturnType<typeof setInterval> | null = null;
	private audioContext: AudioContext | null = null;
	private meters = new Map<string, Meter>();
	private loudAt = new Map<string, number>();
	private generation = 0;
	private left = false;
	private camWanted = false;
	private camChain: Promise<void> = Promise.resolve();
	private screenWanted = false;
	private screenChain: Promise<void> = Promise.resolve();
	private announced = false;
	private deviceListener: (() => void) | null = null;
	/** the current connection and what rejects once it is torn down */
	private link: { pc: RTCPeerConnection; gone: Promise<never>; drop: () => void } | null = null;

	constructor(
		readonly callId: string,
		private deps: SessionDeps,
	) {}

	private now = () => (this.deps.now ?? Date.now)();
	private get media(): MediaDevices {
		return this.deps.media ?? navigator.mediaDevices;
	}

	// ---- local media

	async startMedia(video: boolean) {
		const stream = await this.media.getUserMedia({ audio: micConstraints(this.micId), video: video ? camConstraints(this.camId) : false });
		this.localStream = stream;
		const a = stream.getAudioTracks()[0];
		const v = stream.getVideoTracks()[0];
		if (a) a.enabled = this.mic;
		this.cam = !!v;
		this.camWanted = this.cam;
		this.micId = a?.getSettings().deviceId ?? '';
		if (v) this.camId = v.getSettings().deviceId ?? '';
		await this.refreshDevices();
		if (!this.deviceListener) {
			this.deviceListener = () => void this.refreshDevices();
			this.media.addEventListener?.('devicechange', this.deviceListener);
		}
	}

	async refreshDevices() {
		try {
			this.devices = await this.media.enumerateDevices();
		} catch {
			/* keeps the last list */
		}
	}

	private audioTrack() {
		return this.localStream?.getAudioTracks()[0] ?? null;
	}
	private videoTrack() {
		return this.localStream?.getVideoTracks()[0] ?? null;
	}

	// ---- joining and connecting

	async join() {
		this.closing = false;
		this.startMeters();
		try {
			await this.connect();
		} catch (e) {
			if (!(e instanceof Superseded)) console.warn('Call: connection failed', e);
			this.reconnect();
		}
	}

	private check(gen: number) {
		if (gen !== this.generation || this.closing) throw new Superseded();
	}

	private async connect() {
		const gen = ++this.generation;
		this.teardown();
		let answer: JoinAnswer;
		try {
			answer = await this.deps.join(this.callId);
		} catch (e) {
			const status = (e as { status?: number })?.status;
			if (status === 404 || status === 409) {
				this.end('ended');
				throw new Superseded();
			}
			throw e;
		}
		this.check(gen);
		this.call = answer.call;
		this.me = answer.me;
		this.iceServers = answer.iceServers ?? [];
		const pc = new RTCPeerConnection({ iceServers: this.iceServers, bundlePolicy: 'max-bundle' });
		this.pc = pc;
		let drop = () => {};
		const gone = new Promise<never>((_, reject) => (drop = () => reject(new Superseded())));
		gone.catch(() => {});
		this.link = { pc, gone, drop };
		pc.ontrack = (e) => this.incoming(e);
		pc.onconnectionstatechange = () => {
			if (this.pc !== pc) return;
			if (pc.connectionState === 'failed' && this.phase === 'live') this.reconnect();
			else if (pc.connectionState === 'disconnected')
				setTimeout(() => {
					if (this.pc === pc && pc.connectionState === 'disconnected' && this.phase === 'live') this.reconnect();
				}, 5000);
		};
		// The first offer, with every line this person sends, is made while the call socket opens: its
		// candidates are gathered by the time the relay's session is there, and one push publishes them all.
		const lines = this.localLines().map(([kind, track]) => ({ kind, track, transceiver: pc.addTransceiver(track, { direction: 'sendonly' }) }));
		const offering = lines.length ? this.offer(pc) : null;
		offering?.catch(() => {});
		await this.openSocket(answer.ticket, gen);
		this.check(gen);
		this.startKeepAlive();
		await this.request('session');
		this.check(gen);
		this.sessionReady = true;
		// Queued before anything else: the pulls that a state push asks for meanwhile wait behind it, so
		// the call is live without waiting for a pull and its renegotiation.
		if (offering) await this.publishFirst(lines, offering);
		this.check(gen);
		// a control used while the socket opened: what this person sends now is what the call gets
		const changes: Promise<void>[] = [];
		const now = this.localLines();
		for (const [kind, track] of now) if (this.published.get(kind)?.track !== track) changes.push(this.publish(kind, track));
		for (const { kind } of lines) if (!now.some(([k]) => k === kind)) changes.push(this.unpublish(kind));
		const failed = (await Promise.allSettled(changes)).find((r) => r.status === 'rejected');
		if (failed) throw failed.reason;
		this.check(gen);
		this.send({ t: 'media', mic: this.mic, cam: this.cam, screen: this.screen });
		this.attempts = 0;
		this.lostAt = 0;
		this.phase = 'live';
		this.startStats();
		this.syncPulls();
		if (this.announced) {
			// nobody is recorded without the banner: the announcement goes again after every reconnection
			this.request('recording', { on: true }).catch(() => {
				this.announced = false;
				this.onannouncefailed?.();
			});
		}
		this.onstate?.();
	}

	/** The tracks this person sends now, by kind: the microphone, the camera when on, the screen when shared. */
	private localLines(): [TrackKind, MediaStreamTrack][] {
		const out: [TrackKind, MediaStreamTrack][] = [];
		const a = this.audioTrack();
		if (a) out.push(['audio', a]);
		const v = this.videoTrack();
		if (this.cam && v) out.push(['video', v]);
		const s = this.screenStream?.getVideoTracks()[0];
		if (this.screen && s) out.push(['screen', s]);
		return out;
	}

	/** The connection's first push: every line of `lines` in one offer, made before the session was there. */
	private publishFirst(lines: { kind: TrackKind; track: MediaStreamTrack; transceiver: RTCRtpTransceiver }[], offering: Promise<{ type?: RTCSdpType; sdp?: string }>): Promise<void> {
		return this.task(async (pc) => {
			const offer = await offering;
			this.still(pc);
			const tracks = lines.map(({ kind, transceiver }) => {
				if (!transceiver.mid) throw new Error('no mid');
				return { trackName: callTrackName(this.me?.id ?? 'me', kind), mid: transceiver.mid, kind };
			});
			const a = await this.request('push', { offer, tracks });
			this.still(pc);
			await pc.setRemoteDescription(a.answer as RTCSessionDescriptionInit);
			this.still(pc);
			lines.forEach(({ kind, track, transceiver }, i) => this.published.set(kind, { track, transceiver, trackName: tracks[i].trackName, mid: tracks[i].mid }));
		});
	}

	private openSocket(ticket: string, gen: number): Promise<void> {
		return new Promise((resolve, reject) => {
			const ws = (this.deps.openSocket ?? ((u) => new WebSocket(u)))(socketUrl(ticket));
			this.socket = ws;
			let hello = false;
			const timer = setTimeout(() => {
				if (!hello) reject(new Error('timeout'));
			}, HELLO_MS);
			ws.onmessage = (e) => {
				if (e.data === 'pong') {
					this.lastPong = this.now();
					return;
				}
				let m: Record<string, unknown>;
				try {
					m = JSON.parse(String(e.data));
				} catch {
					return;
				}
				if (m.t === 'hello' && !hello) {
					hello = true;
					clearTimeout(timer);
					resolve();
				}
				if (gen === this.generation) this.message(m);
			};
			ws.onclose = (e) => {
				clearTimeout(timer);
				if (!hello) {
					reject(new Error(`closed ${e.code}`));
					return;
				}
				if (this.socket !== ws || this.closing) return;
				if (e.code === 4001) this.end('replaced');
				else this.reconnect();
			};
		});
	}

	private startKeepAlive() {
		this.lastPong = this.now();
		this.pingTimer = setInterval(() => {
			const ws = this.socket;
			if (!ws || ws.readyState !== WebSocket.OPEN) return;
			if (this.now() - this.lastPong > PONG_LIMIT_MS) ws.close(4000, 'no pong');
			else ws.send('ping');
		}, PING_MS);
	}

	private send(m: Record<string, unknown>) {
		if (this.socket?.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(m));
	}

	private request(t: string, fields: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
		const ws = this.socket;
		const rid = ++this.rid;
		if (!ws || ws.readyState !== WebSocket.OPEN) return Promise.reject(new Error('not connected'));
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				this.pending.delete(rid);
				reject(new Error('timeout'));
			}, REQUEST_MS);
			this.pending.set(rid, { resolve, reject, timer });
			ws.send(JSON.stringify({ t, rid, ...fields }));
		});
	}

	private message(m: Record<string, unknown>) {
		if (typeof m.rid === 'number') {
			const p = this.pending.get(m.rid);
			if (!p) return;
			this.pending.delete(m.rid);
			clearTimeout(p.timer);
			if (m.ok) p.resolve(m);
			else p.reject(new Error(typeof m.error === 'string' && m.error ? m.error : 'error'));
			return;
		}
		switch (m.t) {
			case 'state':
				this.call = (m.call as Call) ?? this.call;
				this.people = (m.people as Participant[]) ?? [];
				this.ringing = (m.ringing as { name: string }[]) ?? [];
				this.recording = (m.recording as { name: string }) ?? null;
				this.syncPulls();
				this.onstate?.();
				break;
			case 'declined':
				this.notices = [...this.notices, { kind: 'declined', ids: [String(m.id)], at: this.now() }];
				break;
			case 'missed':
				this.notices = [...this.notices, { kind: 'missed', ids: ((m.ids as unknown[]) ?? []).map(String), at: this.now() }];
				break;
			case 'ended':
				this.end(m.status === 'cancelled' ? 'cancelled' : m.status === 'missed' ? 'missed' : 'ended');
				break;
		}
	}

	// ---- tear-down, reconnection, the end

	private teardown() {
		if (this.pingTimer) clearInterval(this.pingTimer);
		this.pingTimer = null;
		if (this.statsTimer) clearInterval(this.statsTimer);
		this.statsTimer = null;
		const ws = this.socket;
		this.socket = null;
		if (ws) {
			ws.onclose = null;
			ws.onmessage = null;
			if (ws.readyState === WebSocket.CONNECTING || ws.readyState === WebSocket.OPEN) ws.close(1000, 'reconnect');
		}
		// what was pending on the connection ends with it: the browser never settles a description or a
		// track change still running when its connection closes, and a control awaiting one would hang
		this.link?.drop();
		this.link = null;
		this.pc?.close();
		this.pc = null;
		this.sessionReady = false;
		for (const [, p] of this.pending) {
			clearTimeout(p.timer);
			p.reject(new Error('reconnecting'));
		}
		this.pending.clear();
		this.queue = Promise.resolve();
		this.published.clear();
		this.idle.clear();
		this.pulled.clear();
		this.byMid.clear();
		this.streams = {};
	}

	private reconnect() {
		if (this.closing || this.phase === 'ended' || this.retrying) return;
		this.retrying = true;
		this.phase = 'reconnecting';
		this.quality = 'poor';
		if (!this.lostAt) this.lostAt = this.now();
		this.generation++;
		this.teardown();
		this.onstate?.();
		void (async () => {
			try {
				while (!this.closing) {
					if (this.now() - this.lostAt > RECONNECT_LIMIT_MS) {
						this.end('failed');
						return;
					}
					this.attempts++;
					await new Promise((r) => setTimeout(r, retryDelay(this.attempts)));
					if (this.closing) return;
					try {
						await this.connect();
						return;
					} catch (e) {
						if (e instanceof Superseded && (this.closing || this.phase === 'ended')) return;
						this.teardown();
					}
				}
			} finally {
				this.retrying = false;
			}
		})();
	}

	/** Leaves the call (or ends it for everyone) at once: the server's answer is not waited for. */
	leave(endForAll = false) {
		if (this.left) return;
		this.left = true;
		this.closing = true;
		try {
			this.send({ t: endForAll ? 'end' : 'leave', rid: ++this.rid });
		} catch {
			/* ignored */
		}
		this.end(endForAll ? 'ended' : 'left');
	}

	private end(reason: EndReason) {
		this.closing = true;
		this.generation++;
		this.teardown();
		this.stopMeters();
		for (const t of this.localStream?.getTracks() ?? []) t.stop();
		for (const t of this.screenStream?.getTracks() ?? []) t.stop();
		this.localStream = null;
		this.screenStream = null;
		if (this.deviceListener) this.media.removeEventListener?.('devicechange', this.deviceListener);
		this.deviceListener = null;
		this.endReason ??= reason;
		this.phase = 'ended';
		this.onstate?.();
	}

	// ---- signalling queue

	private task<T>(fn: (pc: RTCPeerConnection) => Promise<T>): Promise<T> {
		const pc = this.pc;
		if (!pc) return Promise.reject(new Error('no connection'));
		const gone = this.link?.pc === pc ? this.link.gone : Promise.reject(new Superseded());
		const run = async () => {
			this.still(pc);
			return Promise.race([fn(pc), gone]);
		};
		const next = this.queue.then(run, run);
		this.queue = next.catch(() => {});
		return next;
	}

	/**
	 * A task goes on only while its connection is the current one: a step that comes back after a
	 * reconnection must not send the old connection's descriptions over the new socket.
	 */
	private still(pc: RTCPeerConnection) {
		if (this.pc !== pc) throw new Superseded();
	}

	private async offer(pc: RTCPeerConnection) {
		const o = await pc.createOffer();
		this.still(pc);
		await pc.setLocalDescription(o);
		await gathered(pc);
		this.still(pc);
		return desc(pc.localDescription);
	}

	private publish(kind: TrackKind, track: MediaStreamTrack): Promise<void> {
		return this.task(async (pc) => {
			// one line per kind: a second publish of a kind (the connection's own and a control's that
			// crossed it) hands the newer track to the line already sending
			const sending = this.published.get(kind);
			if (sending) {
				await sending.transceiver.sender.replaceTrack(track);
				this.still(pc);
				sending.track = track;
				return;
			}
			let transceiver = this.idle.get(kind);
			if (transceiver && transceiver.currentDirection !== 'stopped') {
				this.idle.delete(kind);
				await transceiver.sender.replaceTrack(track);
				this.still(pc);
				transceiver.direction = 'sendonly';
			} else transceiver = pc.addTransceiver(track, { direction: 'sendonly' });
			const offer = await this.offer(pc);
			const mid = transceiver.mid;
			if (!mid) throw new Error('no mid');
			const trackName = callTrackName(this.me?.id ?? 'me', kind);
			const a = await this.request('push', { offer, tracks: [{ trackName, mid, kind }] });
			this.still(pc);
			await pc.setRemoteDescription(a.answer as RTCSessionDescriptionInit);
			this.still(pc);
			this.published.set(kind, { track, transceiver, trackName, mid });
		});
	}

	private unpublish(kind: TrackKind): Promise<void> {
		const p = this.published.get(kind);
		if (!p) return Promise.resolve();
		this.published.delete(kind);
		return this.task(async (pc) => {
			p.transceiver.direction = 'inactive';
			this.idle.set(kind, p.transceiver);
			const offer = await this.offer(pc);
			const a = await this.request('close', { mids: [p.mid], offer });
			this.still(pc);
			if (a.answer) await pc.setRemoteDescription(a.answer as RTCSessionDescriptionInit);
		});
	}

	// ---- pulls

	private syncPulls() {
		const me = this.me;
		if (!this.pc || !me || !this.sessionReady || this.phase === 'ended') return;
		const wanted = new Map<string, { person: string; kind: TrackKind; sessionId: string; trackName: string }>();
		for (const p of this.people) {
			if (p.id === me.id || p.away || !p.sessionId) continue;
			for (const t of p.tracks ?? []) wanted.set(`${p.sessionId}/${t.trackName}`, { person: p.id, kind: t.kind, sessionId: p.sessionId, trackName: t.trackName });
		}
		let streams = this.streams;
		for (const [key, pulled] of this.pulled) {
			if (wanted.has(key)) continue;
			this.pulled.delete(key);
			if (pulled.mid) this.byMid.delete(pulled.mid);
			const entry = { ...(streams[pulled.person] ?? {}) };
			delete entry[pulled.kind];
			streams = { ...streams, [pulled.person]: entry };
		}
		if (streams !== this.streams) this.streams = streams;
		const batch: string[] = [];
		for (const [key, w] of wanted) {
			if (this.pulled.has(key)) continue;
			this.pulled.set(key, { person: w.person, kind: w.kind, mid: null });
			batch.push(key);
		}
		if (!batch.length) return;
		const pc = this.pc;
		this.task(async () => {
			const still = batch.filter((k) => this.pulled.has(k));
			if (!still.length) return;
			const tracks = still.map((k) => ({ sessionId: wanted.get(k)!.sessionId, trackName: wanted.get(k)!.trackName }));
			const a = await this.request('pull', { tracks });
			this.still(pc);
			for (const t of (a.tracks as { mid?: string; sessionId?: string; trackName?: string; errorCode?: string }[]) ?? []) {
				if (!t.mid || !t.sessionId || !t.trackName || t.errorCode) continue;
				const key = `${t.sessionId}/${t.trackName}`;
				const p = this.pulled.get(key);
				if (!p) continue;
				p.mid = t.mid;
				this.byMid.set(t.mid, key);
			}
			// a track the relay did not give (not there yet, or already gone) is asked for again while
			// the call still lists it: left in place without a line, it would never be pulled
			if (this.unpulled(batch)) this.pullAgain(pc);
			if (a.renegotiate && a.offer) {
				await pc.setRemoteDescription(a.offer as RTCSessionDescriptionInit);
				this.still(pc);
				const answer = await pc.createAnswer();
				this.still(pc);
				await pc.setLocalDescription(answer);
				await gathered(pc);
				this.still(pc);
				await this.request('renegotiate', { answer: desc(pc.localDescription) });
			}
		}).catch((e) => {
			if (e instanceof Superseded) return;
			console.warn('Call: pull failed', e);
			// a pull that failed (a request that timed out on a busy relay) is asked for again, lines and
			// all: a line whose answer never reached the relay carries nothing, and the next state push
			// may be long in coming, until then that person would stay unseen and unheard
			if (this.pc !== pc) return;
			for (const k of batch) {
				const p = this.pulled.get(k);
				if (!p) continue;
				if (p.mid) this.byMid.delete(p.mid);
				this.pulled.delete(k);
			}
			this.pullAgain(pc);
		});
	}

	/** Forgets the keys of `batch` that got no media line; true when there was one. */
	private unpulled(batch: string[]) {
		let any = false;
		for (const k of batch)
			if (this.pulled.get(k)?.mid === null) {
				this.pulled.delete(k);
				any = true;
			}
		return any;
	}

	/** Pulls what the call lists and this connection lacks, a moment later, while the connection is current. */
	private pullAgain(pc: RTCPeerConnection) {
		setTimeout(() => {
			if (this.pc === pc) this.syncPulls();
		}, PULL_RETRY_MS);
	}

	private incoming(e: RTCTrackEvent) {
		const mid = e.transceiver.mid;
		const key = mid ? this.byMid.get(mid) : undefined;
		const p = key ? this.pulled.get(key) : undefined;
		if (!p) return;
		const stream = new MediaStream([e.track]);
		this.streams = { ...this.streams, [p.person]: { ...(this.streams[p.person] ?? {}), [p.kind]: stream } };
	}

	// ---- local controls

	setMic(on: boolean) {
		this.mic = on;
		for (const t of this.localStream?.getAudioTracks() ?? []) t.enabled = on;
		this.send({ t: 'media', mic: on });
	}

	/**
	 * Turns the camera on or off. Calls in quick succession are applied one after another and the last
	 * one wins: a fast off-on-off leaves the camera off.
	 */
	/** The camera state the user last asked for (what a toggle turns around). */
	get camChoice() {
		return this.camWanted;
	}

	setCam(on: boolean): Promise<void> {
		this.camWanted = on;
		const run = () => this.applyCam();
		const next = this.camChain.then(run, run);
		this.camChain = next.catch(() => {});
		return next;
	}

	private async applyCam() {
		const on = this.camWanted;
		if (on === this.cam) return;
		if (on) {
			const s = await this.media.getUserMedia({ video: camConstraints(this.camId) });
			const v = s.getVideoTracks()[0];
			if (this.camWanted !== on || this.phase === 'ended') {
				v.stop();
				return;
			}
			const audio = this.localStream?.getAudioTracks() ?? [];
			this.localStream = new MediaStream([...audio, v]);
			this.camId = v.getSettings().deviceId ?? this.camId;
			this.cam = true;
			await this.sendTrack('video', v);
		} else {
			this.cam = false;
			await this.unpublish('video').catch((e) => e instanceof Superseded || console.warn('Call: camera unpublish failed', e));
			const v = this.videoTrack();
			v?.stop();
			this.localStream = new MediaStream(this.localStream?.getAudioTracks() ?? []);
		}
		this.send({ t: 'media', cam: this.cam });
	}

	/** The sharing the user last asked for (what the screen button turns around). */
	get screenChoice() {
		return this.screenWanted;
	}

	/**
	 * Starts or stops sharing the screen. Like the camera, calls in quick succession are applied one
	 * after another and the last one wins: a start and a stop at once share nothing and leave nothing
	 * published.
	 */
	startScreen(): Promise<void> {
		return this.setScreen(true);
	}

	stopScreen(): Promise<void> {
		return this.setScreen(false);
	}

	private setScreen(on: boolean): Promise<void> {
		this.screenWanted = on;
		const run = () => this.applyScreen();
		const next = this.screenChain.then(run, run);
		this.screenChain = next.catch(() => {});
		return next;
	}

	private async applyScreen() {
		const on = this.screenWanted;
		if (on === this.screen) return;
		if (on) {
			let s: MediaStream;
			try {
				s = await this.media.getDisplayMedia({ video: { frameRate: { ideal: 15 } }, audio: false });
			} catch (e) {
				this.screenWanted = false;
				throw e;
			}
			const v = s.getVideoTracks()[0];
			if (this.screenWanted !== on || this.phase === 'ended') {
				for (const t of s.getTracks()) t.stop();
				return;
			}
			if (v) {
				v.contentHint = 'detail';
				v.addEventListener('ended', () => {
					if (this.screenStream === s) void this.setScreen(false);
				});
			}
			this.screenStream = s;
			this.screen = true;
			if (v) await this.sendTrack('screen', v);
		} else {
			this.screen = false;
			await this.unpublish('screen').catch((e) => e instanceof Superseded || console.warn('Call: screen unpublish failed', e));
			for (const t of this.screenStream?.getTracks() ?? []) t.stop();
			this.screenStream = null;
		}
		this.send({ t: 'media', screen: this.screen });
	}

	/** Switches a device; the local stream follows, so muting, the own meter and the recording go with it. */
	async useDevice(kind: 'audioinput' | 'videoinput', deviceId: string) {
		if (kind === 'audioinput') {
			const s = await this.media.getUserMedia({ audio: micConstraints(deviceId) });
			const a = s.getAudioTracks()[0];
			a.enabled = this.mic;
			const old = this.localStream?.getAudioTracks() ?? [];
			this.localStream = new MediaStream([a, ...(this.localStream?.getVideoTracks() ?? [])]);
			this.micId = a.getSettings().deviceId ?? deviceId;
			await this.sendTrack('audio', a);
			for (const t of old) t.stop();
		} else {
			this.camId = deviceId;
			if (!this.cam) return;
			const s = await this.media.getUserMedia({ video: camConstraints(deviceId) });
			const v = s.getVideoTracks()[0];
			const old = this.videoTrack();
			this.localStream = new MediaStream([...(this.localStream?.getAudioTracks() ?? []), v]);
			await this.sendTrack('video', v);
			old?.stop();
		}
	}

	/**
	 * Hands a local track to the line of its kind: the line already sending takes it, else the kind is
	 * published. Without a ready connection nothing is sent: the next connection publishes the current
	 * tracks by itself.
	 */
	private async sendTrack(kind: TrackKind, track: MediaStreamTrack) {
		if (!this.pc || !this.sessionReady) return;
		await this.publish(kind, track).catch((e) => e instanceof Superseded || console.warn(`Call: the ${kind} could not be published`, e));
	}

	/** The track actually published for a kind (for tests and the devices panel). */
	publishedTrack(kind: TrackKind): MediaStreamTrack | null {
		return (this.published.get(kind)?.transceiver.sender.track as MediaStreamTrack | null) ?? null;
	}

	/** Announces the recording; after a reconnection it is announced again on its own. */
	async announceRecording(on: boolean) {
		await this.request('recording', { on });
		this.announced = on;
	}

	ringAgain(personId: string, companyName: string) {
		return this.request('ring', { id: personId, companyName });
	}

	audioTracks(): { key: string; track: MediaStreamTrack }[] {
		const out: { key: string; track: MediaStreamTrack }[] = [];
		const a = this.audioTrack();
		if (a && this.me) out.push({ key: `${this.me.id}:audio`, track: a });
		for (const [person, s] of Object.entries(this.streams))
			for (const kind of ['audio', 'screen-audio'] as const) {
				const t = s[kind]?.getAudioTracks()[0];
				if (t) out.push({ key: `${person}:${kind}`, track: t });
			}
		return out;
	}

	// ---- statistics and speaking

	/**
	 * The pulled media lines that bring something all the time: voices (packets come even while that
	 * person is muted) and cameras (a camera that is on decodes frames; turned off, its line is no longer
	 * pulled). A shared screen is left out: a still screen may send nothing for a long while.
	 */
	private steadyLines(): string[] {
		const out: string[] = [];
		for (const p of this.pulled.values()) if (p.mid && p.kind !== 'screen') out.push(p.mid);
		return out;
	}

	private startStats() {
		let prevLost = 0;
		let prevReceived = 0;
		let prevLines: Record<string, number> | null = null;
		// One sample at a time: on a machine too busy to answer within the period, samples asked for
		// regardless queue up in the browser's connection threads, ahead of what the call itself asks of them.
		let sampling = false;
		this.statsTimer = setInterval(async () => {
			const pc = this.pc;
			if (!pc || sampling) return;
			sampling = true;
			try {
				const r = readStats((await pc.getStats()).values() as Iterable<Record<string, unknown>>);
				if (this.pc !== pc) return;
				const lost = Math.max(0, r.lost - prevLost);
				const received = Math.max(0, r.received - prevReceived);
				prevLost = r.lost;
				prevReceived = r.received;
				const lines = this.steadyLines();
				const silent = silentLines(prevLines, r.byMid, lines);
				prevLines = Object.fromEntries(lines.map((mid) => [mid, r.byMid[mid] ?? 0]));
				this.audioPacketsIn = r.audioPackets;
				if (this.phase === 'live') this.quality = connectionQuality({ rtt: r.rtt, lost, received, silent });
			} catch {
				/* the next sample tries again */
			} finally {
				sampling = false;
			}
		}, STATS_MS);
	}

	private context(): AudioContext {
		this.audioContext ??= silentAudioContext();
		if (this.audioContext.state === 'suspended') void this.audioContext.resume();
		return this.audioContext;
	}

	private meter(key: string, track: MediaStreamTrack) {
		const m = this.meters.get(key);
		if (m && m.track === track) return;
		if (m) m.source.disconnect();
		try {
			const ctx = this.context();
			const source = ctx.createMediaStreamSource(new MediaStream([track]));
			const analyser = ctx.createAnalyser();
			analyser.fftSize = 512;
			source.connect(analyser);
			this.meters.set(key, { track, source, analyser, buffer: new Uint8Array(512) });
		} catch (e) {
			console.warn('Call: no meter', e);
		}
	}

	private startMeters() {
		if (this.speakTimer) return;
		this.speakTimer = setInterval(() => this.speakTick(), SPEAKING_MS);
	}

	private speakTick() {
		for (const { key, track } of this.audioTracks()) this.meter(key, track);
		const levels: { person: string; level: number; muted: boolean }[] = [];
		for (const [key, m] of this.meters) {
			if (m.track.readyState === 'ended') {
				m.source.disconnect();
				this.meters.delete(key);
				continue;
			}
			m.analyser.getByteTimeDomainData(m.buffer);
			const person = key.slice(0, key.lastIndexOf(':'));
			const muted = person === this.me?.id ? !this.mic : this.people.find((p) => p.id === person)?.mic === false;
			levels.push({ person, level: level(m.buffer), muted });
		}
		const next = speakingTick(levels, this.loudAt, this.now());
		if (!sameSpeaking(next, this.speaking)) this.speaking = next;
	}

	private stopMeters() {
		if (this.speakTimer) clearInterval(this.speakTimer);
		this.speakTimer = null;
		for (const m of this.meters.values()) m.source.disconnect();
		this.meters.clear();
		void this.audioContext?.close().catch(() => {});
		this.audioContext = null;
	}
}
