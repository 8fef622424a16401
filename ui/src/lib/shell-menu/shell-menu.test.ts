import { describe, it, expect, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { LiveKeysState, keyDate, type LiveKeysApi } from './live-keys.svelte';
import { AboutUpdate } from './about.svelte';
import { CHANGELOG, MINOR_FIXES_ITEM, visibleReleases, noteText } from './changelog';
import { DismissedCard } from './cards.svelte';
import { connectorAddress } from './config';
import { menuInitials } from './initials';
import { phoneAppUrl, qrSvg } from '../../../scripts/make-qr.mjs';

const keysApi = (over: Partial<LiveKeysApi> = {}): LiveKeysApi & { revoked: string[] } => {
	const revoked: string[] = [];
	return {
		revoked,
		liveKeys: async () => [
			{ id: 'a', label: 'A', createdAt: '2026-11-20T09:00:00Z', lastUsedAt: null },
			{ id: 'b', label: 'B', createdAt: '2026-11-21T09:00:00Z', lastUsedAt: '2026-12-01T10:00:00Z' },
		],
		createLiveKey: async (label) => ({ id: 'n', label, createdAt: '2026-12-16T09:00:00Z', lastUsedAt: null, key: 'secret-1' }),
		revokeLiveKey: async (id) => void revoked.push(id),
		...over,
	};
};

describe('live keys', () => {
	it('revokes only on a second click on the same row; a click on another row moves the arming', async () => {
		const api = keysApi();
		const s = new LiveKeysState(api);
		await s.open();
		expect(await s.revoke('a')).toBe('armed');
		expect(await s.revoke('b')).toBe('armed');
		expect(s.armed).toBe('b');
		expect(api.revoked).toEqual([]);
		expect(await s.revoke('b')).toBe('revoked');
		expect(api.revoked).toEqual(['b']);
		expect(s.keys!.map((k) => k.id)).toEqual(['a']);
		expect(s.armed).toBeNull();
	});

	it('a refused revoke keeps the key and disarms the row', async () => {
		const s = new LiveKeysState(keysApi({ revokeLiveKey: async () => { throw new Error('no'); } }));
		await s.open();
		await s.revoke('a');
		await expect(s.revoke('a')).rejects.toThrow('no');
		expect(s.keys!.map((k) => k.id)).toEqual(['a', 'b']);
		expect(s.armed).toBeNull();
	});

	it('shows a new secret once, on top of the list, and forgets it when the dialog closes and reopens', async () => {
		const create = vi.fn(async (label: string) => ({ id: 'n', label, createdAt: 'x', lastUsedAt: null, key: 'secret-1' }));
		const s = new LiveKeysState(keysApi({ createLiveKey: create }));
		await s.open();
		await s.create('   ');
		expect(create).toHaveBeenCalledWith('');
		expect(s.newKey).toBe('secret-1');
		expect(s.keys![0]).toEqual({ id: 'n', label: '', createdAt: 'x', lastUsedAt: null });
		s.close();
		expect(s.newKey).toBeNull();
		await s.open();
		expect(s.newKey).toBeNull();
	});

	it('a list that fails to load shows its message; an answer to an earlier opening is dropped', async () => {
		let answer: (v: never[]) => void = () => {};
		let first = true;
		const s = new LiveKeysState(keysApi({
			liveKeys: () => (first ? ((first = false), new Promise((r) => (answer = r))) : Promise.reject(new Error('down'))),
		}));
		const slow = s.open();
		await s.open();
		answer([]);
		await slow;
		expect(s.error).toBe('down');
		expect(s.keys).toBeNull();
	});

	it('writes dates with the month in full, in Rome', () => {
		expect(keyDate('2026-11-20T23:30:00Z', 'it')).toBe('21 novembre 2026');
		expect(keyDate('2026-11-20T09:00:00Z', 'en')).toBe('20 November 2026');
	});
});

describe('about: update states', () => {
	const found = (events: { event: 'Started' | 'Progress' | 'Finished'; data?: object }[], fail?: Error) => ({
		version: '0.0.54',
		downloadAndInstall: async (on: (e: any) => void) => {
			for (const e of events) on(e);
			if (fail) throw fail;
		},
	});

	it('check → available → install with progress → restart', async () => {
		const relaunch = vi.fn(async () => {});
		const seen: (number | null)[] = [];
		let u: AboutUpdate;
		const upd = found([{ event: 'Started', data: { contentLength: 400 } }, { event: 'Progress', data: { chunkLength: 100 } }, { event: 'Progress', data: { chunkLength: 233 } }]);
		const wrapped = { ...upd, downloadAndInstall: (on: (e: any) => void) => upd.downloadAndInstall((e) => { on(e); seen.push(u.percent); }) };
		u = new AboutUpdate({ check: async () => wrapped, relaunch });
		await u.check();
		expect(u.state).toBe('available');
		await u.install();
		expect(seen).toEqual([0, 25, 83]);
		expect(relaunch).toHaveBeenCalledOnce();
	});

	it('no update is the latest; failures show their message and allow another check', async () => {
		let fail = true;
		const u = new AboutUpdate({ check: async () => { if (fail) throw new Error('offline'); return null; }, relaunch: async () => {} });
		await u.check();
		expect([u.state, u.error]).toEqual(['failed', 'offline']);
		fail = false;
		await u.check();
		expect([u.state, u.error]).toEqual(['latest', '']);
	});

	it('an unknown length installs without a progress bar; a failed install does not restart', async () => {
		const relaunch = vi.fn(async () => {});
		const percents: (number | null)[] = [];
		let u: AboutUpdate;
		const upd = found([{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 10 } }], new Error('bad signature'));
		const wrapped = { ...upd, downloadAndInstall: (on: (e: any) => void) => upd.downloadAndInstall((e) => { on(e); percents.push(u.percent); }) };
		u = new AboutUpdate({ check: async () => wrapped, relaunch });
		await u.check();
		await u.install();
		expect(percents).toEqual([null, null]);
		expect([u.state, u.error]).toEqual(['failed', 'bad signature']);
		expect(relaunch).not.toHaveBeenCalled();
	});
});

