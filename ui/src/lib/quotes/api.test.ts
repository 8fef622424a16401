import { afterEach, describe, expect, test } from 'vitest';
import { setTransport } from '$lib/workspace/http';
import { NO_ACCESS, catalogApi, catalogMcpUrl, completeView, draftQuoteFromText, quotesApi, type DraftDeps } from './api';
import type { Quote, QuoteSettings } from './model';

const settings: QuoteSettings = {
	issuer: { name: '', vat: '', email: '', phone: '', address: '', iban: '' },
	prefix: 'P-', vat: 22, validityDays: 30, priceField: 'gross1', payment: '', notes: ''
};

describe('the clients send the paths and bodies of the API', () => {
	const seen: { path: string; method: string; body: unknown }[] = [];
	setTransport(async (path, init = {}) => {
		seen.push({ path, method: init.method ?? 'GET', body: init.body ? JSON.parse(String(init.body)) : undefined });
		return new Response(JSON.stringify({ products: [], password: 'x', token: 't' }), { headers: { 'content-type': 'application/json' } });
	});
	afterEach(() => {
		seen.length = 0;
	});

	test.each([
		['view with the query', () => quotesApi.view('101', 'q-1', { q: ' hotel ', status: null, sort: 'recent', limit: 50 }), 'GET', '/quotes/101/q-1?q=hotel&sort=recent&limit=50'],
		['a further page', () => quotesApi.list('101', 'q-1', { sort: 'recent', limit: 50, offset: 50 }), 'GET', '/quotes/101/q-1/list?sort=recent&limit=50&offset=50'],
		['a blank quote', () => quotesApi.create('101', 'q-1', {}), 'POST', '/quotes/101/q-1'],
		['an id that is not a path', () => quotesApi.remove('101', 'q-1', 'a/../b'), 'DELETE', '/quotes/101/q-1/a%2F..%2Fb'],
		['the PDF with the brand colour', () => quotesApi.pdf('101', 'q-1', 'qt-1', '#c2410c'), 'GET', '/quotes/101/q-1/qt-1/pdf?brand=%23c2410c'],
		['the PDF without one', () => quotesApi.pdf('101', 'q-1', 'qt-1', ''), 'GET', '/quotes/101/q-1/qt-1/pdf'],
		['a search with blanks and &', () => catalogApi.search('101', 'olio & filtri'), 'GET', '/catalog/101/search?q=olio%20%26%20filtri'],
		['the upload password', () => catalogApi.key('101'), 'POST', '/catalog/101/key'],
		['the staff link, new', () => quotesApi.newEasyfatt('101', 'q-1'), 'POST', '/quotes/101/q-1/easyfatt']
	])('%s', async (_, call, method, path) => {
		await call();
		expect(seen.map((s) => [s.method, s.path])).toEqual([[method, path]]);
	});

	test('an update sends the five members', async () => {
		const patch = { customer: { company: 'A', name: '', vat: '', email: '', phone: '', address: '' }, lines: [], notes: 'n', validUntil: null, status: 'sent' as const };
		await quotesApi.update('101', 'q-1', 'qt-1', patch);
		expect(seen[0]).toEqual({ path: '/quotes/101/q-1/qt-1', method: 'PATCH', body: patch });
	});
});

describe('the view reply', () => {
	test('without total and statistics: the number of its quotes, counted locally', () => {
		const quotes = [{ status: 'sent', totalCents: 120 }, { status: 'draft', totalCents: 5 }] as Quote[];
		const r = completeView({ settings, quotes, catalog: {} as any });
		expect(r.total).toBe(2);
		expect(r.stats.count).toBe(2);
		expect(r.stats.byStatus.sent).toEqual({ n: 1, cents: 120 });
	});
	test('with them: as received', () => {
		const stats = { count: 9, byStatus: {} as any };
		expect(completeView({ settings, quotes: [], total: 70, stats, catalog: {} as any })).toMatchObject({ total: 70, stats });
	});
});

describe('draftQuoteFromText', () => {
	const deps = (over: Partial<DraftDeps> = {}) => {
		const runs: unknown[] = [];
		const d: DraftDeps = {
			accessToken: async () => 'user-access',
			scopedToken: async (c) => `tcat-${c}`,
			run: async (args) => {
				runs.push(args);
				return { answer: { items: [{ asked: 'viti', qty: 3, code: 'P1' }] }, products: [{ code: 'P1', description: 'Vite', prices: { net1: 2 } }] };
			},
			origin: 'https://api.example',
			...over
		};
		return { d, runs };
	};

	test('runs with the catalogue address and the catalogue-only token, never the access token', async () => {
		const { d, runs } = deps();
		const draft = await draftQuoteFromText('101', ' 3 viti ', settings, d);
		expect(runs).toEqual([{ text: ' 3 viti ', url: 'https://api.example/app/catalog/101/mcp', token: 'tcat-101' }]);
		expect(draft.lines).toEqual([{ line: { code: 'P1', description: 'Vite', qty: 3, um: '', price: 2, discount: 0, vat: 22 }, asked: 'viti', matched: true }]);
	});

	test.each([
		['no access token', { accessToken: async () => null }, NO_ACCESS],
		['the token store fails', { accessToken: async () => Promise.reject(new Error('locked')) }, NO_ACCESS],
		['the catalogue token is refused', { scopedToken: async () => Promise.reject(new Error('tavlo-api 403')) }, 'tavlo-api 403'],
		['the run fails', { run: async () => Promise.reject(new Error('Claude Code non ha risposto')) }, 'Claude Code non ha risposto']
	])('fails with its text: %s', async (_, over, message) => {
		const { d } = deps(over as Partial<DraftDeps>);
		await expect(draftQuoteFromText('101', 'x', settings, d)).rejects.toThrow(message);
	});

	test('a reply without an answer still makes a draft: no lines', async () => {
		const { d } = deps({ run: async () => ({}) });
		expect(await draftQuoteFromText('101', 'x', settings, d)).toEqual({ customer: { company: '', name: '', vat: '', email: '', phone: '', address: '' }, lines: [] });
	});

	test('the MCP address of a company', () => {
		expect(catalogMcpUrl('101', 'https://localhost:8787')).toBe('https://localhost:8787/app/catalog/101/mcp');
	});
});
