import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { createServer, type Server } from 'node:http';
import { blockSummary, summaryNeedsYou, summaryTile, makeEmbedCheck, hostOf, type HeadFetch, type BlockSummary } from './summary';
import { catalogues } from '$lib/i18n/catalogues';
import type { Item } from '../items';

const item = (data: Record<string, unknown>, extra: Partial<Item> = {}): Item => ({ id: Math.random().toString(36), data, position: 0, ...extra });
const today = '2026-10-15';

describe('blockSummary for every kind', () => {
	const columns = [{ key: 'todo' }, { key: 'doing' }, { key: 'done', done: true }];
	it.each([
		['feedback', {}, [item({}), item({ status: 'open' }), item({ status: 'resolved' }), item({ status: 'rejected' }), item({ status: 'closed' }), item({ status: 'later' })], 'client',
			{ kind: 'feedback', open: 2, done: 3 }],
		['kanban with a done mark', { columns }, [item({ column: 'todo' }), item({ column: 'doing' }), item({ column: 'done' })], 'client',
			{ kind: 'kanban', doing: 1, done: 1, total: 3 }],
		['kanban without marks counts the last column as done', { columns: [{ key: 'a' }, { key: 'b' }, { key: 'c' }] }, [item({ column: 'b' }), item({ column: 'c' }), item({ column: 'c' })], 'client',
			{ kind: 'kanban', doing: 1, done: 2, total: 3 }],
		['timeline', {}, [item({ date: '2026-10-01', title: 'Past' }), item({ date: '2026-11-02', title: 'Later' }), item({ date: today, title: 'Today' }), item({ date: '', title: 'Undated' })], 'client',
			{ kind: 'timeline', next: { title: 'Today', date: today } }],
		['timeline with nothing ahead', {}, [item({ date: '2026-10-01', title: 'Past' })], 'client', { kind: 'timeline', next: null }],
		['questions for staff', {}, [item({ source: 'client', status: 'open' }), item({ status: 'open' }), item({ status: 'answered' })], 'admin', { kind: 'questions', waiting: 2 }],
		['questions for the client', {}, [item({ source: 'client', status: 'open' }), item({ status: 'open' }), item({ status: 'answered' })], 'client', { kind: 'questions', waiting: 1 }],
		['form', { questions: [{ key: 'a' }, { key: 'b' }, { key: 'c' }] }, [item({ answers: { a: 'yes', b: '   ' } })], 'client', { kind: 'form', missing: 2, total: 3 }],
		['files', {}, [item({ kind: 'folder', name: 'F' }, { createdAt: 9 }), item({ name: 'old.pdf' }, { createdAt: 1 }), item({ name: 'new.pdf' }, { createdAt: 5 })], 'client',
			{ kind: 'files', count: 2, latest: 'new.pdf' }],
		['files, none', {}, [item({ kind: 'folder', name: 'F' })], 'client', { kind: 'files', count: 0, latest: null }],
		['report', {}, [item({ period: '2026-09', status: 'published' }), item({ period: '2026-10', status: 'draft' }), item({ period: '2026-08', status: 'published' })], 'admin',
			{ kind: 'report', latest: '2026-09' }],
		['notes, as a count', {}, [item({ text: 'a' }), item({ text: 'b' })], 'client', { kind: 'count', count: 2 }]
	])('%s', (name, block, items, role, expected) => {
		const type = name.split(/[ ,]/)[0];
		expect(blockSummary({ key: 'x', type, ...block }, { block: { key: 'x', type, ...block }, items }, role, today)).toEqual(expected);
	});

	it('takes the kanban columns from the loaded block, else from the section view', () => {
		const items = [item({ column: 'doing' }), item({ column: 'done' })];
		expect(blockSummary({ key: 'k', type: 'kanban', columns }, { block: { key: 'k', type: 'kanban' }, items }, 'client', today)).toMatchObject({ doing: 1, done: 1 });
	});

	it('needs the viewer for waiting questions and missing answers only', () => {
		expect(summaryNeedsYou({ kind: 'questions', waiting: 1 })).toBe(true);
		expect(summaryNeedsYou({ kind: 'questions', waiting: 0 })).toBe(false);
		expect(summaryNeedsYou({ kind: 'form', missing: 2, total: 3 })).toBe(true);
		expect(summaryNeedsYou({ kind: 'count', count: 4 })).toBe(false);
	});

	it('shows hosts without www', () => {
		expect(hostOf('https://www.officina.example/a')).toBe('officina.example');
		expect(hostOf('not an address')).toBe('not an address');
		expect(hostOf('localhost:3000/app')).toBe('localhost:3000/app');
	});
});

