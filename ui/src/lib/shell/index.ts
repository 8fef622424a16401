// The only door from the interface to the native side.
//
// Inside the desktop shell every page of the windows "main" and "call" finds window.__TAVLO__
// ({ipc, token, label}). A command is a message on the page's socket to <ipc>/ws (a POST to
// <ipc>/invoke/<command> with the per-window token where there is no socket); the messages of the channels
// it names come back on the same socket, events through window.__tavloListen. Outside the shell (a plain
// browser) isDesktop() is false, commands reject and events stay local to the page.

export type Bytes = Uint8Array;

interface Bridge {
	ipc: string;
	token: string;
	label: string;
}

function bridge(): Bridge | null {
	if (typeof window === 'undefined') return null;
	const b = window.__TAVLO__;
	return b && typeof b.ipc === 'string' && typeof b.token === 'string' ? b : null;
}

export function isDesktop(): boolean {
	return bridge() !== null;
}

/** The label of this window ("main", "call", ...), or null outside the shell. */
export function windowLabel(): string | null {
	return bridge()?.label ?? null;
}

/** A rejected command: the message is the native side's error text, exactly. */
export class InvokeError extends Error {
	readonly command: string;
	constructor(command: string, message: string) {
		super(message);
		this.name = 'InvokeError';
		this.command = command;
	}
}

// ---- pushes -------------------------------------------------------------------------------------

type Push = ['c', number, unknown] | ['e', string, unknown];

const channels = new Map<number, Channel<unknown>>();
export interface ShellEvent<T> {
	event: string;
	payload: T;
}
type EventHandler = (event: ShellEvent<unknown>) => void;
const eventHandlers = new Map<string, Set<EventHandler>>();
let listening = false;

function deliver(batch: unknown) {
	if (!Array.isArray(batch)) return;
	for (const item of batch as Push[]) {
		if (!Array.isArray(item)) continue;
		if (item[0] === 'c') channels.get(Number(item[1]))?.deliver(item[2]);
		else if (item[0] === 'e') dispatchEvent(String(item[1]), item[2]);
	}
}

function dispatchEvent(name: string, payload: unknown) {
	const set = eventHandlers.get(name);
	if (!set) return;
	for (const handler of [...set]) {
		try {
			handler({ event: name, payload });
		} catch (e) {
			console.error(`Event handler for ${name} failed`, e);
		}
	}
}

function ensureListening() {
	if (listening || typeof window === 'undefined' || !bridge()) return;
	if (typeof window.__tavloListen !== 'function') return;
	listening = true;
	window.__tavloListen(deliver);
}

// Channel ids are unique per window; starting from the clock keeps a reloaded page clear of the ids
// that a previous load of the same window may still receive messages for.
let nextChannelId = Date.now() * 1024;

/** A one-way message stream from the native side, passed to a command as an argument. */
export class Channel<T = unknown> {
	readonly id: number;
	private handler: ((message: T) => void) | null = null;
	private queued: T[] = [];
	// Lines that come as text (binary messages of the page's socket): one decoder for the channel, so a
	// character split between two messages is put together, and the part of a line not yet ended.
	private decoder: TextDecoder | null = null;
	private rest = '';

	constructor(onmessage?: (message: T) => void) {
		this.id = nextChannelId++;
		if (onmessage) this.handler = onmessage;
		channels.set(this.id, this as Channel<unknown>);
		ensureListening();
	}

	set onmessage(handler: (message: T) => void) {
		this.handler = handler;
		const queued = this.queued;
		this.queued = [];
		for (const m of queued) handler(m);
	}

	/** Stops delivery; later messages for this channel are dropped. */
	close() {
		channels.delete(this.id);
		this.handler = null;
		this.queued = [];
	}

	/** @internal */
	deliver(message: unknown) {
		if (this.handler) this.handler(message as T);
		else this.queued.push(message as T);
	}

	/** @internal UTF-8 lines, each ended by a line feed: every whole line is one message, a string. */
	deliverLines(bytes: Uint8Array) {
		this.decoder ??= new TextDecoder();
		const text = this.rest + this.decoder.decode(bytes, { stream: true });
		let start = 0;
		for (let nl = text.indexOf('\n'); nl >= 0; nl = text.indexOf('\n', start)) {
			this.deliver(text.slice(start, nl));
			start = nl + 1;
			// A handler may close the channel: what follows is dropped, as later messages are.
			if (!channels.has(this.id)) return;
		}
		this.rest = start === 0 ? text : text.slice(start);
	}

	toJSON() {
		return { __tavloChannel: this.id };
	}
}

/**
 * Subscribes to an application event ("auth-window-callback", "call-quit", ...). Resolves to the
 * function that unsubscribes.
 */