describe('release notes', () => {
	it('run from 0.0.53 down to 0.0.1, newest first', () => {
		expect(CHANGELOG.length).toBe(53);
		expect(CHANGELOG[0].version).toBe('0.0.53');
		expect(CHANGELOG.at(-1)!.version).toBe('0.0.1');
		const dates = CHANGELOG.map((r) => r.date);
		expect([...dates].sort().reverse()).toEqual(dates);
	});

	it('a client never sees a team-only note; a version of team-only notes shows the minor-fixes line', () => {
		const list = [
			{ version: '2.0.0', date: '2026-11-02', items: [{ it: 'a', admin: true }] },
			{ version: '1.0.0', date: '2026-11-01', items: [{ it: 'b' }, { it: 'c', admin: true }] },
		];
		expect(visibleReleases(list, false).map((r) => r.items)).toEqual([[MINOR_FIXES_ITEM], [{ it: 'b' }]]);
		expect(visibleReleases(list, true)).toEqual(list);
		for (const r of visibleReleases(CHANGELOG, false)) for (const i of r.items) expect(i.admin).toBeFalsy();
	});

	it('carry every note: 138 in all, 39 of them for the team only, each in both languages', () => {
		const items = CHANGELOG.flatMap((r) => r.items);
		expect(items).toHaveLength(138);
		expect(items.filter((i) => i.admin)).toHaveLength(39);
		for (const i of items) expect(i.it.trim() && i.en?.trim(), JSON.stringify(i)).toBeTruthy();
		for (const i of items) expect(`${i.it} ${i.en}`, 'the menu writes “email”').not.toMatch(/e-mail/i);
		for (const i of items) expect(i.en, 'English quotes').not.toMatch(/[«»]/);
		expect(new Set(CHANGELOG.map((r) => r.version)).size).toBe(53);
		expect(CHANGELOG.at(-1)!.date).toBe('2026-10-28');
		expect(CHANGELOG[0].date).toBe('2026-11-25');
	});

	it('a note without English reads in Italian', () => {
		expect(noteText({ it: 'ciao' }, 'en')).toBe('ciao');
		expect(noteText({ it: 'ciao', en: 'hello' }, 'en')).toBe('hello');
	});
});

