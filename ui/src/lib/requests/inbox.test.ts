import { describe, expect, it } from 'vitest';
import type { ThreadSummary } from './api';
import { appendPage, countsAfter, countsOf, newestFirst, readPage, RowHeights, visibleRange } from './inbox';

const thread = (id: string, at: number, status: 'open' | 'closed' = 'open', unread = false): ThreadSummary => ({
	id, subject: id, status, context: null, unread, lastMessageAt: at, lastAuthor: { name: 'x', role: 'client' },
	snippet: '', messageCount: 1, createdAt: at,
});

describe('the requests list in pages', () => {
	it('takes a whole list from a server that does not page as its only page, counted here', () => {
		const list = [thread('a', 3, 'open', true), thread('b', 2, 'closed'), thread('c', 1, 'open')];
		expect(readPage({ threads: list })).toEqual({ threads: list, next: null, counts: { open: 2, closed: 1, all: 3, unread: 1 } });
		const counts = { open: 3000, closed: 7000, all: 10000, unread: 12 };
		expect(readPage({ threads: list.slice(0, 1), next: '3:a', counts })).toEqual({ threads: list.slice(0, 1), next: '3:a', counts });
		expect(countsOf([])).toEqual({ open: 0, closed: 0, all: 0, unread: 0 });
	});

	it('appends a page, its version of a thread replacing the loaded one, and orders newest first', () => {
		const loaded = [thread('a', 5), thread('b', 4)];
		const page = [thread('b', 6), thread('c', 3)];
		expect(appendPage(loaded, page).map((t) => [t.id, t.lastMessageAt])).toEqual([['a', 5], ['b', 6], ['c', 3]]);
		expect(newestFirst([thread('x', 1), thread('z', 2), thread('y', 2)]).map((t) => t.id)).toEqual(['y', 'z', 'x']);
	});
});

describe('the window of drawn rows', () => {
	it('draws only the rows inside the window and its margins, however long the list', () => {
		const heights = new RowHeights(80);
		const ids = Array.from({ length: 10000 }, (_, i) => `t${i}`);
		const tops = heights.tops(ids);
		expect(tops[10000]).toBe(800000);
		expect(visibleRange(tops, 0, 600, 160)).toEqual({ start: 0, end: 10 });
		const mid = visibleRange(tops, 400000, 600, 160);
		expect(mid).toEqual({ start: 4998, end: 5010 });
		expect(visibleRange(tops, 800000 - 600, 600, 160).end).toBe(10000);
		expect(visibleRange(heights.tops([]), 0, 600, 160)).toEqual({ start: 0, end: 0 });
	});

	it('places rows by their measured heights, the others by the estimate', () => {
		const heights = new RowHeights(80);
		expect(heights.measure('b', 120)).toBe(true);
		expect(heights.measure('b', 120)).toBe(false);
		expect(heights.measure('c', 0)).toBe(false);
		expect(Array.from(heights.tops(['a', 'b', 'c']))).toEqual([0, 80, 200, 280]);
		// A window scrolled past the taller row starts at the row it is in.
		expect(visibleRange(heights.tops(['a', 'b', 'c']), 210, 10, 0)).toEqual({ start: 2, end: 3 });
	});
});

describe('the counts of a paged list', () => {
	it('follow a thread that is read, closed, added or removed here', () => {
		const counts = { open: 10, closed: 20, all: 30, unread: 4 };
		const before = thread('a', 1, 'open', true);
		expect(countsAfter(counts, before, { ...before, unread: false })).toEqual({ open: 10, closed: 20, all: 30, unread: 3 });
		expect(countsAfter(counts, before, { ...before, status: 'closed' })).toEqual({ open: 9, closed: 21, all: 30, unread: 4 });
		expect(countsAfter(counts, undefined, thread('n', 2))).toEqual({ open: 11, closed: 20, all: 31, unread: 4 });
		expect(countsAfter(counts, thread('c', 1, 'closed'), null)).toEqual({ open: 10, closed: 19, all: 29, unread: 4 });
	});
});
