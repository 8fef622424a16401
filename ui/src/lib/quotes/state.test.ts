import { describe, expect, test } from 'vitest';
import { quoteStats, type Quote } from './model';
import { Latest, addQuote, appendPage, dropQuote, replaceQuote } from './state';

const q = (id: string, status: Quote['status'] = 'draft', totalCents = 100): Quote => ({
	id, year: 2026, number: Number(id.replace(/\D/g, '')) || 1, status, totalCents,
	customer: { company: '', name: '', vat: '', email: '', phone: '', address: '' }, lines: [], notes: '', validUntil: null, createdAt: 0, updatedAt: 0
});

describe('request order', () => {
	test('only the newest ticket counts; invalidating drops every running one', () => {
		const l = new Latest();
		const a = l.next();
		const b = l.next();
		expect([l.isNewest(a), l.isNewest(b)]).toEqual([false, true]);
		l.invalidate();
		expect(l.isNewest(b)).toBe(false);
	});
});

describe('paging and local changes', () => {
	test('a further page adds only the quotes not shown yet, in its order', () => {
		expect(appendPage([q('a1'), q('a2')], [q('a2'), q('a4'), q('a3')]).map((x) => x.id)).toEqual(['a1', 'a2', 'a4', 'a3']);
	});

	test.each([
		['add puts it first and counts it', (s: any) => addQuote(s, q('n9', 'draft', 700)), ['n9', 'a1', 'a2'], 3, { draft: { n: 2, cents: 800 }, sent: { n: 1, cents: 500 } }],
		['sent → accepted moves the amount', (s: any) => replaceQuote(s, q('a2', 'accepted', 550), null), ['a1', 'a2'], 2, { sent: { n: 0, cents: 0 }, accepted: { n: 1, cents: 550 } }],
		['an update of the opened quote not in the list', (s: any) => replaceQuote(s, q('z7', 'sent', 10), q('z7', 'draft', 10)), ['a1', 'a2'], 2, { draft: { n: 0, cents: 90 }, sent: { n: 2, cents: 510 } }],
		['delete takes it out of list and counts', (s: any) => dropQuote(s, q('a2', 'sent', 500), null), ['a1'], 1, { sent: { n: 0, cents: 0 } }]
	])('%s', (_, change, ids, total, statuses) => {
		const list = [q('a1', 'draft', 100), q('a2', 'sent', 500)];
		const next = change({ quotes: list, total: 2, stats: quoteStats(list) });
		expect(next.quotes.map((x: Quote) => x.id)).toEqual(ids);
		expect(next.total).toBe(total);
		for (const [k, v] of Object.entries(statuses)) expect(next.stats.byStatus[k as Quote['status']]).toEqual(v);
	});

	test('deleting the last quote leaves 0, never below', () => {
		const one = [q('a1')];
		const s = dropQuote({ quotes: one, total: 1, stats: quoteStats(one) }, one[0], null);
		expect([s.total, s.stats.count, s.quotes.length]).toEqual([0, 0, 0]);
		expect(dropQuote({ ...s }, one[0], null).total).toBe(0);
	});
});
