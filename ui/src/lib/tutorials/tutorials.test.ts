import { describe, it, expect, vi } from 'vitest';
import { parseChapters, readTimestamp, formatTime, currentChapter, nextChapter, previousChapter, nextSpeed, WatchCounter } from './chapters';
import { TutorialsStore, type TutorialsPort } from './store.svelte';

describe('chapters and times', () => {
	it('reads WebVTT chapters: titles across lines, blocks without a title skipped, hours and fractions', () => {
		const vtt = 'WEBVTT\r\n\r\nintro\r\n00:00.000 --> 00:04.000\r\nBenvenuto\r\n\r\n00:04.000 --> 00:08.000\r\n  I documenti \r\n e le cartelle\n\n00:08.000 --> 00:09.000\n\n01:02.500 --> 01:10.000\nFine\n\n1:00:00 --> 1:00:05\nUn\'ora dopo\n';
		expect(parseChapters(vtt)).toEqual([
			{ t: 0, title: 'Benvenuto' },
			{ t: 4, title: 'I documenti e le cartelle' },
			{ t: 62.5, title: 'Fine' },
			{ t: 3600, title: "Un'ora dopo" },
		]);
		expect(readTimestamp(' 01:02.500 ')).toBe(62.5);
		expect(parseChapters('WEBVTT\n\nNOTE nothing here')).toEqual([]);
	});

	it.each([
		[0, '0:00'], [9.99, '0:09'], [62.5, '1:02'], [600, '10:00'], [-3, '0:00'], [Number.NaN, '0:00'], [Infinity, '0:00'],
	])('writes %s s as %s', (s, text) => expect(formatTime(s)).toBe(text));

	it('finds the current, next and previous chapter around a position', () => {
		const ch = [{ t: 0, title: 'a' }, { t: 4, title: 'b' }, { t: 8, title: 'c' }];
		expect(currentChapter(ch, 3.96)?.title).toBe('b');
		expect(currentChapter(ch, 3.9)?.title).toBe('a');
		expect(currentChapter([{ t: 2, title: 'only' }], 1)).toBeNull();
		expect(nextChapter(ch, 3.4)?.title).toBe('b');
		expect(nextChapter(ch, 3.6)?.title).toBe('c');
		expect(nextChapter(ch, 8)).toBeNull();
		expect(previousChapter(ch, 5)?.title).toBe('a');
		expect(previousChapter(ch, 5.6)?.title).toBe('b');
		expect(previousChapter(ch, 1)?.title).toBe('a');
	});

	it('cycles the speed 1 → 1.25 → 1.5 → 1, any other speed going to 1', () => {
		expect([1, 1.25, 1.5, 2, 0.5].map(nextSpeed)).toEqual([1.25, 1.5, 1, 1, 1]);
	});
});

describe('watched mark', () => {
	const play = (c: WatchCounter, from: number, to: number, step: number, speed = 1, duration = 100) => {
		let marks = 0;
		for (let t = from + step; t <= to + 1e-9; t += step) if (c.update(t, true, speed, duration)) marks++;
		return marks;
	};

	it('seeking to the end does not count; playing 90 % does, once', () => {
		const c = new WatchCounter();
		c.seek();
		expect(c.update(99.9, true, 1, 100)).toBe(false);
		expect(c.played).toBe(0);
		const c2 = new WatchCounter();
		expect(play(c2, 0, 89.5, 0.25)).toBe(0);
		expect(play(c2, 89.5, 100, 0.25)).toBe(1);
	});

	it('at 1.5× the steps are longer and still count; jumps and paused steps do not', () => {
		const c = new WatchCounter();
		expect(play(c, 0, 90.5, 0.375 * 2, 1.5)).toBe(1);
		const d = new WatchCounter();
		expect(d.update(2, true, 1, 100)).toBe(false);
		expect(d.played).toBe(0);
		d.update(2.2, false, 1, 100);
		expect(d.played).toBe(0);
	});
});

function port(files: Record<string, unknown>, over: Partial<TutorialsPort> = {}) {
	const marks: [string, string][] = [];
	const fetched: string[] = [];
	let clock = 0;
	const p: TutorialsPort & { marks: typeof marks; fetched: string[]; tick(ms: number): void } = {
		marks, fetched,
		tick: (ms) => void (clock += ms),
		list: async () => ({ base: 'https://media.test/t/', seen: { watched1: 'watched' } }),
		mark: async (m, s) => void marks.push([m, s]),
		fetch: async (url) => {
			fetched.push(url);
			return url in files ? new Response(JSON.stringify(files[url])) : new Response('no', { status: 404 });
		},
		locale: () => 'en',
		now: () => clock,
		...over,
	};
	return p;
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('tutorials store', () => {
	it('an English user with only an Italian video gets the Italian one; a reply without mp4 or poster is passed over', async () => {
		const p = port({
			'https://media.test/t/progetto/en/latest.json': { poster: 'p.png' },
			'https://media.test/t/progetto/it/latest.json': { mp4: 'v.webm', poster: 'p.png', title: 'Progetto' },
		});
		const s = new TutorialsStore(p);
		expect(s.of('progetto')).toBeNull();
		await vi.waitFor(() => expect(s.of('progetto')).not.toBeNull());
		expect(s.of('progetto')).toMatchObject({ mp4: 'v.webm', dir: 'https://media.test/t/progetto/it' });
		expect(p.fetched).toEqual(['https://media.test/t/progetto/en/latest.json', 'https://media.test/t/progetto/it/latest.json']);
	});

	it('no video in either language is null for the run; a module id that is a path step is never fetched', async () => {
		const p = port({});
		const s = new TutorialsStore(p);
		s.of('nessuno');
		s.of('..');
		await settle();
		await settle();
		expect(s.manifests['nessuno:en']).toBeNull();
		s.of('nessuno');
		expect(p.fetched.filter((u) => u.includes('nessuno'))).toHaveLength(2);
		expect(p.fetched.some((u) => u.includes('/../') || u.includes('/%2E'))).toBe(false);
	});

	it('a watched tutorial is never set back to dismissed and sends nothing; new ones are marked', async () => {
		const s = new TutorialsStore(port({}));
		await s.load();
		s.mark('watched1', 'dismissed');
		expect(s.seen.watched1).toBe('watched');
		s.mark('progetto', 'dismissed');
		s.mark('progetto', 'watched');
		s.mark('progetto', 'dismissed');
		expect(s.seen.progetto).toBe('watched');
		expect(s.isNew('progetto')).toBe(false);
		expect(s.isNew('other')).toBe(true);
	});

	it('reads the list once; after a failure it asks again only 30 s later', async () => {
		let calls = 0;
		const p = port({}, { list: async () => { calls++; if (calls === 1) throw new Error('down'); return { base: null, seen: {} }; } });
		const s = new TutorialsStore(p);
		expect(await s.load()).toBe(false);
		p.tick(29_999);
		expect(await s.load()).toBe(false);
		expect(calls).toBe(1);
		p.tick(1);
		expect(await Promise.all([s.load(), s.load()])).toEqual([true, true]);
		expect(await s.load()).toBe(true);
		expect(calls).toBe(2);
	});
});
