import { describe, expect, it } from 'vitest';
import { catalogues } from './catalogues';
import { initialLocale, formatDateIn, pickLocalizedIn, relativeTimeIn } from './locale';
import { leaves, mergeParts } from './merge';

describe('catalogues', () => {
	it('have the same keys, each of the same kind and arity, in both languages', () => {
		const it_ = leaves(catalogues.it);
		const en = leaves(catalogues.en);
		const onlyIt = [...it_.keys()].filter((k) => !en.has(k));
		const onlyEn = [...en.keys()].filter((k) => !it_.has(k));
		expect({ onlyIt, onlyEn }).toEqual({ onlyIt: [], onlyEn: [] });
		const kinds = [...it_].filter(([k, kind]) => en.get(k) !== kind).map(([k]) => k);
		expect(kinds).toEqual([]);
	});

	it('have no empty texts', () => {
		for (const cat of [catalogues.it, catalogues.en]) {
			const empty = [...leaves(cat)].filter(([k]) => {
				const v = k.split('.').reduce((o: any, p) => o[p], cat);
				return typeof v === 'string' && v.trim() === '';
			});
			expect(empty).toEqual([]);
		}
	});

	it('quote in English with “ ” and keep « » for Italian', () => {
		// English texts that carry the Italian marks as they are worded: the team-only upload switch, and the
		// parking texts, which quote the list «Waiting on us» by its title.
		const allowed = new Set(['files.uploadTeamOnly', 'admin.parked', 'admin.parkHelp', 'admin.parkedHelp']);
		const texts = (v: unknown): string[] => {
			if (typeof v === 'string') return [v];
			if (typeof v === 'function') {
				try {
					return texts(v(...Array.from({ length: v.length }, () => 'X')));
				} catch {
					return [];
				}
			}
			return [];
		};
		const guillemets = [...leaves(catalogues.en).keys()].filter((k) => {
			if (allowed.has(k)) return false;
			const v = k.split('.').reduce((o: any, p) => o?.[p], catalogues.en);
			return texts(v).some((t) => /[«»]/.test(t));
		});
		expect(guillemets).toEqual([]);
	});

	it('refuse a key that two parts define', () => {
		expect(() =>
			mergeParts({ a: { default: { files: { x: 'one' } } }, b: { default: { files: { x: 'two', y: 'ok' } } } }),
		).toThrow(/files\.x is defined twice/);
		expect(mergeParts({ a: { default: { files: { x: 'one' } } }, b: { default: { files: { y: 'two' } } } })).toEqual({
			files: { x: 'one', y: 'two' },
		});
	});

	it.each([
		['common', 14],
		['startup', 13],
		['errorPage', 7],
		['login', 5],
		['authErrors', 11],
		['sessionFailures', 3],
	])('hold the %s namespace with its %d keys', (ns, count) => {
		expect(Object.keys(catalogues.en[ns])).toHaveLength(count);
	});

	it('carry the texts the pages rely on', () => {
		expect(catalogues.en.startup.updateReady('2.1.0')).toBe('Version 2.1.0 is ready.');
		expect(catalogues.it.startup.downloaded('1.5', '20.0')).toBe('1.5 di 20.0 MB');
		expect(catalogues.it.common.retry).toBe('Riprova');
	});
});

describe('initial locale', () => {
	const store = (v: string | null) => ({ getItem: () => v });
	const throwing = {
		getItem: () => {
			throw new Error('blocked');
		},
	};
	it.each([
		['stored it wins', store('it'), ['en-US'], 'it'],
		['stored en wins', store('en'), ['it-IT'], 'en'],
		['Swiss German, Italian, English', store(null), ['de-CH', 'it-IT', 'en'], 'it'],
		['a stored value other than it/en is ignored', store('fr'), ['EN-gb', 'it'], 'en'],
		['nothing usable falls back to English', store(null), ['de', 'fr-FR'], 'en'],
		['a storage that throws counts as nothing stored', throwing, ['it'], 'it'],
		['no languages at all', null, undefined, 'en'],
	] as const)('%s', (_name, storage, langs, expected) => {
		expect(initialLocale(storage as any, langs as any)).toBe(expected);
	});
});

describe('relativeTime', () => {
	const now = Date.UTC(2026, 5, 15, 12, 0, 0);
	it.each([
		['en', -59, 'this minute'],
		['en', 59, 'this minute'],
		['en', -90, '2 minutes ago'],
		['en', -150, '3 minutes ago'],
		['en', 90, 'in 2 minutes'],
		['en', -5400, '2 hours ago'],
		['en', 86400, 'tomorrow'],
		['en', -86400, 'yesterday'],
		['en', 3 * 86400, 'in 3 days'],
		['en', -365 * 86400, '52 weeks ago'],
		['it', -90, '2 minuti fa'],
		['it', 86400, 'domani'],
	] as const)('%s %d s reads "%s"', (locale, seconds, expected) => {
		expect(relativeTimeIn(locale, now + seconds * 1000, now)).toBe(expected);
	});
});

describe('formatDate and pickLocalized', () => {
	it('keeps a calendar date on its day in every time zone', () => {
		const saved = process.env.TZ;
		try {
			for (const tz of ['Pacific/Kiritimati', 'America/Adak', 'Europe/Rome', 'UTC']) {
				process.env.TZ = tz;
				expect(formatDateIn('en', '2026-03-29')).toBe('29 Mar 2026');
				expect(formatDateIn('it', '2026-03-29')).toBe('29 mar 2026');
			}
		} finally {
			process.env.TZ = saved;
		}
	});

	it('reads a number as seconds since 1970 and adds the time when asked', () => {
		const saved = process.env.TZ;
		process.env.TZ = 'UTC';
		try {
			expect(formatDateIn('en', 0, true)).toMatch(/^1 Jan 1970.*00:00$/);
		} finally {
			process.env.TZ = saved;
		}
	});

	it.each([
		['en', { it: 'Ciao', en: 'Hello' }, 'Hello'],
		['en', { it: 'Ciao' }, 'Ciao'],
		['it', { en: 'Hello' }, undefined],
		['it', 'plain', undefined],
	] as const)('%s of %j is %s', (locale, pair, expected) => {
		expect(pickLocalizedIn(locale, pair)).toBe(expected);
	});
});
