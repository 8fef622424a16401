// The requests list without markup: its pages and counts, and the window of rows that the list draws.
import type { ThreadCounts, ThreadPage, ThreadSummary } from './api';

/** Threads asked for in one page. */
export const PAGE = 100;

export function countsOf(list: ThreadSummary[]): ThreadCounts {
	const c: ThreadCounts = { open: 0, closed: 0, all: list.length, unread: 0 };
	for (const t of list) {
		if (t.status === 'open') c.open++;
		else if (t.status === 'closed') c.closed++;
		if (t.unread) c.unread++;
	}
	return c;
}

/** What a reply of the list holds, whether the server paged it or answered the whole list. */
export function readPage(reply: ThreadPage): { threads: ThreadSummary[]; next: string | null; counts: ThreadCounts } {
	const threads = reply.threads ?? [];
	if (!reply.counts) return { threads, next: null, counts: countsOf(threads) };
	return { threads, next: reply.next ?? null, counts: reply.counts };
}

/** The loaded threads and a further page: the page's version of a thread replaces the one loaded. */
export function appendPage(loaded: ThreadSummary[], page: ThreadSummary[]): ThreadSummary[] {
	const fresh = new Map(page.map((t) => [t.id, t]));
	const kept = loaded.filter((t) => !fresh.has(t.id));
	return [...kept, ...page];
}

/** Newest first; the same order for equal times on every call. */
export function newestFirst(list: ThreadSummary[]): ThreadSummary[] {
	return [...list].sort((a, b) => b.lastMessageAt - a.lastMessageAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/**
 * Row heights, measured where a row was drawn and estimated elsewhere, and the top of every row: the
 * list draws only the rows inside its window and pads above and below by what the others would take.
 */
export class RowHeights {
	private measured = new Map<string, number>();
	constructor(readonly estimate: number) {}

	/** Records a drawn row's height; true when it changed what was known. */
	measure(id: string, height: number): boolean {
		if (!(height > 0) || this.measured.get(id) === height) return false;
		this.measured.set(id, height);
		return true;
	}

	height(id: string): number {
		return this.measured.get(id) ?? this.estimate;
	}

	/** tops[i] is where row i begins; tops[n] the whole height. */
	tops(ids: string[]): Float64Array {
		const tops = new Float64Array(ids.length + 1);
		for (let i = 0; i < ids.length; i++) tops[i + 1] = tops[i] + this.height(ids[i]);
		return tops;
	}
}

/**
 * The rows to draw, [start, end), for a window of `height` pixels scrolled by `scrollTop`, with
 * `overscan` pixels more above and below (so that a short scroll never shows a gap).
 */
export function visibleRange(tops: Float64Array, scrollTop: number, height: number, overscan: number): { start: number; end: number } {
	const n = tops.length - 1;
	if (n <= 0) return { start: 0, end: 0 };
	const from = Math.max(0, scrollTop - overscan);
	const to = scrollTop + height + overscan;
	// The last row whose top is at or above `from`, then every row that begins before `to`.
	let lo = 0, hi = n - 1;
	while (lo < hi) {
		const mid = (lo + hi + 1) >> 1;
		if (tops[mid] <= from) lo = mid;
		else hi = mid - 1;
	}
	let end = lo;
	while (end < n && tops[end] < to) end++;
	return { start: lo, end: Math.max(end, Math.min(n, lo + 1)) };
}

/** The counts of a whole list after one of its threads changed from `before` (absent: it is new) to `after`. */
export function countsAfter(counts: ThreadCounts, before: ThreadSummary | undefined, after: ThreadSummary | null): ThreadCounts {
	const c = { ...counts };
	const take = (t: ThreadSummary, d: number) => {
		c.all += d;
		if (t.status === 'open') c.open += d;
		else if (t.status === 'closed') c.closed += d;
		if (t.unread) c.unread += d;
	};
	if (before) take(before, -1);
	if (after) take(after, 1);
	return c;
}
