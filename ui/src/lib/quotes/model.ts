// Records of the quotes module and its catalogue, and the money arithmetic every quote screen shares.
//
// Money is computed on exact decimals: a price or quantity is read from its shortest decimal text
// (1.005 is 1005/1000, not the binary 1.00499...), discounts and VAT rates become basis points, and
// only the final cents are rounded, halves toward positive infinity. So 1 × 1.005 € is 1.01 €, and the
// editor, the list and the PDF (the demo server computes the same way) never differ by a cent.

export const QUOTE_STATUSES = ['draft', 'sent', 'accepted', 'rejected'] as const;
export const QUOTE_SORTS = ['recent', 'oldest', 'updated', 'total_desc', 'total_asc', 'customer'] as const;
export const CATALOG_SOURCES = [
	'easyfatt', 'fattureincloud', 'teamsystem', 'zucchetti', 'passepartout', 'shopify', 'woocommerce', 'site', 'file', 'other'
] as const;
export const PRICE_FIELDS = Array.from({ length: 9 }, (_, i) => [`gross${i + 1}`, `net${i + 1}`]).flat();

export type QuoteStatus = (typeof QUOTE_STATUSES)[number];
export type QuoteSort = (typeof QUOTE_SORTS)[number];
export type CatalogSource = (typeof CATALOG_SOURCES)[number];

export interface Customer {
	company: string;
	name: string;
	vat: string;
	email: string;
	phone: string;
	address: string;
}

export function emptyCustomer(): Customer {
	return { company: '', name: '', vat: '', email: '', phone: '', address: '' };
}

export interface QuoteLine {
	code: string;
	description: string;
	qty: number;
	um: string;
	price: number;
	discount: number;
	vat: number;
}

export interface Quote {
	id: string;
	year: number;
	number: number;
	status: QuoteStatus;
	customer: Customer;
	lines: QuoteLine[];
	notes: string;
	validUntil: string | null;
	totalCents: number;
	createdAt: number;
	updatedAt: number;
	createdBy?: string;
}

export interface QuoteSettings {
	issuer: { name: string; vat: string; email: string; phone: string; address: string; iban: string };
	prefix: string;
	vat: number;
	validityDays: number;
	priceField: string;
	payment: string;
	notes: string;
}

export interface StatusCount {
	n: number;
	cents: number;
}
export interface QuoteStats {
	count: number;
	byStatus: Record<QuoteStatus, StatusCount>;
}

export interface CatalogRecord {
	source: CatalogSource | '';
	where: string;
	count: number;
	lastSync: null | { at: number; count: number; error?: string };
	easyfatt: { url: string; login: string; hasKey: boolean };
	priceField?: string;
}

export interface Product {
	code: string;
	description: string;
	category?: string;
	um?: string;
	availableQty?: number | null;
	prices: Record<string, number | null>;
}

export interface QuotesViewReply {
	settings: QuoteSettings;
	quotes: Quote[];
	total?: number;
	stats?: QuoteStats;
	catalog: CatalogRecord;
}

export interface QuotesListReply {
	quotes: Quote[];
	total: number;
	stats: QuoteStats;
}

export interface SyncRecord {
	at: number;
	count: number;
	total?: number;
	error?: string;
}
export interface EasyfattLinkReply {
	link: null | { products: string; quotes: string; login: string; password: string; productsSync: SyncRecord | null; quotesSync: SyncRecord | null };
	exported: QuoteStatus[];
}

export interface QuoteQuery {
	q?: string;
	status?: QuoteStatus | null;
	sort?: QuoteSort | null;
	limit?: number | null;
	offset?: number;
}

// ---- exact decimals -------------------------------------------------------------------------------

interface Dec {
	n: bigint;
	scale: number; // value = n / 10^scale
}

const TEN = 10n;
const pow10 = (k: number) => TEN ** BigInt(k);

/** The exact decimal a finite number prints as (its shortest round-trip text). */
function dec(x: number): Dec {
	if (!Number.isFinite(x)) return { n: 0n, scale: 0 };
	const [mant, expText] = x.toString().split('e');
	const exp = expText ? Number(expText) : 0;
	const neg = mant.startsWith('-');
	const [int, frac = ''] = (neg ? mant.slice(1) : mant).split('.');
	let n = BigInt(int + frac);
	let scale = frac.length - exp;
	if (scale < 0) {
		n *= pow10(-scale);
		scale = 0;
	}
	return { n: neg ? -n : n, scale };
}

/** Integer division rounding to the nearest, halves toward positive infinity (d > 0). */
function roundDiv(num: bigint, d: bigint): bigint {
	const twice = 2n * num + d;
	const q = twice / (2n * d);
	// BigInt division truncates toward zero; floor it for negative numerators
	return twice < 0n && twice % (2n * d) !== 0n ? q - 1n : q;
}

/** A percentage (0..100, decimals allowed) in basis points, rounded. */
function basisPoints(percent: number): bigint {
	const d = dec(percent);
	return roundDiv(d.n * 100n, pow10(d.scale));
}

