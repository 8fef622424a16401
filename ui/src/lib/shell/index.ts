// The only door from the interface to the native side.
//
// Inside the desktop shell every page of the windows "main" and "call" finds window.__TAVLO__
// ({ipc, token, label}). A command is a POST to <ipc>/invoke/<command> with the per-window token;
// the native side pushes channel messages and events back through window.__tavloListen. Outside the
// shell (a plain browser) isDesktop() is false, commands reject and events stay local to the page.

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

async function send(command: string, body: BodyInit, headers: Record<string, string>): Promise<unknown> {
	const b = bridge();
	if (!b) throw new InvokeError(command, 'not inside the desktop shell');
	ensureListening();
	const response = await fetch(`${b.ipc}/invoke/${encodeURIComponent(command)}`, {
		method: 'POST',
		headers: { ...headers, 'x-tavlo-token': b.token },
		body,
	});
	const type = response.headers.get('content-type') ?? '';
	if (!response.ok) throw new InvokeError(command, await response.text());
	if (type.startsWith('application/octet-stream')) return new Uint8Array(await response.arrayBuffer());
	const text = await response.text();
	return text === '' ? null : JSON.parse(text);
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
	return send(command, bytes as BodyInit, { ...headers, 'content-type': 'application/octet-stream' }) as Promise<T>;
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
