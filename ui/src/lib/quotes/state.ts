// Bookkeeping of the quotes view that needs no screen: request order, paging and local changes.
import { countQuote, type Quote, type QuoteStats } from './model';

/** Numbers requests of one kind; only the newest one may change the state. */
export class Latest {
	private n = 0;
	next(): number {
		return ++this.n;
	}
	isNewest(ticket: number): boolean {
		return ticket === this.n;
	}
	/** Every running request becomes stale. */
	invalidate() {
		this.n++;
	}
}

/** A further page appended: only quotes not shown yet, in the reply's order. */
export function appendPage(shown: Quote[], page: Quote[]): Quote[] {
	const ids = new Set(shown.map((q) => q.id));
	return [...shown, ...page.filter((q) => !ids.has(q.id))];
}

export interface Shown {
	quotes: Quote[];
	total: number;
	stats: QuoteStats;
}

/** A new quote goes first and is counted once. */
export function addQuote(s: Shown, q: Quote): Shown {
	return { quotes: [q, ...s.quotes], total: s.total + 1, stats: countQuote(s.stats, q, 1) };
}

/** The server's new version replaces the previous one (in the list, else the opened quote) in count and place. */
export function replaceQuote(s: Shown, next: Quote, opened: Quote | null): Shown {
	const previous = s.quotes.find((q) => q.id === next.id) ?? (opened?.id === next.id ? opened : null);
	let stats = s.stats;
	if (previous) stats = countQuote(stats, previous, -1);
	stats = countQuote(stats, next, 1);
	return { quotes: s.quotes.map((q) => (q.id === next.id ? next : q)), total: s.total, stats };
}

/** A deleted quote leaves the list and the counts; the total never goes below 0. */
export function dropQuote(s: Shown, gone: Quote, opened: Quote | null): Shown {
	const previous = s.quotes.find((q) => q.id === gone.id) ?? (opened?.id === gone.id ? opened : gone);
	return { quotes: s.quotes.filter((q) => q.id !== gone.id), total: Math.max(0, s.total - 1), stats: countQuote(s.stats, previous, -1) };
}
