import { afterEach, describe, expect, it, vi } from 'vitest';
import { businessHoursSince, waitingTooLong } from './time';
import { mergeServerChanges } from './merge';
import { path, query, seg, lastSegment } from './path';
import { refreshWhileShown } from './fresh';
import { errorMessage } from './error';
import { shownThenLabel } from './names';

const rome = (iso: string) => Date.parse(iso); // ISO strings below carry the Rome offset

describe('businessHoursSince', () => {
	it.each([
		['Friday 18:00 to Monday 09:00 counts 6 + 9', '2026-03-06T18:00:00+01:00', '2026-03-09T09:00:00+01:00', 15],
		['a weekday afternoon', '2026-03-10T14:00:00+01:00', '2026-03-10T16:30:00+01:00', 2.5],
		['a whole weekend counts nothing', '2026-03-07T00:00:00+01:00', '2026-03-09T00:00:00+01:00', 0]
	])('%s', (_, from, to, hours) => {
		expect(businessHoursSince(rome(from) / 1000, rome(to))).toBeCloseTo(hours, 6);
	});

	it('gives 0 for a time in the future and at most 240 for three weeks ago', () => {
		const now = rome('2026-03-10T12:00:00+01:00');
		expect(businessHoursSince(now / 1000 + 60, now)).toBe(0);
		expect(businessHoursSince(now / 1000 - 21 * 86400, now)).toBe(240);
	});

	it('waitingTooLong flags a full working day and ignores a missing time', () => {
		const now = rome('2026-03-11T12:00:00+01:00');
		expect(waitingTooLong(now / 1000 - 24 * 3600, now)).toBe(true);
		expect(waitingTooLong(now / 1000 - 23 * 3600, now)).toBe(false);
		expect(waitingTooLong(null, now)).toBe(false);
	});
});

describe('mergeServerChanges', () => {
	const prev = { name: 'Ada', tags: ['a'], city: 'Roma' };
	it('keeps the user edit even when the server changed the same field', () => {
		const local = { name: 'Ada L.', tags: ['a'], city: 'Roma' };
		const next = { name: 'Ada Lovelace', tags: ['a'], city: 'Milano' };
		expect(mergeServerChanges(local, prev, next)).toEqual({ name: 'Ada L.', tags: ['a'], city: 'Milano' });
	});
	it('takes the server value for a field this client saved and the server normalised', () => {
		const local = { name: ' ada ', tags: ['a'], city: 'Roma' };
		const next = { name: 'Ada', tags: ['a'], city: 'Roma' };
		expect(mergeServerChanges(local, { ...prev, name: 'Old' }, next, { name: ' ada ' }).name).toBe('Ada');
	});
	it('compares list values by content and keeps local-only keys', () => {
		const local = { name: 'Ada', tags: ['a'], city: 'Roma', draft: 1 };
		const next = { name: 'Ada', tags: ['a', 'b'], city: 'Roma' };
		expect(mergeServerChanges(local, prev, next)).toEqual({ name: 'Ada', tags: ['a', 'b'], city: 'Roma', draft: 1 });
	});
});

describe('paths built from data', () => {
	it('percent-encodes every interpolated segment', () => {
		const id = '../admin/x?y#z';
		expect(path`/blocks/${'42'}/${'gid://a/b'}/${id}`).toBe('/blocks/42/gid%3A%2F%2Fa%2Fb/..%2Fadmin%2Fx%3Fy%23z');
		expect(seg('a b')).toBe('a%20b');
		for (const bad of ['', '.', '..']) expect(() => seg(bad)).toThrow();
	});
	it('form-encodes queries in the given order', () => {
		expect(query([['name', 'my file.pdf'], ['folder', 'f1'], ['team_only', '1']])).toBe('?name=my+file.pdf&folder=f1&team_only=1');
		expect(query([])).toBe('');
	});
	it('lastSegment takes the text after the last slash', () => {
		expect(lastSegment('gid://shopify/Company/123')).toBe('123');
		expect(lastSegment('plain')).toBe('plain');
	});
});

describe('refreshWhileShown', () => {
	afterEach(() => {
		vi.useRealTimers();
		vi.unstubAllGlobals();
	});

	it('refreshes on focus at most once in 5 s and never while hidden, every 5 minutes by the timer, and not at all once stopped', () => {
		vi.useFakeTimers({ now: 1_000_000 });
		const listeners = new Map<string, () => void>();
		const target = {
			addEventListener: (n: string, f: () => void) => listeners.set(n, f),
			removeEventListener: (n: string, f: () => void) => listeners.get(n) === f && listeners.delete(n)
		};
		const doc = { hidden: false, ...target };
		vi.stubGlobal('document', doc);
		vi.stubGlobal('window', target);
		const calls: string[] = [];
		const stop = refreshWhileShown(() => calls.push('focus'), () => calls.push('timer'));

		listeners.get('focus')!();
		vi.advanceTimersByTime(4999);
		listeners.get('visibilitychange')!();
		expect(calls).toEqual(['focus']);
		vi.advanceTimersByTime(1);
		doc.hidden = true;
		listeners.get('focus')!();
		expect(calls).toEqual(['focus']);
		doc.hidden = false;
		listeners.get('visibilitychange')!();
		expect(calls).toEqual(['focus', 'focus']);
		vi.advanceTimersByTime(300_000 - 5000);
		expect(calls).toEqual(['focus', 'focus', 'timer']);

		stop();
		expect(listeners.size).toBe(0);
		vi.advanceTimersByTime(600_000);
		expect(calls).toEqual(['focus', 'focus', 'timer']);
	});
});

describe('errorMessage', () => {
	class ApiError extends Error {}
	it.each([
		['an error gives its message', new Error('quota reached'), 'quota reached'],
		['a subclass gives its message, not its name', new ApiError('not found'), 'not found'],
		['an error without a message gives the empty text', new Error(), ''],
		['a thrown text is the text', 'offline', 'offline'],
		['an object without toString of its own', { message: 'x' }, '[object Object]'],
		['nothing thrown at all', undefined, 'undefined']
	])('%s', (_, thrown, text) => {
		expect(errorMessage(thrown)).toBe(text);
	});
});

describe('shownThenLabel', () => {
	it.each([
		['a language button', 'Italiano', 'Lingua', 'Italiano, Lingua'],
		['a dial code', '+39', 'Paese', '+39, Paese'],
		['a period whose label begins with its number', '7', '7 giorni', '7 giorni'],
		['a period whose label does not', '35', '5 settimane', '35, 5 settimane'],
		['a number that only begins the label', '1', '14 giorni', '1, 14 giorni'],
		['nothing shown yet', undefined, 'Lingua', 'Lingua']
	] as const)('%s', (_, shown, label, name) => {
		expect(shownThenLabel(shown, label)).toBe(name);
	});
});
