import { describe, expect, test } from 'vitest';
import {
	PRICE_FIELDS, countQuote, kpis, lineCents, mapQuoteDraft, netPrice, quoteQuery, quoteStats, quoteTotals, readNumber, roundHalfUp,
	type Quote
} from './model';

describe('netPrice', () => {
	test.each([
		['gross only: VAT taken out', { net2: null, gross2: 12.2 }, 'gross2', 22, 10],
		['net wins whatever the gross', { net2: 9.5, gross2: 12.2 }, 'gross2', 22, 9.5],
		['neither: no price', { net2: null, gross2: null }, 'gross2', 22, null],
		['missing keys: no price', {}, 'net2', 22, null],
		['four decimals', { gross1: 10 }, 'gross1', 22, 8.1967],
		['the list is the key digit, not its word', { net3: 4, gross3: 99 }, 'gross3', 22, 4],
		['another list does not count', { net1: 4 }, 'net2', 22, null],
		['VAT 0 keeps the gross', { gross4: 7.3 }, 'net4', 0, 7.3],
		['half up at the fourth decimal', { gross1: 1.00005 }, 'gross1', 0, 1.0001]
	])('%s', (_, prices, field, vat, want) => {
		expect(netPrice({ prices: prices as any }, field, vat)).toBe(want);
	});

	test('the eighteen price lists, gross then net per list', () => {
		expect(PRICE_FIELDS).toHaveLength(18);
		expect(PRICE_FIELDS.slice(0, 4)).toEqual(['gross1', 'net1', 'gross2', 'net2']);
		expect(PRICE_FIELDS.at(-1)).toBe('net9');
	});
});

describe('line amounts and totals in cents', () => {
	test.each([
		['plain', { qty: 3, price: 10, discount: 10 }, 2700],
		['1 × 1.005 rounds half up to 1.01', { qty: 1, price: 1.005, discount: 0 }, 101],
		['1.005 × 3', { qty: 3, price: 1.005, discount: 0 }, 302],
		['0.1 × 3 exact', { qty: 3, price: 0.1, discount: 0 }, 30],
		['a fraction of a quantity', { qty: 1.5, price: 2.35, discount: 0 }, 353],
		['a discount with decimals', { qty: 1, price: 100, discount: 12.5 }, 8750],
		['full discount', { qty: 2, price: 9.99, discount: 100 }, 0],
		['a negative amount rounds half toward +∞', { qty: -1, price: 0.005, discount: 0 }, 0],
		['a negative amount below the half', { qty: -1, price: 0.015, discount: 0 }, -1],
		['tiny and huge exponents', { qty: 1e-7, price: 1e7, discount: 0 }, 100]
	])('%s', (_, line, cents) => {
		expect(lineCents(line)).toBe(cents);
	});

	test.each([
		[
			'two rates, sorted ascending',
			[{ qty: 3, price: 10, discount: 10, vat: 22 }, { qty: 1, price: 5, discount: 0, vat: 10 }],
			{ net: 3200, vats: [{ rate: 10, base: 500, tax: 50 }, { rate: 22, base: 2700, tax: 594 }], tax: 644, total: 3844 }
		],
		[
			'VAT on the sum of the rates, never per line',
			[{ qty: 1, price: 0.01, discount: 0, vat: 22 }, { qty: 1, price: 0.01, discount: 0, vat: 22 }],
			{ net: 2, vats: [{ rate: 22, base: 2, tax: 0 }], tax: 0, total: 2 }
		],
		['no lines', [], { net: 0, vats: [], tax: 0, total: 0 }],
		[
			'a VAT half rounds up',
			[{ qty: 1, price: 0.25, discount: 0, vat: 10 }, { qty: 1, price: 0.1, discount: 0, vat: 5 }],
			// 25 × 10 % = 2.5 → 3; 10 × 5 % = 0.5 → 1
			{ net: 35, vats: [{ rate: 5, base: 10, tax: 1 }, { rate: 10, base: 25, tax: 3 }], tax: 4, total: 39 }
		],
		[
			'rates compared as numbers',
			[{ qty: 1, price: 1, discount: 0, vat: 4 }, { qty: 1, price: 1, discount: 0, vat: 22 }, { qty: 1, price: 2, discount: 0, vat: 4 }],
			{ net: 400, vats: [{ rate: 4, base: 300, tax: 12 }, { rate: 22, base: 100, tax: 22 }], tax: 34, total: 434 }
		]
	])('%s', (_, lines, want) => {
		expect(quoteTotals(lines)).toEqual(want);
	});

	test.each([
		[2.5, 0, 3],
		[-2.5, 0, -2],
		[1.005, 2, 1.01],
		[8.19675, 4, 8.1968]
	])('roundHalfUp(%s, %s) = %s', (x, d, want) => {
		expect(roundHalfUp(x, d)).toBe(want);
	});
});

