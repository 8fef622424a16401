// The calls service's records and client: one operation per endpoint, the socket address of both sockets, and
// the rules on call records that every list of calls shares.
import { jsonBody, path } from '$lib/api/client';
import { API_BASE } from '$lib/api/config';

export interface CallPersonRef {
	id: string;
	name: string;
}

export interface Call {
	id: string;
	company: string;
	kind: 'ring' | 'scheduled';
	mode: 'audio' | 'video';
	status: string;
	title?: string;
	createdBy: CallPersonRef;
	invitees: CallPersonRef[];
	createdAt: number;
	startedAt?: number;
	scheduledAt?: number;
}

export interface CallPerson {
	id: string;
	name: string;
	avatarUrl: string | null;
	team: boolean;
}

export interface CallsConfig {
	team?: boolean;
}

export interface JoinAnswer {
	call: Call;
	me: { id: string; team: boolean; name?: string };
	iceServers: RTCIceServer[];
	ticket: string;
}

export interface NewCall {
	company: string;
	kind: 'ring' | 'scheduled';
	mode: 'audio' | 'video';
	invitees: string[];
	title?: string;
	scheduledAt?: number;
}

/** The window event on which every list of calls reloads. */
export const CALLS_CHANGED = 'tavlo:calls-changed';

/** A call id as the server makes them; anything else that arrives from outside is refused. */
export const CALL_ID = /^[0-9a-f-]{36}$/;

/** A manifest of the recordings folder: one plain name, never a step out of it. */
export const RECOVER_PATH = /^calls\/[A-Za-z0-9_-]{1,120}\.json$/;

type Fetch = (p: string, init?: RequestInit) => Promise<Response>;

export function createCallsApi(fetchApi: Fetch) {
	const json = async <T>(p: string, init?: RequestInit): Promise<T> => (await fetchApi(p, init)).json() as Promise<T>;
	return {
		async config(): Promise<CallsConfig | null> {
			try {
				return await json<CallsConfig>('/calls/config');
			} catch (e) {
				if ((e as { status?: number })?.status === 404) return null;
				throw e;
			}
		},
		async list(company?: string | number): Promise<Call[]> {
			const q = company === undefined || company === null || company === '' ? '' : `?${new URLSearchParams({ company: String(company) })}`;
			return (await json<{ calls: Call[] }>(`/calls${q}`)).calls;
		},
		async create(body: NewCall): Promise<Call> {
			const b: NewCall = { company: body.company, kind: body.kind, mode: body.mode, invitees: body.invitees };
			if (body.title) b.title = body.title;
			if (body.kind === 'scheduled') b.scheduledAt = body.scheduledAt;
			return (await json<{ call: Call }>('/calls', { method: 'POST', ...jsonBody(b) })).call;
		},
		async get(id: string): Promise<Call> {
			return (await json<{ call: Call }>(path`/calls/${id}`)).call;
		},
		async move(id: string, patch: { scheduledAt: number }): Promise<Call> {
			return (await json<{ call: Call }>(path`/calls/${id}`, { method: 'PATCH', ...jsonBody({ scheduledAt: patch.scheduledAt }) })).call;
		},
		join: (id: string) => json<JoinAnswer>(path`/calls/${id}/join`, { method: 'POST' }),
		async decline(id: string): Promise<void> {
			await fetchApi(path`/calls/${id}/decline`, { method: 'POST' });
		},
		async cancel(id: string): Promise<void> {
			await fetchApi(path`/calls/${id}`, { method: 'DELETE' });
		},
		async phoneTicket(): Promise<string> {
			return (await json<{ ticket: string }>('/calls/phone', { method: 'POST' })).ticket;
		},
		async people(companyId: string | number): Promise<CallPerson[]> {
			return (await json<{ people: CallPerson[] }>(path`/people/${companyId}`)).people;
		},
	};
}

/** The websocket address of both sockets: the ticket alone admits it. */
export function socketUrl(ticket: string, origin: string = API_BASE): string {
	return `${origin.replace(/^http/, 'ws')}/app/calls/ws?t=${encodeURIComponent(ticket)}`;
}

export const JOIN_AHEAD_MS = 900_000;
export const LISTED_AFTER_MS = 10_800_000;

export const isLive = (c: Pick<Call, 'status'>) => c.status === 'live';
const startOf = (c: Pick<Call, 'startedAt' | 'createdAt'>) => c.startedAt ?? c.createdAt;

/** Live calls newest first. */
export function newestFirst<T extends Pick<Call, 'startedAt' | 'createdAt'>>(calls: readonly T[]): T[] {
	return [...calls].sort((a, b) => startOf(b) - startOf(a));
}

export function canJoin(c: Pick<Call, 'status' | 'scheduledAt'>, now = Date.now()): boolean {
	return isLive(c) || (c.scheduledAt ?? 0) * 1000 - now < JOIN_AHEAD_MS;
}

/** A scheduled call that is not live stays listed until three hours after its time. */
export function stillListed(c: Pick<Call, 'status' | 'kind' | 'scheduledAt'>, now = Date.now()): boolean {
	if (isLive(c)) return true;
	return c.kind === 'scheduled' && (c.scheduledAt ?? 0) * 1000 > now - LISTED_AFTER_MS;
}

/** The name of a call: its title, else the people in it, each once. */
export function callName(c: Pick<Call, 'title' | 'createdBy' | 'invitees'>): string {
	if (c.title) return c.title;
	const names: string[] = [];
	for (const p of [c.createdBy, ...(c.invitees ?? [])]) if (p?.name && !names.includes(p.name)) names.push(p.name);
	return names.join(', ');
}

/** min(10 s, 1 s × 2^(n−1)): 1, 2, 4, 8, then 10 seconds. */
export function retryDelay(n: number): number {
	return Math.min(10_000, 1000 * 2 ** Math.max(0, n - 1));
}

const TRACK_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

/** The name of a published track: the own id, the kind and eight random characters, safe and short. */
export function callTrackName(ownId: string, kind: string, random: () => number = Math.random): string {
	let tail = '';
	for (let i = 0; i < 8; i++) tail += TRACK_ALPHABET[Math.floor(random() * TRACK_ALPHABET.length) % TRACK_ALPHABET.length];
	return `${ownId}-${kind}-${tail}`.replace(/[^A-Za-z0-9_-]/g, '').slice(0, 64);
}