/** Rounds a number half up at the given decimals, exactly. */
export function roundHalfUp(x: number, decimals = 0): number {
	const d = dec(x);
	if (d.scale <= decimals) return x;
	return Number(roundDiv(d.n, pow10(d.scale - decimals))) / 10 ** decimals;
}

// ---- prices and totals ----------------------------------------------------------------------------

/** The net unit price of a product under a price list: the net one, else the gross one without VAT. */
export function netPrice(product: Pick<Product, 'prices'>, field: string, vat: number): number | null {
	const list = field.slice(-1);
	const prices = product.prices ?? {};
	const net = prices[`net${list}`];
	if (typeof net === 'number' && Number.isFinite(net)) return net;
	const gross = prices[`gross${list}`];
	if (typeof gross !== 'number' || !Number.isFinite(gross)) return null;
	// gross × 10000 / (10000 + rate in basis points), at four decimals
	const g = dec(gross);
	const rate = basisPoints(vat);
	const num = g.n * 10000n * 10000n;
	const den = pow10(g.scale) * (10000n + rate);
	return Number(roundDiv(num, den)) / 10000;
}

/** A line's amount in cents: qty × price × (1 − discount ÷ 100), rounded once. */
export function lineCents(line: Pick<QuoteLine, 'qty' | 'price' | 'discount'>): number {
	const q = dec(Number(line.qty) || 0);
	const p = dec(Number(line.price) || 0);
	const off = basisPoints(Number(line.discount) || 0);
	const num = q.n * p.n * (10000n - off) * 100n;
	const den = pow10(q.scale + p.scale) * 10000n;
	return Number(roundDiv(num, den));
}

export interface VatRow {
	rate: number;
	base: number;
	tax: number;
}
export interface Totals {
	net: number;
	vats: VatRow[];
	tax: number;
	total: number;
}

/** Net, VAT per rate (on the sum of the rounded line amounts, never per line), tax and total, in cents. */
export function quoteTotals(lines: Pick<QuoteLine, 'qty' | 'price' | 'discount' | 'vat'>[]): Totals {
	const bases = new Map<number, number>();
	let net = 0;
	for (const line of lines) {
		const cents = lineCents(line);
		const rate = Number(line.vat) || 0;
		net += cents;
		bases.set(rate, (bases.get(rate) ?? 0) + cents);
	}
	const vats = [...bases.entries()]
		.sort((a, b) => a[0] - b[0])
		.map(([rate, base]) => ({ rate, base, tax: Number(roundDiv(BigInt(base) * basisPoints(rate), 10000n)) }));
	const tax = vats.reduce((s, v) => s + v.tax, 0);
	return { net, vats, tax, total: net + tax };
}

// ---- statistics -----------------------------------------------------------------------------------

export function emptyStats(): QuoteStats {
	return {
		count: 0,
		byStatus: { draft: { n: 0, cents: 0 }, sent: { n: 0, cents: 0 }, accepted: { n: 0, cents: 0 }, rejected: { n: 0, cents: 0 } }
	};
}

/** Statistics counted from a list of quotes. */
export function quoteStats(quotes: Pick<Quote, 'status' | 'totalCents'>[]): QuoteStats {
	let s = emptyStats();
	for (const q of quotes) s = countQuote(s, q, 1);
	s.count = quotes.length;
	return s;
}

/** The statistics after adding (weight +1) or taking away (−1) one quote; an update is −1 old, +1 new. */
export function countQuote(stats: QuoteStats, quote: Pick<Quote, 'status' | 'totalCents'>, weight: 1 | -1): QuoteStats {
	const byStatus = { ...stats.byStatus };
	const cur = byStatus[quote.status];
	if (cur) byStatus[quote.status] = { n: cur.n + weight, cents: cur.cents + weight * (quote.totalCents || 0) };
	return { count: stats.count + weight, byStatus };
}

export interface Kpis {
	all: number;
	drafts: number;
	accepted: StatusCount;
	pending: StatusCount;
	rate: number | null;
}

export function kpis(stats: QuoteStats): Kpis {
	const a = stats.byStatus.accepted;
	const r = stats.byStatus.rejected;
	const decided = a.n + r.n;
	return {
		all: stats.count,
		drafts: stats.byStatus.draft.n,
		accepted: a,
		pending: stats.byStatus.sent,
		rate: decided === 0 ? null : Math.round((a.n / decided) * 100)
	};
}

// ---- queries and references -----------------------------------------------------------------------

/** The list query string: q (trimmed, when not blank), status, sort, limit, offset (when not 0). */
export function quoteQuery(query: QuoteQuery): string {
	const pairs: [string, string][] = [];
	const q = (query.q ?? '').trim();
	if (q) pairs.push(['q', q]);
	if (query.status) pairs.push(['status', query.status]);
	if (query.sort) pairs.push(['sort', query.sort]);
	if (query.limit !== null && query.limit !== undefined) pairs.push(['limit', String(query.limit)]);
	if (query.offset) pairs.push(['offset', String(query.offset)]);
	return pairs.length ? '?' + new URLSearchParams(pairs).toString() : '';
}

