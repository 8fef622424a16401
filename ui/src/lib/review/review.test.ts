import { describe, expect, it, vi } from 'vitest';
import { answerBox, elementClip, overlayNav, overlayPageNotes, pagePath, parkRef, recentRecords, applyAction, type ReviewNote } from './model';
import { ReviewBrowserSession, overlayConfigLine, type ReviewCommands, type ReviewTexts } from './session.svelte';

describe('pagePath', () => {
	it.each([
		['https://a.it/chi-siamo/', '/chi-siamo'],
		['https://a.it/chi-siamo///', '/chi-siamo'],
		['https://www.a.it/chi-siamo?x=1#top', '/chi-siamo'],
		['https://a.it', '/'],
		['https://a.it/', '/'],
		['/relative/path/', '/relative/path/'],
		['not a url', 'not a url'],
		['', ''],
		[undefined, ''],
		[null, '']
	])('%s → %s', (url, path) => expect(pagePath(url as string)).toBe(path));
});

describe('elementClip', () => {
	const viewport = { width: 1000, height: 800 };
	it('grows the box by 24 px, cuts it at the window and moves it into the page', () => {
		expect(elementClip({ x: 10, y: 100, width: 200, height: 50 }, viewport, { x: 0, y: 300 })).toEqual({ x: 0, y: 376, width: 234, height: 98 });
		expect(elementClip({ x: 900, y: 780, width: 300, height: 100 }, viewport, { x: 5, y: 0 })).toEqual({ x: 881, y: 756, width: 124, height: 44 });
	});
	it('rounds to whole pixels', () => {
		expect(elementClip({ x: 100.4, y: 100.6, width: 10.2, height: 10.2 }, viewport, { x: 0.5, y: 0.5 })).toEqual({ x: 77, y: 77, width: 58, height: 58 });
	});
	it('gives no clip when the grown box is under 2 px inside the window', () => {
		expect(elementClip({ x: 1030, y: 100, width: 10, height: 10 }, viewport, { x: 0, y: 0 })).toBeNull();
		expect(elementClip({ x: 100, y: -30, width: 10, height: 5 }, viewport, { x: 0, y: 0 })).toBeNull();
	});
});

describe('recentRecords', () => {
	const now = Date.parse('2026-12-16T10:00:00Z');
	const at = (secondsAgo: number) => new Date(now - secondsAgo * 1000).toISOString();
	it('keeps the records of the last two minutes, at most the last ten, in order', () => {
		const list = [{ at: at(130), text: 'old' }, ...Array.from({ length: 12 }, (_, i) => ({ at: at(60 - i), text: `e${i}` }))];
		const got = recentRecords(list, now);
		expect(got.map((r) => r.text)).toEqual(['e2', 'e3', 'e4', 'e5', 'e6', 'e7', 'e8', 'e9', 'e10', 'e11']);
	});
	it('drops a record of exactly two minutes ago and one without a time', () => {
		expect(recentRecords([{ at: at(120) }, { at: 'garbage' }, { at: at(119) }], now)).toEqual([{ at: at(119) }]);
	});
});

const note = (id: string, extra: Partial<ReviewNote> = {}): ReviewNote => ({
	id, note: `words ${id}`, type: 'design', severity: 'medium', status: 'open', url: 'https://site.test/', createdAt: 100,
	authorRole: 'client', replies: [], attachments: [], resolution: null, element: { selector: '#a', tag: 'div', text: 'x'.repeat(300) }, ...extra
});
const labels = { open: 'Aperta', resolved: 'Risolta', rejected: 'Non accolta', closed: 'Chiusa' };