export async function listen<T = unknown>(
	name: string,
	handler: (event: ShellEvent<T>) => void,
): Promise<() => void> {
	ensureListening();
	let set = eventHandlers.get(name);
	if (!set) eventHandlers.set(name, (set = new Set()));
	const h = handler as EventHandler;
	set.add(h);
	return () => {
		eventHandlers.get(name)?.delete(h);
	};
}

/** Like listen, but unsubscribes after the first event. */
export async function once<T = unknown>(name: string, handler: (event: ShellEvent<T>) => void) {
	const stop = await listen<T>(name, (e) => {
		stop();
		handler(e);
	});
	return stop;
}

/** Sends an event to every window (outside the shell: to this page only). */
export async function emit(name: string, payload?: unknown): Promise<void> {
	if (!isDesktop()) {
		dispatchEvent(name, payload ?? null);
		return;
	}
	await invoke('plugin:event|emit', { event: name, payload: payload ?? null });
}

/** Sends an event to the window with this label. */
export async function emitTo(target: string, name: string, payload?: unknown): Promise<void> {
	if (!isDesktop()) {
		if (target === 'main') dispatchEvent(name, payload ?? null);
		return;
	}
	await invoke('plugin:event|emit_to', { target, event: name, payload: payload ?? null });
}

// ---- commands -----------------------------------------------------------------------------------

// Every command goes over the page's socket: a loopback message costs a fraction of a fetch (no request
// of the network stack, no connection slot), and no number of long commands (slow keyrings, streamed
// bodies) holds up another. Only a streamed reply, which the browser takes in faster as the body of a
// fetch, goes as one, while fewer than FETCH_SLOTS do: the browser keeps six connections per host for the
// whole profile, shared by every window.
const FETCH_SLOTS = 2;
let fetchesInFlight = 0;

type Body = string | Uint8Array | ArrayBuffer | Blob;

async function viaFetch(b: Bridge, command: string, body: Body, headers: Record<string, string>, signal?: AbortSignal) {
	const response = await fetch(`${b.ipc}/invoke/${encodeURIComponent(command)}`, {
		method: 'POST',
		headers: { ...headers, 'x-tavlo-token': b.token },
		body: body as BodyInit,
		signal,
	});
	if (!response.ok) throw new InvokeError(command, await response.text());
	return response;
}

async function answer(response: Response): Promise<unknown> {
	const type = response.headers.get('content-type') ?? '';
	if (type.startsWith('application/octet-stream')) return new Uint8Array(await response.arrayBuffer());
	const text = await response.text();
	return text === '' ? null : JSON.parse(text);
}

// ---- the page's socket ----
// Messages (see the native side's channel): the token first; {"id", "cmd", "args"} or {"id", "cmd",
// "headers", "raw": size} followed by the bytes; {"pull": id}, {"cancel": id}. Replies: {"id", "ok"},
// {"id", "err"}, {"id", "raw": size} with the bytes, {"id", "stream": true} then per pull {"id", "part":
// size} with the bytes or {"id", "end": true, "err"?}. Binary messages begin with the id (4 bytes); id 0
// is a channel's lines: the channel id (8 bytes), then UTF-8 lines each ended by a line feed. The page
// tells how many bytes of lines it has taken ({"got": bytes}, every LINES_ACK bytes): the native side
// keeps at most 1 MiB of them on the way and joins the rest into fewer, larger messages meanwhile.
const PIECE = 256 << 10;
const LINES_ACK = 256 << 10;

interface Call {
	command: string;
	resolve: (value: unknown) => void;
	reject: (error: unknown) => void;
	bytes?: { size: number; pieces: Uint8Array[]; got: number; done: (bytes: Uint8Array) => void };
	stream?: { wanted: ((part: Uint8Array | null) => void) | null; fail: ((e: unknown) => void) | null };
}

function joined(pieces: Uint8Array[], size: number): Uint8Array {
	if (pieces.length === 1) return pieces[0];
	const out = new Uint8Array(size);
	let at = 0;
	for (const p of pieces) {
		out.set(p, at);
		at += p.byteLength;
	}
	return out;
}

class PageSocket {
	private ws: WebSocket;
	private ready: Promise<void>;
	private calls = new Map<number, Call>();
	private nextId = 1;
	private gone: unknown = null;
	private linesTaken = 0;
	/** True once the socket opened; a socket that never opens leaves its calls to fetches. */
	opened = false;

	constructor(b: Bridge) {
		this.ws = new WebSocket(`${b.ipc.replace(/^http/, 'ws')}/ws`);
		this.ws.binaryType = 'arraybuffer';
		this.ready = new Promise((resolve, reject) => {
			this.ws.onopen = () => {
				this.opened = true;
				this.ws.send(b.token);
				resolve();
			};
			this.ws.onclose = () => {
				this.gone = new Error('the command channel closed');
				reject(this.gone);
				for (const [, c] of this.calls) {
					c.reject(new InvokeError(c.command, 'the command channel closed'));
					c.stream?.fail?.(new InvokeError(c.command, 'the command channel closed'));
				}
				this.calls.clear();
				if (socket === this) socket = null;
				if (!this.opened) socketless = true;
			};
		});
		this.ready.catch(() => {});
		this.ws.onmessage = (e) => this.received(e.data);
	}