export function quoteRef(settings: Pick<QuoteSettings, 'prefix'> | null | undefined, quote: Pick<Quote, 'number' | 'year'>): string {
	return `${settings?.prefix ?? ''}${quote.number}/${quote.year}`;
}

export function customerLabel(c: Customer | null | undefined): string {
	return c?.company?.trim() || c?.name?.trim() || '—';
}

export function statusTone(status: QuoteStatus): 'ok' | 'bad' | 'warn' | 'idle' {
	return status === 'accepted' ? 'ok' : status === 'rejected' ? 'bad' : status === 'sent' ? 'warn' : 'idle';
}

/** Money text: cents as euros with the number conventions of the interface language. */
export function moneyCents(cents: number, locale: string): string {
	return money(cents / 100, locale);
}
export function money(euros: number, locale: string): string {
	return new Intl.NumberFormat(locale === 'it' ? 'it-IT' : 'en-GB', { style: 'currency', currency: 'EUR' }).format(euros);
}

// ---- the editor's number fields -------------------------------------------------------------------

export type NumberReading = { ok: true; value: number } | { ok: false; value: null };

/**
 * Reads a number as a person types it: "1,5" and "1.5" are one and a half; with a comma the points
 * are thousands separators ("1.234,50" is 1234.5), as are points in groups of three when there are
 * two or more of them ("1.234.567"). Blank text is 0; anything else is not a number (no silent 0).
 */
export function readNumber(text: string): NumberReading {
	const t = text.replace(/[\s\u00a0\u202f€]/g, '');
	if (t === '') return { ok: true, value: 0 };
	let plain: string | null = null;
	if (t.includes(',')) {
		if (/^[-+]?(\d+(,\d*)?|,\d+)$/.test(t) || /^[-+]?\d{1,3}(\.\d{3})+(,\d*)?$/.test(t)) plain = t.replace(/\./g, '').replace(',', '.');
	} else if (/^[-+]?(\d+(\.\d*)?|\.\d+)$/.test(t)) plain = t;
	else if (/^[-+]?\d{1,3}(\.\d{3}){2,}$/.test(t)) plain = t.replace(/\./g, '');
	if (plain === null) return { ok: false, value: null };
	const value = Number(plain);
	return Number.isFinite(value) ? { ok: true, value } : { ok: false, value: null };
}

export const clampPercent = (n: number) => Math.min(100, Math.max(0, n));

// ---- quote drafts ---------------------------------------------------------------------------------

export interface DraftLine {
	line: QuoteLine;
	asked: string;
	matched: boolean;
}
export interface MappedDraft {
	customer: Customer;
	lines: DraftLine[];
}

const MAX_DRAFT_LINES = 50;
const clean = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const draftQty = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 && v <= 1_000_000_000 ? v : 1);
const joinNote = (text: string, note: string) => (note ? `${text} — ${note}` : text);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Claude's answer and the products its catalogue searches returned, as a customer and quote lines. */
export function mapQuoteDraft(answer: unknown, products: unknown, settings: Pick<QuoteSettings, 'priceField' | 'vat'>): MappedDraft {
	const byCode = new Map<string, Product>();
	for (const p of Array.isArray(products) ? products : []) {
		if (isObject(p) && typeof p.code === 'string' && p.code !== '') byCode.set(p.code, p as unknown as Product);
	}
	const a = isObject(answer) ? answer : {};
	const c = isObject(a.customer) ? a.customer : {};
	const customer = { ...emptyCustomer(), name: clean(c.name), company: clean(c.company), email: clean(c.email), phone: clean(c.phone) };
	const entries = (Array.isArray(a.items) ? a.items : [])
		.map((raw) => {
			const it = isObject(raw) ? raw : {};
			return { asked: clean(it.asked), qty: draftQty(it.qty), note: clean(it.note), best: byCode.get(clean(it.code)) ?? null };
		})
		.filter((e) => e.asked !== '' || e.best !== null)
		.slice(0, MAX_DRAFT_LINES);
	const lines = entries.map(({ asked, qty, note, best }): DraftLine => {
		if (best) {
			const description = typeof best.description === 'string' ? best.description : '';
			return {
				line: {
					code: best.code, description: joinNote(description, note), qty, um: typeof best.um === 'string' ? best.um : '',
					price: netPrice({ prices: isObject(best.prices) ? best.prices : {} }, settings.priceField, settings.vat) ?? 0,
					discount: 0, vat: settings.vat
				},
				asked: asked || description,
				matched: true
			};
		}
		return { line: { code: '', description: joinNote(asked, note), qty, um: '', price: 0, discount: 0, vat: settings.vat }, asked, matched: false };
	});
	return { customer, lines };
}
