// The one function through which the interface reaches remote servers (the API server, the shop's
// account service, the error endpoint). Inside the desktop shell it is the shell's HTTP command set,
// so the requests are bound by its URL scope and not by the web view's cross-origin rules; in a plain
// browser (tests, development) it is the page's own fetch.
import { isDesktop, loadSet } from '$lib/shell';

export type HttpFetch = (url: string, init?: RequestInit) => Promise<Response>;

let override: HttpFetch | null = null;
let shellFetch: Promise<HttpFetch | null> | null = null;

/** Replaces the transport (null restores the default). */
export function setHttpTransport(fn: HttpFetch | null) {
	override = fn;
}

export async function httpFetch(url: string, init?: RequestInit): Promise<Response> {
	if (override) return override(url, init);
	if (isDesktop()) {
		shellFetch ??= loadSet<{ fetch?: HttpFetch }>('http').then((set) => set?.fetch ?? null);
		const fn = await shellFetch;
		if (fn) return fn(url, init);
	}
	return globalThis.fetch(url, init);
}