describe('embedCheck against a local site', () => {
	let server: Server;
	let base = '';
	const seen: string[] = [];
	const pages: Record<string, { status?: number; headers?: Record<string, string>; headStatus?: number }> = {
		'/plain': {},
		'/xfo': { headers: { 'x-frame-options': 'ALLOWALL' } },
		'/self': { headers: { 'content-security-policy': "default-src 'self'; frame-ancestors 'self'" } },
		'/star': { headers: { 'content-security-policy': "default-src 'self'; FRAME-ANCESTORS https://a.example *" } },
		'/other-csp': { headers: { 'content-security-policy': "default-src 'self'" } },
		'/head405': { headStatus: 405 },
		'/missing': { status: 404 }
	};
	beforeAll(async () => {
		server = createServer((req, res) => {
			seen.push(`${req.method} ${req.url}`);
			const p = pages[req.url ?? ''] ?? { status: 404 };
			const status = req.method === 'HEAD' && p.headStatus ? p.headStatus : (p.status ?? 200);
			res.writeHead(status, p.headers ?? {});
			res.end(req.method === 'HEAD' ? undefined : '<p>site</p>');
		});
		await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
		base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
	});
	afterAll(() => new Promise<void>((r) => server.close(() => r())));

	const fetcher = async () => globalThis.fetch as unknown as HeadFetch;

	it.each([
		['/plain', true],
		['/xfo', false],
		['/self', false],
		['/star', true],
		['/other-csp', true],
		['/missing', false]
	])('%s is embeddable: %s', async (p, expected) => {
		expect(await makeEmbedCheck(fetcher)(base + p)).toBe(expected);
	});

	it('asks again with GET after a HEAD answered 405', async () => {
		seen.length = 0;
		expect(await makeEmbedCheck(fetcher)(base + '/head405')).toBe(true);
		expect(seen).toEqual(['HEAD /head405', 'GET /head405']);
	});

	it('shares one check per address and sends nothing for other schemes or an unreachable site', async () => {
		const check = makeEmbedCheck(fetcher);
		seen.length = 0;
		const [a, b] = await Promise.all([check(base + '/plain'), check(base + '/plain')]);
		expect([a, b]).toEqual([true, true]);
		expect(await check(base + '/plain')).toBe(true);
		expect(seen).toEqual(['HEAD /plain']);
		let asked = 0;
		const counting = makeEmbedCheck(async () => ((...args: Parameters<HeadFetch>) => (asked++, fetcher().then((f) => f(...args)))) as HeadFetch);
		expect(await counting('ftp://files.example/x')).toBe(false);
		expect(await counting('not an address')).toBe(false);
		expect(asked).toBe(0);
		const closed = `http://127.0.0.1:${(server.address() as { port: number }).port + 1}/`;
		expect(await makeEmbedCheck(fetcher)(closed)).toBe(false);
		expect(await makeEmbedCheck(async () => { throw new Error('refused by the grants'); })(base + '/plain')).toBe(false);
	});
});

describe('status tiles', () => {
	const summaries: BlockSummary[] = [
		{ kind: 'feedback', open: 1, done: 2 },
		{ kind: 'kanban', doing: 3, done: 1, total: 5 },
		{ kind: 'questions', waiting: 1 },
		{ kind: 'questions', waiting: 4 },
		{ kind: 'form', missing: 2, total: 3 },
		{ kind: 'files', count: 1, latest: 'a.pdf' },
		{ kind: 'count', count: 7 }
	];
	it.each(['it', 'en'] as const)('in %s, a figure is written once: the label beside it names what is counted', (locale) => {
		for (const staff of [false, true]) {
			for (const s of summaries) {
				const tile = summaryTile(s, { staff, texts: catalogues[locale].blocks.overview, formatDate: String, relativeTime: String, monthWords: String });
				expect(tile.figure, JSON.stringify(s)).toBeTypeOf('number');
				const shown = `${tile.figure} ${tile.label}`;
				expect(shown.split(/\s+/).filter((w) => w === String(tile.figure)), shown).toHaveLength(1);
			}
		}
	});
	it('reads one and many in words', () => {
		const tile = (s: BlockSummary, locale: 'it' | 'en') => summaryTile(s, { staff: false, texts: catalogues[locale].blocks.overview, formatDate: String, relativeTime: String, monthWords: String });
		expect(tile({ kind: 'questions', waiting: 1 }, 'en')).toMatchObject({ figure: 1, label: 'question for you' });
		expect(tile({ kind: 'questions', waiting: 3 }, 'it')).toMatchObject({ figure: 3, label: 'domande per te' });
		expect(tile({ kind: 'feedback', open: 2, done: 1 }, 'it')).toMatchObject({ figure: 2, label: 'note aperte', sub: '1 già gestita' });
	});
});
