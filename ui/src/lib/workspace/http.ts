// The client screens' one way to the API server. It sits on the interface's authorised fetch and
// adds the look-only rule of the staff's view-as mode: while a staff member sees the app as a
// client, nothing but GET leaves the interface.

import { connection, noAnswer, TransportError } from './connection.svelte';
import { errorMessage } from '$lib/utils/error';

export type Transport = (path: string, init?: RequestInit) => Promise<Response>;

let transport: Transport | null = null;
let viewAsActive: () => boolean = () => false;

/** Installed by the app page (and by tests, which point it at the demo server). */
export function setTransport(t: Transport) {
	transport = t;
}

export function setViewAsProbe(probe: () => boolean) {
	viewAsActive = probe;
}

export function isViewAs(): boolean {
	return viewAsActive();
}

export class LookOnlyError extends Error {
	status = 0;
	constructor(method: string, path: string) {
		super(`view-as: ${method} ${path} is not sent while viewing as a client`);
		this.name = 'LookOnlyError';
	}
}

export async function clientFetch(path: string, init: RequestInit = {}): Promise<Response> {
	const method = (init.method ?? 'GET').toUpperCase();
	if (method !== 'GET' && viewAsActive()) throw new LookOnlyError(method, path);
	if (!transport) throw new Error('tavlo-api: no transport');
	let response: Response;
	try {
		response = await transport(path, init);
	} catch (error) {
		// No answer at all: the screens show one offline state, the transport's text stays for the details.
		if (!noAnswer(error)) {
			connection.reached();
			throw error;
		}
		const detail = errorMessage(error);
		connection.lost(detail);
		throw new TransportError(detail);
	}
	connection.reached();
	return response;
}

export async function getJson<T = any>(path: string): Promise<T> {
	const r = await clientFetch(path);
	return (await r.json()) as T;
}

export function jsonBody(value: unknown): RequestInit {
	return { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(value) };
}

export async function sendJson<T = any>(method: string, path: string, value?: unknown): Promise<T> {
	const init: RequestInit = value === undefined ? { method } : { method, ...jsonBody(value) };
	const r = await clientFetch(path, init);
	const text = await r.text();
	return (text ? JSON.parse(text) : null) as T;
}

export function isConflict(error: unknown): boolean {
	return !!error && typeof error === 'object' && (error as any).status === 409;
}

/**
 * A plain fetch transport with the error shape of the API client: the server's error.message, or
 * "tavlo-api <status>". Used outside the desktop shell's authorised client (tests, demo).
 */
export function plainTransport(base: string, headers: () => Record<string, string> = () => ({})): Transport {
	return async (path, init = {}) => {
		const h = new Headers(init.headers);
		for (const [k, v] of Object.entries(headers())) h.set(k, v);
		const r = await fetch(base + '/app' + path, { ...init, headers: h });
		if (!r.ok) {
			let message = `tavlo-api ${r.status}`;
			try {
				const body = await r.json();
				if (body?.error?.message) message = body.error.message;
			} catch {
				/* not JSON */
			}
			const err = new Error(message) as Error & { status: number };
			err.status = r.status;
			throw err;
		}
		return r;
	};
}