	private received(data: unknown) {
		if (typeof data === 'string') {
			const m = JSON.parse(data);
			if (m.c) {
				for (const [id, message] of m.c as [number, unknown][]) channels.get(id)?.deliver(message);
				return;
			}
			const c = this.calls.get(m.id);
			if (!c) return;
			if ('ok' in m) {
				this.calls.delete(m.id);
				c.resolve(m.ok);
			} else if ('err' in m && !('end' in m)) {
				this.calls.delete(m.id);
				c.reject(new InvokeError(c.command, m.err));
			} else if ('raw' in m) {
				this.expect(c, m.raw, (bytes) => {
					this.calls.delete(m.id);
					c.resolve(bytes);
				});
			} else if ('stream' in m) {
				c.resolve(this.streamOf(m.id, c));
			} else if ('part' in m) {
				this.expect(c, m.part, (bytes) => {
					const want = c.stream?.wanted;
					if (c.stream) c.stream.wanted = null;
					want?.(bytes);
				});
			} else if ('end' in m) {
				this.calls.delete(m.id);
				if (m.err !== undefined) c.stream?.fail?.(new InvokeError(c.command, m.err));
				else {
					const want = c.stream?.wanted;
					if (c.stream) c.stream.wanted = null;
					want?.(null);
				}
			}
			return;
		}
		const buffer = data as ArrayBuffer;
		const view = new DataView(buffer);
		const id = view.getUint32(0);
		if (id === 0) {
			// Acknowledged before the handlers run: the next lines are on their way meanwhile.
			this.linesTaken += buffer.byteLength - 12;
			if (this.linesTaken >= LINES_ACK && this.ws.readyState === WebSocket.OPEN) {
				this.ws.send(`{"got":${this.linesTaken}}`);
				this.linesTaken = 0;
			}
			channels.get(view.getUint32(4) * 2 ** 32 + view.getUint32(8))?.deliverLines(new Uint8Array(buffer, 12));
			return;
		}
		const c = this.calls.get(id);
		if (!c?.bytes) return;
		const piece = new Uint8Array(buffer, 4);
		c.bytes.pieces.push(piece);
		c.bytes.got += piece.byteLength;
		if (c.bytes.got >= c.bytes.size) {
			const { pieces, size, done } = c.bytes;
			c.bytes = undefined;
			done(joined(pieces, size));
		}
	}

	private expect(c: Call, size: number, done: (bytes: Uint8Array) => void) {
		if (size === 0) return done(new Uint8Array(0));
		c.bytes = { size, pieces: [], got: 0, done };
	}

	// A streamed reply as a Response whose body asks for one part at a time.
	private streamOf(id: number, c: Call): Response {
		c.stream = { wanted: null, fail: null };
		const body = new ReadableStream<Uint8Array>(
			{
				pull: (controller) =>
					new Promise<void>((resolve) => {
						if (!c.stream) return resolve();
						if (this.gone) {
							controller.error(new InvokeError(c.command, 'the command channel closed'));
							return resolve();
						}
						c.stream.wanted = (part) => {
							if (part) controller.enqueue(part);
							else controller.close();
							resolve();
						};
						c.stream.fail = (e) => {
							controller.error(e);
							resolve();
						};
						this.ws.send(JSON.stringify({ pull: id }));
					}),
				cancel: () => {
					this.calls.delete(id);
					if (this.ws.readyState === WebSocket.OPEN) this.ws.send(JSON.stringify({ cancel: id }));
				},
			},
			{ highWaterMark: 0 },
		);
		return new Response(body, { headers: { 'content-type': 'application/octet-stream' } });
	}

