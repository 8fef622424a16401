// Records of the quotes module and its catalogue, the fixed lists, statistics, queries and the draft
// mapping. The money arithmetic lives in money.js, which the demo server loads too.

import { netPrice as netPriceOf } from './money.js';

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

// ---- prices and totals ----------------------------------------------------------------------------

export { lineCents, netPrice, quoteTotals, roundHalfUp } from './money.js';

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
					price: netPriceOf({ prices: isObject(best.prices) ? best.prices : {} }, settings.priceField, settings.vat) ?? 0,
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