describe('quoteQuery', () => {
	test.each([
		['blank search left out', { q: '  ', status: null, sort: 'recent' as const, limit: 50, offset: 0 }, '?sort=recent&limit=50'],
		['search trimmed', { q: ' hotel ', status: null, sort: 'recent' as const, limit: 50, offset: 0 }, '?q=hotel&sort=recent&limit=50'],
		['spaces and & encoded', { q: 'bar & co', sort: 'recent' as const }, '?q=bar+%26+co&sort=recent'],
		['every member in order', { q: 'x', status: 'sent' as const, sort: 'total_desc' as const, limit: 50, offset: 100 }, '?q=x&status=sent&sort=total_desc&limit=50&offset=100'],
		['nothing: no question mark', {}, ''],
		['limit 0 is sent, offset 0 is not', { limit: 0, offset: 0 }, '?limit=0']
	])('%s', (_, query, want) => {
		expect(quoteQuery(query)).toBe(want);
	});
});

describe('statistics and their bookkeeping', () => {
	const q = (status: Quote['status'], totalCents: number) => ({ status, totalCents });

	test('counted from a list', () => {
		expect(quoteStats([q('draft', 100), q('sent', 250), q('sent', 50), q('accepted', 1000)])).toEqual({
			count: 4,
			byStatus: { draft: { n: 1, cents: 100 }, sent: { n: 2, cents: 300 }, accepted: { n: 1, cents: 1000 }, rejected: { n: 0, cents: 0 } }
		});
		expect(quoteStats([]).count).toBe(0);
	});

	test.each([
		['a new quote', [], [[q('draft', 500), 1]], { count: 1, draft: { n: 1, cents: 500 } }],
		['a deletion', [q('sent', 300)], [[q('sent', 300), -1]], { count: 0, sent: { n: 0, cents: 0 } }],
		[
			'an update from sent to accepted moves the amount',
			[q('sent', 300)],
			[[q('sent', 300), -1], [q('accepted', 320), 1]],
			{ count: 1, sent: { n: 0, cents: 0 }, accepted: { n: 1, cents: 320 } }
		]
	] as const)('%s', (_, start, steps, want) => {
		let s = quoteStats([...start]);
		for (const [quote, w] of steps) s = countQuote(s, quote, w as 1 | -1);
		const { count, ...statuses } = want as any;
		expect(s.count).toBe(count);
		for (const [k, v] of Object.entries(statuses)) expect(s.byStatus[k as Quote['status']]).toEqual(v);
	});

	test.each([
		['no decided quote: no rate', [q('sent', 1)], null],
		['accepted over decided, rounded', [q('accepted', 1), q('accepted', 1), q('rejected', 1)], 67],
		['all rejected', [q('rejected', 1)], 0]
	])('rate: %s', (_, list, rate) => {
		expect(kpis(quoteStats(list)).rate).toBe(rate);
	});
});

describe('the editor reads numbers as typed', () => {
	test.each([
		['1,5', 1.5],
		['1.5', 1.5],
		['1.234,50', 1234.5],
		['12.345.678', 12345678],
		['1.234.567,8', 1234567.8],
		['', 0],
		['   ', 0],
		['-5', -5],
		['150', 150],
		['€ 9,90', 9.9],
		[',5', 0.5]
	])('%j reads as %s', (text, value) => {
		expect(readNumber(text)).toEqual({ ok: true, value });
	});

	test.each(['abc', '1,2,3', '1.23,4', '12abc', 'Infinity', '1e400', '--1', '1.2.3'])('%j is not a number (no silent 0)', (text) => {
		expect(readNumber(text)).toEqual({ ok: false, value: null });
	});
});

