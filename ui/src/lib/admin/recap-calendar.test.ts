import { describe, expect, it } from 'vitest';
import { pushToNotify, readNotified, recapNotification, type Recap } from './recap';
import { byDay, cellEntries, eventTimes, formatLength, gridRange, monthGrid, romeDay, romeInstant, shiftMonth } from './calendar';
import { romeToday } from '$lib/utils/time';

const NOW = 1_780_000_000; // a fixed clock, in seconds
const texts = {
	notifyEvening: 'How today went',
	notifyEveningBody: (d: number, l: number) => `Done: ${d} · Moves to tomorrow: ${l}`,
	notifyMorning: (n: number) => (n === 1 ? 'Today, one thing to do' : `Today, ${n} things to do`),
	notifyMorningEmpty: 'Nothing due today'
};
const item = (key: string, extra: Partial<Recap['items'][number]> = {}) => ({ key, action: `do ${key}`, done: false, behind: false, ...extra });

describe('daily recap notification rule', () => {
	it.each([
		['a morning push 2 h 59 min ago, not yet notified', { sera: null, mattina: NOW - (2 * 3600 + 59 * 60) }, 0, 'mattina'],
		['a morning push 3 h 1 min ago', { sera: null, mattina: NOW - (3 * 3600 + 60) }, 0, null],
		['exactly 3 hours ago', { sera: null, mattina: NOW - 10_800 }, 0, 'mattina'],
		['both new: the later wins', { sera: NOW - 600, mattina: NOW - 3600 }, 0, 'sera'],
		['the earlier one after the later was notified', { sera: NOW - 600, mattina: NOW - 3600 }, NOW - 600, null],
		['one minute ahead (clock skew)', { sera: NOW + 60, mattina: null }, 0, 'sera'],
		['two minutes ahead', { sera: NOW + 120, mattina: null }, 0, null],
		['already notified', { sera: null, mattina: NOW - 60 }, NOW - 60, null],
		['no pushes', { sera: null, mattina: null }, 0, null]
	] as const)('%s', (_, pushed, stored, kind) => {
		expect(pushToNotify(pushed, stored, NOW)?.kind ?? null).toBe(kind);
	});

	it('two minutes ahead is notified once the clock catches up', () => {
		expect(pushToNotify({ sera: NOW + 120, mattina: null }, 0, NOW + 60)?.at).toBe(NOW + 120);
	});

	it.each([[null, 0], ['', 0], ['abc', 0], ['1780000000', 1_780_000_000]])('the stored time %j reads as %i', (raw, n) => {
		expect(readNotified(raw)).toBe(n);
	});

	it('four open items give the count and three lines; behind and done items are not open', () => {
		const r: Recap = {
			items: [item('a', { client: 'Rossi' }), item('b'), item('c', { client: 'Neri' }), item('d'), item('e', { done: true }), item('f', { behind: true })],
			pushed: { sera: null, mattina: NOW }
		};
		expect(recapNotification('mattina', r, texts)).toEqual({ title: 'Today, 4 things to do', body: 'Rossi: do a\ndo b\nNeri: do c' });
		expect(recapNotification('mattina', { ...r, items: [item('x', { done: true })] }, texts)).toEqual({ title: 'Nothing due today' });
	});

	it('the evening counts from its own lists when present, else from the items', () => {
		const r: Recap = { items: [item('a', { done: true }), item('b'), item('c', { behind: true })], pushed: { sera: NOW, mattina: null } };
		expect(recapNotification('sera', r, texts).body).toBe('Done: 1 · Moves to tomorrow: 2');
		const withEvening = { ...r, evening: { done: [{ text: 'x' }, { text: 'y' }, { text: 'z' }], left: [] } };
		expect(recapNotification('sera', withEvening, texts).body).toBe('Done: 3 · Moves to tomorrow: 0');
	});
});