describe('account menu', () => {
	it.each([
		['Anna Maria Rossi', 'AM'],
		['giulia', 'G'],
		['giulia.rossi@example.com', 'GR'],
		['  Luca   Bianchi ', 'LB'],
		['élodie martin', 'ÉM'],
		['', '']
	])('initials of %j are %j', (name, expected) => expect(menuInitials(name)).toBe(expected));
});

describe('home cards and addresses', () => {
	it('a dismissed card stays dismissed; refused storage hides it for this run only', () => {
		const store = new Map<string, string>();
		const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) } as Storage;
		const a = new DismissedCard('k', () => storage);
		expect(a.hidden).toBe(false);
		a.hide();
		expect(new DismissedCard('k', () => storage).hidden).toBe(true);
		const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } } as unknown as Storage;
		const b = new DismissedCard('k', () => refusing);
		b.hide();
		expect(b.hidden).toBe(true);
		expect(new DismissedCard('k', () => refusing).hidden).toBe(false);
	});

	it('the connector lives on the API origin, outside /app', () => {
		expect(connectorAddress('https://api.tavlo.studio/app/')).toBe('https://api.tavlo.studio/client-mcp');
		expect(connectorAddress('http://127.0.0.1:8787')).toBe('http://127.0.0.1:8787/client-mcp');
	});

	it('the QR code takes the phone-app address of the build settings, or the one handed down', () => {
		const settings = 'set(TAVLO_PHONE_APP_URL "https://tavlo.studio/app" CACHE STRING\n  "x")';
		expect(phoneAppUrl(settings, {})).toBe('https://tavlo.studio/app');
		expect(phoneAppUrl(settings, { TAVLO_PHONE_APP_URL: 'https://x.test/a' })).toBe('https://x.test/a');
		expect(() => phoneAppUrl('', {})).toThrow();
		const svg: string = qrSvg('https://tavlo.studio/app');
		const [, size] = /viewBox="0 0 (\d+) \1"/.exec(svg)!;
		// version 2 at level M holds this address: 25 modules and 4 of quiet zone on each side
		expect(Number(size)).toBe(33);
		// the top-left finder's first row: seven dark modules from (4,4)
		for (let x = 4; x < 11; x++) expect(svg).toContain(`M${x} 4h1v1h-1z`);
	});
});

describe('store badges', () => {
	const stores = new URL('../../../../static/stores/', import.meta.url);
	it.each([
		['appstore', 'it', ['Scarica su', 'App Store']],
		['appstore', 'en', ['Download on the', 'App Store']],
		['play', 'it', ['DISPONIBILE SU', 'Google Play']],
		['play', 'en', ['GET IT ON', 'Google Play']]
	])('the %s badge in %s is the store’s wording on a black badge, drawn large enough to stay sharp', (store, lang, words) => {
		const png = readFileSync(new URL(`${store}-${lang}.png`, stores));
		expect(png.subarray(1, 4).toString()).toBe('PNG');
		const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
		// shown 2.5 rem (40 px) high: four times that, in the badge's own proportions
		expect(height).toBeGreaterThanOrEqual(160);
		expect(width / height).toBeGreaterThan(2.8);
		expect(width / height).toBeLessThan(3.6);
		expect(png.length, 'a drawing, not a placeholder').toBeGreaterThan(5000);
		const svg = readFileSync(new URL(`${store}-${lang}.svg`, stores), 'utf8');
		for (const w of words) expect(svg).toContain(`>${w}</text>`);
		expect(svg).toMatch(/<rect[^>]*rx="[\d.]+"[^>]*fill="#000"/);
	});
});
