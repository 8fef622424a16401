import { describe, it, expect, vi } from 'vitest';
import { catalogues } from '$lib/i18n/catalogues';
import { parseChapters, readTimestamp, formatTime, chapterEntry, currentChapter, nextChapter, previousChapter, nextSpeed, WatchCounter } from './chapters';
import { TutorialsStore, type TutorialsPort } from './store.svelte';
import { ControlsVisibility, Fullscreen, bubbleAt, bufferedShare, seekTime, volumeSettable } from './player.svelte';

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

describe('names that hold what the player shows', () => {
	it.each([
		['it', 'I documenti', 64, { before: 'I documenti, a ', time: '1:04', after: '' }],
		['en', 'The documents', 64, { before: 'The documents, at ', time: '1:04', after: '' }],
		['en', 'Step 1:04', 64, { before: 'Step 1:04, at ', time: '1:04', after: '' }],
	] as const)('a chapter entry in %s shows its name with the time set apart', (locale, title, t, parts) => {
		const name = catalogues[locale].tutorials.chapterAt(title, formatTime(t));
		const entry = chapterEntry(name, formatTime(t));
		expect(entry).toEqual(parts);
		expect(entry.before + entry.time + entry.after).toBe(name);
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

describe('player controls and bars', () => {
	function fakeTimers() {
		let now = 0;
		let next = 0;
		const due = new Map<number, { at: number; fn: () => void }>();
		return {
			timers: { set: (fn: () => void, ms: number) => (due.set(++next, { at: now + ms, fn }), next), clear: (h: unknown) => void due.delete(h as number) },
			advance(ms: number) {
				now += ms;
				for (const [h, d] of [...due]) if (d.at <= now) (due.delete(h), d.fn());
			}
		};
	}

	it('show while paused, for 2,500 ms after activity while playing, and 600 ms after the pointer leaves', () => {
		const clock = fakeTimers();
		const c = new ControlsVisibility(clock.timers);
		expect(c.visible).toBe(true);
		c.paused = false;
		c.activity();
		clock.advance(2499);
		expect(c.visible).toBe(true);
		clock.advance(1);
		expect(c.visible).toBe(false);
		c.activity();
		c.leave();
		clock.advance(599);
		expect(c.visible).toBe(true);
		clock.advance(1);
		expect(c.visible).toBe(false);
		// paused: visible, and leaving changes nothing
		c.paused = true;
		c.leave();
		clock.advance(5000);
		expect(c.visible).toBe(true);
		// playing with the focus on a control other than play/pause: they stay
		c.paused = false;
		c.focusHolds = true;
		clock.advance(5000);
		expect(c.visible).toBe(true);
	});

	it('the seek bar snaps to a chapter tick within 6 px and keeps its bubble 4.5 rem from the ends', () => {
		const chapters = [{ t: 0, title: 'a' }, { t: 4, title: 'b' }, { t: 8, title: 'c' }];
		// a bar of 300 px for 12 s: the tick of 4 s stands at 100 px
		expect(seekTime(105, 300, 12, chapters)).toBe(4);
		expect(seekTime(94, 300, 12, chapters)).toBe(4);
		expect(seekTime(107, 300, 12, chapters)).toBeCloseTo(4.28, 2);
		expect(seekTime(-20, 300, 12, chapters)).toBe(0);
		expect(seekTime(400, 300, 12, chapters)).toBe(12);
		expect(bubbleAt(10, 300, 72)).toBe(72);
		expect(bubbleAt(290, 300, 72)).toBe(228);
		expect(bubbleAt(150, 300, 72)).toBe(150);
	});

	it('the buffered fill is the end of the last buffered range over the duration; the volume slider only where the volume can be set', () => {
		expect(bufferedShare({ length: 2, end: (i: number) => [3, 6][i] }, 12)).toBe(0.5);
		expect(bufferedShare({ length: 0, end: () => 0 }, 12)).toBe(0);
		expect(volumeSettable(() => ({ volume: 1 }))).toBe(true);
		// a platform whose media volume is fixed reads 1 back
		expect(volumeSettable(() => ({ get volume() { return 1; }, set volume(_v: number) {} }))).toBe(false);
	});

	it('full screen: the web view’s own, else the shell window’s; a resize out of it ends it', async () => {
		const calls: string[] = [];
		let nativeAllowed = false;
		let windowFull = false;
		const f = new Fullscreen({
			requestNative: async () => { calls.push('native'); if (!nativeAllowed) throw new Error('not allowed'); },
			exitNative: async () => void calls.push('exit'),
			setWindow: async (on) => { calls.push(`window ${on}`); windowFull = on; },
			windowIsFull: async () => windowFull
		});
		expect(await f.toggle()).toBe('window');
		expect(calls).toEqual(['native', 'window true']);
		windowFull = false; // the user left it through the window manager
		await f.resized();
		expect(f.state).toBe('none');
		expect(await f.toggle()).toBe('window');
		expect(await f.toggle()).toBe('none');
		expect(calls.at(-1)).toBe('window false');
		nativeAllowed = true;
		await f.toggle();
		f.native(true);
		expect(f.state).toBe('native');
		await f.leave();
		expect(calls.at(-1)).toBe('exit');
		f.native(false);
		expect(f.state).toBe('none');
	});
});