describe('overlayPageNotes and overlayNav', () => {
	const notes = [
		note('1', { url: 'https://site.test/about/' }),
		note('2', { url: 'https://www.site.test/about?x=1', status: 'resolved', resolution: { at: 'x', text: 'done' }, authorRole: 'admin' }),
		note('3', { url: 'https://site.test/about', status: 'closed' }),
		note('tmp-1', { url: 'https://site.test/about', element: { kind: 'area', tag: 'area', rect: { x: 1, y: 2, width: 30, height: 40 } } }),
		note('4', { url: null }),
		note('5', { url: 'https://site.test/', createdAt: 50 }),
		note('6', { url: 'https://site.test/', createdAt: 10 })
	];
	it('gives the notes of one page, host, query and trailing slash aside, closed ones left out', () => {
		const page = overlayPageNotes(notes, 'https://other.host/about/', labels, (id) => (id === '1' ? { working: true, answer: null } : null));
		expect(page.map((n) => n.id)).toEqual(['1', '2', 'tmp-1']);
		expect(page[0]).toMatchObject({ stage: 'open', label: 'Aperta', selector: '#a', tag: 'div', kind: 'element', pending: false, team: false, claude: { working: true, answer: null }, device: 'desktop' });
		expect(page[0].text).toHaveLength(120);
		expect(page[1]).toMatchObject({ stage: 'published', label: 'Risolta', answer: 'done', team: true });
		expect(page[2]).toMatchObject({ kind: 'area', pending: true, selector: '', rect: { x: 1, y: 2, width: 30, height: 40 } });
	});
	it('steps through the open notes of the site by page, then by age', () => {
		expect(overlayNav(notes)).toEqual([
			{ id: '6', page: '/', device: 'desktop' },
			{ id: '5', page: '/', device: 'desktop' },
			{ id: '1', page: '/about', device: 'desktop' },
			{ id: '2', page: '/about', device: 'desktop' },
			{ id: 'tmp-1', page: '/about', device: 'desktop' }
		]);
	});
});

describe('applyAction', () => {
	it.each([
		['reply', 'open', false],
		['resolve', 'resolved', true],
		['reject', 'rejected', true],
		['reopen', 'open', false],
		['close', 'closed', false],
		['verify', 'closed', false]
	] as const)('%s gives %s', (action, status, resolution) => {
		const next = applyAction({ status: 'resolved', replies: [{ at: 'a', by: 'client', text: 'x' }] }, action, 'ok', true, 'T');
		expect(next.status).toBe(action === 'reply' ? 'resolved' : status);
		expect(next.resolution ?? null).toEqual(resolution ? { at: 'T', text: 'ok' } : null);
		expect(next.replies.at(-1)).toEqual({ at: 'T', by: 'tavlo', text: 'ok' });
	});
	it('adds no reply without text', () => {
		expect(applyAction({ status: 'open' }, 'close', '', false).replies).toBeUndefined();
	});
});

// ---- the session against a recorded command layer ----

const PNG = btoa('png-bytes');
const texts = (): ReviewTexts => ({ lang: 'en', ended: 'The review was closed.', slow: 'The page takes too long to load.', notSaved: 'Report not saved: ', stillSaving: 'The note is still being saved: try again in a moment.', labels });

function recorded() {
	const calls: { command: string; args: any }[] = [];
	const channels: { send: (m: unknown) => void; closed: boolean; id: number }[] = [];
	let failStart: string | null = null;
	const answers: Record<string, (args: any) => unknown> = {
		iterate_screenshot: () => PNG
	};
	const commands: ReviewCommands = {
		async invoke(command, args) {
			calls.push({ command, args });
			if (command === 'iterate_start' && failStart) throw new Error(failStart);
			return answers[command]?.(args) ?? null;
		},
		channel(onMessage) {
			const c = { send: onMessage, closed: false, id: channels.length + 1, close() { c.closed = true; }, toJSON() { return { ch: c.id }; } };
			channels.push(c);
			return c;
		}
	};
	const evals = () => calls.filter((c) => c.command === 'iterate_eval').map((c) => c.args);
	return { calls, channels, commands, answers, evals, failWith: (m: string | null) => (failStart = m) };
}