describe('team calendar in Rome time', () => {
	it.each([
		['2024-01-15', '2024-01-01'], // the month starts on a Monday
		['2023-10-01', '2023-09-25'], // on a Sunday: six days earlier
		['2026-02-10', '2026-01-26']
	])('the grid of %s starts on %s and has 42 days', (month, first) => {
		const g = monthGrid(month);
		expect(g[0]).toBe(first);
		expect(g).toHaveLength(42);
		expect(new Set(g).size).toBe(42);
	});

	it.each([
		// month, from (UTC), to (UTC), length in hours
		['2026-07-01', '2026-06-28T22:00:00Z', '2026-08-09T22:00:00Z', 42 * 24],
		['2026-10-01', '2026-09-27T22:00:00Z', '2026-11-08T23:00:00Z', 42 * 24 + 1], // the clocks go back in the grid
		['2026-03-01', '2026-02-22T23:00:00Z', '2026-04-05T22:00:00Z', 42 * 24 - 1] // and forward
	])('the request for %s runs from Rome midnight to the midnight after the last grid day', (month, from, to, hours) => {
		const r = gridRange(month);
		expect(new Date(r.from * 1000).toISOString()).toBe(from.replace('Z', '.000Z'));
		expect(new Date(r.to * 1000).toISOString()).toBe(to.replace('Z', '.000Z'));
		expect((r.to - r.from) / 3600).toBe(hours);
	});

	it.each([
		['2026-07-14T21:59:59Z', '2026-07-14'],
		['2026-07-14T22:00:00Z', '2026-07-15'],
		['2026-01-14T22:59:59Z', '2026-01-14'],
		['2026-01-14T23:00:00Z', '2026-01-15']
	])('an entry at %s falls on the Rome day %s, and so does today', (instant, day) => {
		expect(romeDay(Date.parse(instant) / 1000)).toBe(day);
		expect(romeToday(new Date(instant))).toBe(day);
	});

	it('groups entries by Rome day in time order; a cell shows three and counts the rest', () => {
		const at = (s: string) => Date.parse(s) / 1000;
		const days = byDay([{ at: at('2026-07-15T08:00:00Z'), id: 'b' }, { at: at('2026-07-14T22:30:00Z'), id: 'a' }, { at: at('2026-07-14T21:00:00Z'), id: 'z' }]);
		expect([...days.keys()]).toEqual(['2026-07-14', '2026-07-15']);
		expect(days.get('2026-07-15')!.map((e) => e.id)).toEqual(['a', 'b']);
		expect(cellEntries([1, 2, 3, 4, 5])).toEqual({ shown: [1, 2, 3], more: 2 });
		expect(cellEntries(undefined)).toEqual({ shown: [], more: 0 });
	});

	it.each([[30, '30 min'], [60, '1 h'], [90, '1 h 30 min'], [120, '2 h']])('a length of %i minutes reads %s', (n, text) => {
		expect(formatLength(n)).toBe(text);
	});

	it('a new event starts at the Rome wall time of its day; an impossible date saves nothing', () => {
		expect(eventTimes('2026-07-15', '10:00', 90)).toEqual({ startsAt: Date.parse('2026-07-15T08:00:00Z') / 1000, endsAt: Date.parse('2026-07-15T09:30:00Z') / 1000 });
		expect(eventTimes('2026-01-15', '', 60)?.startsAt).toBe(Date.parse('2026-01-15T09:00:00Z') / 1000);
		expect(eventTimes('2026-02-30', '10:00', 60)).toBeNull();
		expect(eventTimes('', '10:00', 60)).toBeNull();
		expect(eventTimes('2026-07-15', '25:00', 60)).toBeNull();
		// 02:30 happens twice the night the clocks go back: either instant reads 02:30 in Rome
		expect([Date.parse('2026-10-25T00:30:00Z'), Date.parse('2026-10-25T01:30:00Z')]).toContain(romeInstant('2026-10-25', 2, 30));
	});

	it('months move across years', () => {
		expect(shiftMonth('2026-12-01', 1)).toBe('2027-01-01');
		expect(shiftMonth('2026-01-01', -1)).toBe('2025-12-01');
	});
});
