import { describe, expect, it } from 'vitest';
import { callName, callTrackName, canJoin, createCallsApi, newestFirst, retryDelay, socketUrl, stillListed, type Call } from './records';

function recorder(answers: Record<string, { status: number; body?: unknown }> = {}) {
	const sent: { path: string; init?: RequestInit }[] = [];
	const fetchApi = async (path: string, init?: RequestInit) => {
		sent.push({ path, init });
		const a = answers[`${init?.method ?? 'GET'} ${path}`] ?? { status: 200, body: {} };
		if (a.status >= 300) throw Object.assign(new Error(`status ${a.status}`), { status: a.status });
		return new Response(JSON.stringify(a.body ?? {}), { status: a.status });
	};
	return { api: createCallsApi(fetchApi), sent };
}

describe('calls API client', () => {
	it('list sends no query without a company and company=7 with one', async () => {
		const { api, sent } = recorder({ 'GET /calls': { status: 200, body: { calls: [] } }, 'GET /calls?company=7': { status: 200, body: { calls: [] } } });
		await api.list();
		await api.list(7);
		expect(sent.map((s) => s.path)).toEqual(['/calls', '/calls?company=7']);
	});

	it('config turns 404 into null and raises every other failure', async () => {
		expect(await recorder({ 'GET /calls/config': { status: 404 } }).api.config()).toBeNull();
		await expect(recorder({ 'GET /calls/config': { status: 500 } }).api.config()).rejects.toThrow('500');
		expect(await recorder({ 'GET /calls/config': { status: 200, body: { team: true } } }).api.config()).toEqual({ team: true });
	});

	it('create leaves out an empty title and sends scheduledAt only for appointments', async () => {
		const { api, sent } = recorder({ 'POST /calls': { status: 201, body: { call: { id: 'x' } } } });
		await api.create({ company: '101', kind: 'ring', mode: 'audio', invitees: ['1'], title: '', scheduledAt: 5 });
		await api.create({ company: '101', kind: 'scheduled', mode: 'video', invitees: ['1', '2'], title: 'Punto', scheduledAt: 1_800_000_000 });
		expect(sent.map((s) => JSON.parse(String(s.init?.body)))).toEqual([
			{ company: '101', kind: 'ring', mode: 'audio', invitees: ['1'] },
			{ company: '101', kind: 'scheduled', mode: 'video', invitees: ['1', '2'], title: 'Punto', scheduledAt: 1_800_000_000 },
		]);
		expect(new Headers(sent[0].init?.headers).get('content-type')).toBe('application/json');
	});

	it('ids from data stay one path segment', async () => {
		const { api, sent } = recorder();
		await api.decline('a/b?c');
		await expect(api.get('..')).rejects.toThrow();
		expect(sent[0].path).toBe('/calls/a%2Fb%3Fc/decline');
	});
});

describe('socket address', () => {
	it.each([
		['https://api.example', 'wss://api.example/app/calls/ws?t='],
		['http://127.0.0.1:8787', 'ws://127.0.0.1:8787/app/calls/ws?t='],
	])('%s gives %s', (origin, prefix) => {
		expect(socketUrl('abc', origin)).toBe(`${prefix}abc`);
	});

	it('a ticket with "+", "/" and "=" reaches the server unaltered', () => {
		const url = new URL(socketUrl('a+b/c=', 'https://x'));
		expect(url.searchParams.get('t')).toBe('a+b/c=');
	});
});

describe('call record rules', () => {
	const now = Date.UTC(2026, 0, 10, 12, 0, 0);
	const at = (ms: number): Call => ({ id: 'x', company: 'c', kind: 'scheduled', mode: 'audio', status: 'scheduled', createdBy: { id: '1', name: 'A' }, invitees: [], createdAt: 0, scheduledAt: Math.floor((now + ms) / 1000) });
	const MIN = 60_000;

	it.each([
		[14 * MIN, true],
		[16 * MIN, false],
	])('a call %d ms ahead can be joined: %s', (ahead, joinable) => {
		expect(canJoin(at(ahead), now)).toBe(joinable);
	});

	it.each([
		[-(2 * 60 + 59) * MIN, true],
		[-(3 * 60 + 1) * MIN, false],
	])('a call %d ms away is still listed: %s', (offset, listed) => {
		expect(stillListed(at(offset), now)).toBe(listed);
	});

	it('a live call is always joinable and listed; live lists are newest first by start, else creation', () => {
		const live = { ...at(10 * 60 * MIN), status: 'live' };
		expect(canJoin(live, now)).toBe(true);
		expect(stillListed({ ...at(-10 * 60 * MIN), status: 'live' }, now)).toBe(true);
		const list = newestFirst([
			{ id: 'a', createdAt: 10, startedAt: 20 },
			{ id: 'b', createdAt: 30 },
			{ id: 'c', createdAt: 5, startedAt: 25 },
		]);
		expect(list.map((c) => c.id)).toEqual(['b', 'c', 'a']);
	});

	it('a call is named by its title, else its people each once', () => {
		expect(callName({ title: '', createdBy: { id: '1', name: 'Marco' }, invitees: [{ id: '2', name: 'Giulia' }, { id: '1', name: 'Marco' }] })).toBe('Marco, Giulia');
		expect(callName({ title: 'Punto', createdBy: { id: '1', name: 'Marco' }, invitees: [] })).toBe('Punto');
	});
});

describe('retry delays', () => {
	it('grow 1, 2, 4, 8 s and stay at 10 s', () => {
		expect([0, 1, 2, 3, 4, 5, 6, 20].map(retryDelay)).toEqual([1000, 1000, 2000, 4000, 8000, 10000, 10000, 10000]);
	});
});

describe('track names', () => {
	it('hold the own id, the kind and eight characters of [0-9a-z]', () => {
		expect(callTrackName('9002', 'screen-audio')).toMatch(/^9002-screen-audio-[0-9a-z]{8}$/);
	});
	it('drop characters outside [A-Za-z0-9_-] and stop at 64', () => {
		expect(callTrackName('gid://shopify/Customer/9002', 'audio', () => 0)).toBe('gidshopifyCustomer9002-audio-00000000');
		expect(callTrackName('x'.repeat(80), 'video').length).toBe(64);
		expect(callTrackName('a b/é', 'video', () => 0.999)).toBe('ab-video-zzzzzzzz');
	});
});
