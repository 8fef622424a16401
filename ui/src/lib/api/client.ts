import { AdminApiError, ApiAnswerError, TavloApiError, answerMessage } from './errors';
import type { HttpFetch } from './http';
import { MODULES_HEADER_NAME, MODULES_HEADER_VALUE, normalizeModules } from './modules';

export interface TokenSource {
	getAccessToken(): Promise<string | null>;
	forceRefresh(): Promise<string | null>;
}

/** The company a staff member is viewing the application as, or null. */
export const viewAsState: { company: { id: string } | null } = { company: null };

export function viewAsHeaders(): Record<string, string> {
	const id = viewAsState.company?.id;
	if (!id) return {};
	const segments = String(id).split('/');
	return { 'X-Tavlo-As-Client': segments[segments.length - 1] };
}

/** Percent-encodes one path segment taken from data, so that "/", "?", "#" and ".." stay inside it. */
export function seg(value: string | number): string {
	const text = String(value);
	// URL parsers treat "." and ".." (encoded or not) as steps of the path itself
	if (text === '' || text === '.' || text === '..') throw new Error(`Not a path segment: "${text}"`);
	return encodeURIComponent(text);
}

/** A path built from a template whose interpolated values are each one percent-encoded segment. */
export function path(strings: TemplateStringsArray, ...values: (string | number)[]): string {
	let out = strings[0];
	values.forEach((v, i) => {
		out += seg(v) + strings[i + 1];
	});
	return out;
}

export function jsonBody(value: unknown): RequestInit {
	return { body: JSON.stringify(value), headers: { 'Content-Type': 'application/json' } };
}

function headerObject(init?: HeadersInit): Record<string, string> {
	const out: Record<string, string> = {};
	if (!init) return out;
	new Headers(init).forEach((value, name) => {
		out[name] = value;
	});
	return out;
}

function merged(...parts: Record<string, string>[]): Record<string, string> {
	// later parts override earlier ones, whatever the case of the names
	const out = new Headers();
	for (const part of parts) for (const [k, v] of Object.entries(part)) out.set(k, v);
	return headerObject(out);
}

export interface ApiClientOptions {
	tokens: TokenSource;
	http: HttpFetch;
	base: string;
}

export function createApiClient({ tokens, http, base }: ApiClientOptions) {
	async function authorised(
		p: string,
		options: RequestInit,
		extra: () => Record<string, string>,
		fail: (status: number, message: string) => Error,
	): Promise<Response> {
		const token = await tokens.getAccessToken();
		if (!token) throw new TavloApiError(401);
		const send = (t: string) =>
			http(`${base}/app${p}`, {
				...options,
				headers: merged(headerObject(options.headers), extra(), { [MODULES_HEADER_NAME]: MODULES_HEADER_VALUE }, { Authorization: `Bearer ${t}` }),
			});
		let response = await send(token);
		if (response.status === 401) {
			const next = await tokens.forceRefresh();
			if (!next) throw new TavloApiError(401);
			response = await send(next);
		}
		if (!response.ok) throw fail(response.status, await answerMessage(response));
		return response;
	}

	/** A call of the client screens to API_BASE + "/app" + path. */
	function apiFetch(p: string, options: RequestInit = {}): Promise<Response> {
		return authorised(p, options, viewAsHeaders, (s, m) => new ApiAnswerError(s, m));
	}

	/** A call of the staff console: never carries the view-as header. */
	function adminFetch(p: string, options: RequestInit = {}): Promise<Response> {
		return authorised(p, options, () => ({}), (s, m) => new AdminApiError(s, m));
	}

	async function fetchModules(accessToken: string) {
		const response = await http(`${base}/app/modules`, {
			headers: merged(viewAsHeaders(), { [MODULES_HEADER_NAME]: MODULES_HEADER_VALUE }, { Authorization: `Bearer ${accessToken}` }),
		});
		if (!response.ok) throw new TavloApiError(response.status);
		return normalizeModules(await response.json());
	}

	return { apiFetch, adminFetch, fetchModules };
}

export type ApiClient = ReturnType<typeof createApiClient>;