function backend() {
	let n = 0;
	return {
		create: vi.fn(async () => `it-${++n}`),
		attach: vi.fn(async () => {}),
		act: vi.fn(async () => {}),
		claude: vi.fn(async () => {}),
		claudeOf: vi.fn(() => ({ working: false, answer: 'try this' })),
		watch: vi.fn(() => () => {})
	};
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const bind = (payload: unknown, context = 7) => ({ method: 'Runtime.bindingCalled', params: { name: '__tavloReview', payload: typeof payload === 'string' ? payload : JSON.stringify(payload), executionContextId: context } });
const target = { companyId: '101', instance: 'sf-1', block: 'segnalazioni' };

async function opened(opts: { admin?: boolean; notes?: ReviewNote[]; now?: () => number } = {}) {
	const r = recorded();
	const b = backend();
	let list = opts.notes ?? [note('n1', { url: 'https://site.test/' })];
	const load = vi.fn(async () => list);
	const s = new ReviewBrowserSession(r.commands, texts, () => b, opts.now ?? (() => Date.now()));
	await s.start(target, { url: 'https://site.test/', load, colors: { color: '#123456', ink: '#fff' }, admin: opts.admin, backend: b });
	const send = (m: unknown) => r.channels.at(-1)!.send(m);
	return { s, r, b, load, send, setNotes: (l: ReviewNote[]) => (list = l) };
}

describe('ReviewBrowserSession', () => {
	it('starts with the configuration line before the overlay and opens', async () => {
		const { s, r } = await opened({ admin: true });
		const start = r.calls.find((c) => c.command === 'iterate_start')!;
		expect(start.args.site).toBe('101');
		expect(start.args.url).toBe('https://site.test/');
		expect(start.args.overlay.startsWith(overlayConfigLine('en', { color: '#123456', ink: '#fff' }, true))).toBe(true);
		expect(start.args.overlay).toContain('__tavloReview');
		expect(JSON.stringify(start.args.events)).toBe('{"ch":1}');
		expect(s.status).toBe('open');
		expect(s.target).toEqual(target);
	});

	it('a failed start leaves it closed with the message', async () => {
		const r = recorded();
		r.failWith('no browser');
		const s = new ReviewBrowserSession(r.commands, texts, () => backend());
		await expect(s.start(target, { url: 'https://x.test/', load: async () => [], colors: { color: '#000', ink: '#fff' } })).rejects.toThrow('no browser');
		expect(s.status).toBe('closed');
		expect(s.error).toBe('no browser');
	});

	it('sends the page notes after ready, in the context that announced it', async () => {
		const { r, send } = await opened();
		send(bind({ kind: 'ready', url: 'https://site.test/', title: 'Home' }, 9));
		await flush();
		const e = r.evals().at(-1)!;
		expect(e.context).toBe(9);
		const body = JSON.parse(e.expression.replace(/^__tavlo\.notes\(/, '').replace(/\)$/, ''));
		expect(body.page.map((n: any) => n.id)).toEqual(['n1']);
		expect(body.nav).toEqual([{ id: 'n1', page: '/', device: 'desktop' }]);
	});

	it('ignores payloads that are not JSON and ids that are not safe integers', async () => {
		const { r, send } = await opened();
		send(bind('{not json', 3));
		send(bind({ kind: 'go', id: '1); alert(1); (', note: 'n1' }, 4));
		send(bind({ kind: 'go', id: 1.5, note: 'n1' }, 4));
		send(bind({ kind: 'go', id: 2 ** 60, note: 'n1' }, 4));
		await flush();
		expect(r.evals()).toEqual([]);
		send(bind({ kind: 'go', id: 12, note: 'nope' }, 4));
		await flush();
		expect(r.evals()).toEqual([{ expression: '__tavlo.answer(12, true, true)', context: 4 }]);
	});

	it('keeps 50 console and network records, ignores its own console and carries the recent ones into a note', async () => {
		let clock = Date.parse('2026-12-16T10:00:00Z');
		const { r, b, send } = await opened({ now: () => clock });
		send(bind({ kind: 'ready', url: 'https://site.test/', title: '' }, 5));
		send({ method: 'Runtime.consoleAPICalled', params: { executionContextId: 5, args: [{ value: 'from the overlay' }] } });
		send({ method: 'Network.failed', params: { url: 'https://site.test/old.js', status: 404, error: '' } });
		clock += 130_000;
		for (let i = 0; i < 52; i++) send({ method: 'Runtime.consoleAPICalled', params: { executionContextId: 1, args: [{ value: 'e' }, { description: String(i) }, {}] } });
		send({ method: 'Runtime.exceptionThrown', params: { exceptionDetails: { exception: { description: 'x'.repeat(3000) } } } });
		send({ method: 'Network.failed', params: { url: 'https://site.test/a.css', status: 'n/a', error: 'net::ERR' } });
		send(bind({ kind: 'save', id: 3, note: 'words', type: 'design', severity: 'high', url: 'https://site.test/', title: 'T', window: {}, element: { tag: 'h1' }, capture: null }, 5));
		await flush();
		const fields = (b.create.mock.calls[0] as any[])[0];
		expect(fields.consoleErrors).toHaveLength(10);
		expect(fields.consoleErrors.at(-2).text).toBe('e 51 ');
		expect(fields.consoleErrors.at(-1)).toMatchObject({ kind: 'exception' });
		expect(fields.consoleErrors.at(-1).text).toHaveLength(2000);
		expect(fields.failedRequests).toEqual([{ at: new Date(clock).toISOString(), url: 'https://site.test/a.css', status: 0, error: 'net::ERR' }]);
		expect(fields.consoleErrors.some((c: any) => c.text === 'from the overlay')).toBe(false);
		expect(r.evals().find((e) => e.expression.startsWith('__tavlo.answer(3, true'))!.expression).toBe('__tavlo.answer(3, true, {"id":"tmp-1"})');
	});

	it('captures the window and the element, keeps five captures, and attaches what a save names', async () => {
		const { r, b, send } = await opened();
		const shot = (id: number, rect: unknown) => send(bind({ kind: 'capture', id, rect, viewport: { width: 1000, height: 800 }, scroll: { x: 0, y: 100 } }, 5));
		shot(1, { x: 10, y: 10, width: 100, height: 40 });
		await flush();
		const clips = r.calls.filter((c) => c.command === 'iterate_screenshot').map((c) => c.args.clip);
		expect(clips).toEqual([null, { x: 0, y: 100, width: 134, height: 74 }]);
		for (let i = 2; i <= 6; i++) shot(i, i === 6 ? { x: 2000, y: 10, width: 5, height: 5 } : null);
		await flush();
		expect(r.calls.filter((c) => c.command === 'iterate_screenshot')).toHaveLength(7); // the off-window element takes no second shot
		send(bind({ kind: 'save', id: 10, note: 'a', capture: 'capture-1' }, 5));
		send(bind({ kind: 'save', id: 11, note: 'b', capture: 'capture-2' }, 5));
		await flush();
		await flush();
		expect(b.attach.mock.calls.map((c: any[]) => [c[0], c[1], new TextDecoder().decode(c[2])])).toEqual([['it-2', 'window', 'png-bytes']]);
	});

	it('a failed creation takes the note off the page again and says why', async () => {
		const { r, b, s, send } = await opened();
		b.create.mockRejectedValueOnce(new Error('server down'));
		send(bind({ kind: 'ready', url: 'https://site.test/' }, 5));
		send(bind({ kind: 'save', id: 2, note: 'x', url: 'https://site.test/', capture: null }, 5));
		await flush();
		await flush();
		expect(s.notes.map((n) => n.id)).toEqual(['n1']);
		expect(r.evals().map((e) => e.expression)).toContain('__tavlo.say("Report not saved: server down")');
	});

	it('answers act after the backend and refresh, and failures with their message', async () => {
		const { r, b, load, send } = await opened();
		send(bind({ kind: 'act', id: 4, note: 'n1', act: 'reply', text: 'ok' }, 5));
		await flush();
		expect(b.act).toHaveBeenCalledWith('n1', 'reply', 'ok');
		expect(load).toHaveBeenCalledTimes(2);
		b.act.mockRejectedValueOnce(new Error('nope'));
		send(bind({ kind: 'act', id: 5, note: 'n1', act: 'close' }, 5));
		await flush();
		expect(r.evals().map((e) => e.expression)).toEqual(expect.arrayContaining(['__tavlo.answer(4, true, null)', '__tavlo.answer(5, false, "nope")']));
	});

	it('claude: only in admin mode, only for a saved note; a pending note says so', async () => {
		const { r, b, send } = await opened({ admin: true });
		send(bind({ kind: 'save', id: 1, note: 'new', url: 'https://site.test/', capture: null }, 5));
		send(bind({ kind: 'claude', id: 2, note: 'tmp-1', steer: 'fast' }, 5));
		send(bind({ kind: 'claude', id: 3, note: 'n1', steer: 'fast' }, 5));
		send(bind({ kind: 'claude', id: 4, note: 'missing' }, 5));
		await flush();
		const ex = r.evals().map((e) => e.expression);
		expect(ex).toContain('__tavlo.answer(2, false, "The note is still being saved: try again in a moment.")');
		expect(ex).toContain('__tavlo.answer(3, true, true)');
		expect(ex).toContain('__tavlo.answer(4, false, "The review was closed.")');
		expect((b.claude.mock.calls[0] as any[])[1]).toBe('fast');
		const client = await opened({ admin: false });
		client.send(bind({ kind: 'claude', id: 9, note: 'n1' }, 5));
		await flush();
		expect(client.r.evals().map((e) => e.expression)).toContain('__tavlo.answer(9, false, "The review was closed.")');
	});

	it('shows a note on the page open now without navigating, and navigates for another page', async () => {
		const { s, r, send } = await opened({ notes: [note('n1', { url: 'https://site.test/' }), note('n2', { url: 'https://site.test/about' })] });
		send(bind({ kind: 'ready', url: 'https://site.test/' }, 5));
		await s.show(s.notes[0]);
		expect(r.calls.some((c) => c.command === 'iterate_navigate')).toBe(false);
		expect(r.evals().at(-1)).toEqual({ expression: '__tavlo.focus("n1")', context: 5 });
		const shown = s.show(s.notes[1]);
		await flush();
		expect(r.calls.filter((c) => c.command === 'iterate_navigate').map((c) => c.args.url)).toEqual(['https://site.test/about']);
		send({ method: 'Page.frameNavigated', params: { frame: { url: 'https://site.test/about' } } });
		send(bind({ kind: 'ready', url: 'https://site.test/about' }, 6));
		await shown;
		expect(r.evals().at(-1)).toEqual({ expression: '__tavlo.focus("n2")', context: 6 });
	});

	it('a page that does not announce itself in 30 s fails the show with slow', async () => {
		vi.useFakeTimers();
		try {
			const { s, send } = await opened({ notes: [note('n2', { url: 'https://site.test/about' })] });
			send(bind({ kind: 'ready', url: 'https://site.test/' }, 5));
			const shown = s.show(s.notes[0]);
			const failed = expect(shown).rejects.toThrow('The page takes too long to load.');
			await vi.advanceTimersByTimeAsync(30_000);
			await failed;
		} finally {
			vi.useRealTimers();
		}
	});

	it('ends once on the end notice, stops with its own channel, and ignores the notices of a replaced start', async () => {
		const { s, r, send } = await opened();
		const first = r.channels[0];
		await s.start(target, { url: 'https://site.test/', load: async () => [], colors: { color: '#000', ink: '#fff' }, backend: backend() });
		first.send({ method: 'closed' });
		await flush();
		expect(s.status).toBe('open');
		expect(first.closed).toBe(true);
		send({ method: 'closed' });
		send({ method: 'Target.detachedFromTarget', params: {} });
		await flush();
		expect(s.status).toBe('closed');
		expect(r.calls.filter((c) => c.command === 'iterate_stop').map((c) => c.args)).toEqual([{ events: expect.objectContaining({ id: 2 }) }]);
		send(bind({ kind: 'act', id: 1, note: 'n1', act: 'close' }, 5));
		await flush();
		expect(r.evals()).toEqual([]);
	});
});

describe("the staff's box of Claude's answer and the park control's reference", () => {
	const answer = { outcome: 'fixed' as const, cause: '  font-size fixed in px ', confidence: 'medium' as const, message: 'Fatto.', changes: ['src/a.css', 'src/b.css'] };
	it.each([
		[{ status: 'open', authorRole: 'admin' }, 'teamAnswer', 'markResolved'],
		[{ status: 'open', authorRole: 'client' }, 'proposal', 'useAnswer'],
		[{ status: 'resolved', authorRole: 'admin' }, 'teamAnswer', null],
		[{ status: 'rejected', authorRole: 'client' }, 'proposal', null]
	] as const)('%o: heading %s, offers %s', (note, heading, offer) => {
		expect(answerBox(note, answer)).toMatchObject({ heading, offer });
	});
	it('shows the cause trimmed, the changes on one line and one per line as the title, ok only for "fixed"', () => {
		const box = answerBox({ status: 'open', authorRole: 'client' }, answer);
		expect(box).toMatchObject({ tone: 'ok', cause: 'font-size fixed in px', changes: 'src/a.css · src/b.css', changesTitle: 'src/a.css\nsrc/b.css' });
		expect(answerBox({ status: 'open', authorRole: 'client' }, { ...answer, outcome: 'question', cause: ' ', changes: [] })).toMatchObject({ tone: 'idle', cause: '', changes: '' });
	});
	it('parks only a client note, as "item:" and its id', () => {
		expect(parkRef({ id: 'n7', authorRole: 'client' })).toBe('item:n7');
		expect(parkRef({ id: 'n8', authorRole: 'admin' })).toBeNull();
	});
});