	async call(command: string, body: Body, headers: Record<string, string>, signal?: AbortSignal): Promise<unknown> {
		await this.ready;
		const id = this.nextId++;
		const result = new Promise<unknown>((resolve, reject) => this.calls.set(id, { command, resolve, reject }));
		const xHeaders: Record<string, string> = {};
		for (const [k, v] of Object.entries(headers)) if (k.toLowerCase().startsWith('x-')) xHeaders[k] = v;
		if (typeof body === 'string') {
			this.ws.send(`{"id":${id},"cmd":${JSON.stringify(command)},"headers":${JSON.stringify(xHeaders)},"args":${body || '{}'}}`);
		} else {
			const bytes = body instanceof Blob ? new Uint8Array(await body.arrayBuffer()) : body instanceof Uint8Array ? body : new Uint8Array(body);
			this.ws.send(JSON.stringify({ id, cmd: command, headers: xHeaders, raw: bytes.byteLength }));
			for (let at = 0; at < bytes.byteLength; at += PIECE) {
				const n = Math.min(PIECE, bytes.byteLength - at);
				const frame = new Uint8Array(4 + n);
				new DataView(frame.buffer).setUint32(0, id);
				frame.set(bytes.subarray(at, at + n), 4);
				this.ws.send(frame);
			}
		}
		if (signal) {
			const stop = () => {
				const c = this.calls.get(id);
				if (!c) return;
				this.calls.delete(id);
				if (c.stream) this.ws.send(JSON.stringify({ cancel: id }));
				c.reject(new DOMException('The request was aborted', 'AbortError'));
				c.stream?.fail?.(new DOMException('The request was aborted', 'AbortError'));
			};
			if (signal.aborted) stop();
			else signal.addEventListener('abort', stop, { once: true });
		}
		return result;
	}
}

let socket: PageSocket | null = null;
// A socket could not be opened here (a policy without it, no WebSocket): commands go as fetches.
let socketless = typeof WebSocket === 'undefined';

/** The page's socket, opened on first use; null where there can be none. */
function pageSocket(b: Bridge): PageSocket | null {
	if (socketless) return null;
	try {
		return (socket ??= new PageSocket(b));
	} catch {
		socketless = true;
		return null;
	}
}

async function send(command: string, body: Body, headers: Record<string, string>): Promise<unknown> {
	const b = bridge();
	if (!b) throw new InvokeError(command, 'not inside the desktop shell');
	ensureListening();
	const s = pageSocket(b);
	if (s) {
		try {
			return await s.call(command, body, headers);
		} catch (e) {
			// Only a socket that never opened sent nothing; a call it carried may have run.
			if (s.opened) throw e;
		}
	}
	fetchesInFlight++;
	try {
		return await answer(await viaFetch(b, command, body, headers));
	} finally {
		fetchesInFlight--;
	}
}

// Inside the shell the socket opens with the page's code, so the first command does not wait for it.
if (bridge()) pageSocket(bridge()!);

/**
 * A command whose reply is streamed bytes: the Response's body reads them as they come. `release`
 * must be called once the body ended, failed or was given up (it frees the fetch slot it took).
 * @internal for the command sets
 */
export async function invokeStreamed(
	command: string,
	args: Record<string, unknown>,
	signal: AbortSignal,
): Promise<{ response: Response; release: () => void }> {
	const b = bridge();
	if (!b) throw new InvokeError(command, 'not inside the desktop shell');
	const body = JSON.stringify(args);
	const headers = { 'content-type': 'application/json' };
	const s = fetchesInFlight >= FETCH_SLOTS ? pageSocket(b) : null;
	if (s) {
		const response = (await s.call(command, body, headers, signal)) as Response;
		return { response, release: () => {} };
	}
	fetchesInFlight++;
	let released = false;
	const release = () => {
		if (!released) fetchesInFlight--;
		released = true;
	};
	try {
		const response = await viaFetch(b, command, body, headers, signal);
		if (!response.body) throw new InvokeError(command, 'the body stream is missing');
		return { response, release };
	} catch (e) {
		release();
		throw e;
	}
}

/** Runs a named command with JSON arguments. Channels in the arguments travel as their ids. */
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
	return send(command, JSON.stringify(args), { 'content-type': 'application/json' }) as Promise<T>;
}

/**
 * Runs a command that takes raw bytes; its parameters go in headers whose names begin with "x-"
 * (other names are refused here, before anything is sent). The reply is JSON or bytes.
 */
export function invokeRaw<T = unknown>(
	command: string,
	bytes: Uint8Array | ArrayBuffer | Blob,
	headers: Record<string, string> = {},
): Promise<T> {
	for (const name of Object.keys(headers)) {
		if (!name.toLowerCase().startsWith('x-')) {
			return Promise.reject(new InvokeError(command, `header ${name} is not an x- header`));
		}
	}
	return send(command, bytes, { ...headers, 'content-type': 'application/octet-stream' }) as Promise<T>;
}

/** Percent-encodes a text for an x- header that the native side decodes. */
export function headerText(value: string): string {
	return encodeURIComponent(value);
}

// ---- optional command-set wrappers ---------------------------------------------------------------

// The typed wrappers of the shell's command sets live in ./sets/<name>.ts. Modules of the foundation
// load them by name so that a set that is not there yet leaves the interface working without it.
const sets = import.meta.glob('./sets/*.ts');

export async function loadSet<T = Record<string, unknown>>(name: string): Promise<T | null> {
	const load = sets[`./sets/${name}.ts`];
	if (!load) return null;
	try {
		return (await load()) as T;
	} catch (e) {
		console.error(`Command set ${name} could not be loaded`, e);
		return null;
	}
}