describe('mapQuoteDraft', () => {
	const settings = { priceField: 'gross1', vat: 22 };
	const menu = { code: 'M1', description: 'Menu', um: 'pz', prices: { net1: 12, gross1: null } };
	const grossOnly = { code: 'G1', description: 'Tavolo', prices: { gross1: 122 } };
	const noPrice = { code: 'N1', description: 'Sedia', prices: { net1: null, gross1: null } };
	const products = [menu, grossOnly, noPrice];
	const item = (extra: object) => mapQuoteDraft({ items: [{ asked: 'x', ...extra }] }, products, settings).lines[0];

	test.each([
		[2.5, 2.5],
		['3', 1],
		[0, 1],
		[-1, 1],
		[2_000_000_000, 1],
		[1_000_000_000, 1_000_000_000],
		[undefined, 1],
		[Number.NaN, 1]
	])('quantity %s gives %s', (qty, want) => {
		expect(item({ qty, code: 'M1' }).line.qty).toBe(want);
	});

	test.each([
		[
			'a matched line takes the catalogue description and the note',
			{ asked: 'menù del giorno', code: 'M1', note: ' urgent ', qty: 2 },
			{ line: { code: 'M1', description: 'Menu — urgent', qty: 2, um: 'pz', price: 12, discount: 0, vat: 22 }, asked: 'menù del giorno', matched: true }
		],
		[
			'only a gross price: the net one computed',
			{ asked: 'tavolo', code: 'G1' },
			{ line: { code: 'G1', description: 'Tavolo', qty: 1, um: '', price: 100, discount: 0, vat: 22 }, asked: 'tavolo', matched: true }
		],
		[
			'no price in the list: 0, still matched',
			{ asked: 'sedia', code: 'N1' },
			{ line: { code: 'N1', description: 'Sedia', qty: 1, um: '', price: 0, discount: 0, vat: 22 }, asked: 'sedia', matched: true }
		],
		[
			'an unknown code keeps the customer\'s words at price 0',
			{ asked: 'ombrellone', code: 'ZZ', note: 'blu' },
			{ line: { code: '', description: 'ombrellone — blu', qty: 1, um: '', price: 0, discount: 0, vat: 22 }, asked: 'ombrellone', matched: false }
		],
		[
			'no asked words: the product description is what was asked',
			{ code: ' M1 ' },
			{ line: { code: 'M1', description: 'Menu', qty: 1, um: 'pz', price: 12, discount: 0, vat: 22 }, asked: 'Menu', matched: true }
		]
	])('%s', (_, it, want) => {
		expect(mapQuoteDraft({ items: [it] }, products, settings).lines).toEqual([want]);
	});

	test('entries with neither words nor a known code are dropped; 60 usable give 50', () => {
		const items = [{ asked: '  ', code: 'nope' }, { qty: 3 }, ...Array.from({ length: 60 }, (_, i) => ({ asked: `a${i}` }))];
		const { lines } = mapQuoteDraft({ items }, products, settings);
		expect(lines).toHaveLength(50);
		expect(lines[0].asked).toBe('a0');
	});

	test('the customer: four fields cleaned, VAT number and address empty', () => {
		const { customer, lines } = mapQuoteDraft(
			{ customer: { name: ' Anna ', company: 'Hotel Sole', email: 7, phone: '+39 333', vat: 'IT1', address: 'Via' } },
			[],
			settings
		);
		expect(customer).toEqual({ company: 'Hotel Sole', name: 'Anna', vat: '', email: '', phone: '+39 333', address: '' });
		expect(lines).toEqual([]);
	});

	test.each([
		['no answer at all', undefined, 'x'],
		['items not a list', { items: 'many' }, {}],
		['entries of other types', { items: [null, 3, 'x'] }, null]
	])('tolerates %s', (_, answer, prods) => {
		expect(mapQuoteDraft(answer, prods, settings)).toEqual({ customer: { company: '', name: '', vat: '', email: '', phone: '', address: '' }, lines: [] });
	});

	test('products without a code are ignored; of two with one code the later counts', () => {
		const prods = [{ code: '', description: 'blank', prices: {} }, { code: 'D', description: 'first', prices: {} }, { code: 'D', description: 'second', prices: {} }];
		expect(mapQuoteDraft({ items: [{ code: 'D' }, { code: '' }] }, prods, settings).lines.map((l) => l.line.description)).toEqual(['second']);
	});
});
