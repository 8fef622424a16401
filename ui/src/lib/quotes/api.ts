// Clients for one quotes module instance and for the company's catalogue, and the quote draft call.

import { clientFetch, getJson, sendJson } from '$lib/workspace/http';
import { path, query } from '$lib/utils/path';
import { API_BASE } from '$lib/api/config';
import {
	mapQuoteDraft, quoteQuery, quoteStats,
	type CatalogRecord, type Customer, type EasyfattLinkReply, type MappedDraft, type Product, type Quote, type QuoteLine,
	type QuoteQuery, type QuoteSettings, type QuotesListReply, type QuotesViewReply
} from './model';

const base = (c: string, i: string) => path`/quotes/${c}/${i}`;

export interface QuoteSeed {
	customer?: Customer;
	lines?: QuoteLine[];
	notes?: string;
}
export type QuotePatch = Pick<Quote, 'customer' | 'lines' | 'notes' | 'validUntil' | 'status'>;

/** The view reply with its optional members filled in: total from the quotes, statistics counted locally. */
export function completeView(reply: QuotesViewReply): Required<QuotesViewReply> {
	return { ...reply, total: reply.total ?? reply.quotes.length, stats: reply.stats ?? quoteStats(reply.quotes) };
}

export const quotesApi = {
	view: (c: string, i: string, q: QuoteQuery) => getJson<QuotesViewReply>(base(c, i) + quoteQuery(q)),
	list: (c: string, i: string, q: QuoteQuery) => getJson<QuotesListReply>(base(c, i) + '/list' + quoteQuery(q)),
	settings: async (c: string, i: string, settings: QuoteSettings) => {
		await sendJson('PUT', base(c, i) + '/settings', settings);
	},
	create: (c: string, i: string, seed: QuoteSeed) => sendJson<Quote>('POST', base(c, i), seed),
	update: (c: string, i: string, id: string, patch: QuotePatch) => sendJson<Quote>('PATCH', base(c, i) + path`/${id}`, patch),
	remove: async (c: string, i: string, id: string) => {
		await clientFetch(base(c, i) + path`/${id}`, { method: 'DELETE' });
	},
	easyfatt: (c: string, i: string) => getJson<EasyfattLinkReply>(base(c, i) + '/easyfatt'),
	newEasyfatt: (c: string, i: string) => sendJson<EasyfattLinkReply>('POST', base(c, i) + '/easyfatt'),
	pdf: async (c: string, i: string, id: string, brand?: string | null) => {
		const r = await clientFetch(base(c, i) + path`/${id}/pdf` + (brand ? query([['brand', brand]]) : ''));
		return r.blob();
	}
};

export const catalogApi = {
	set: async (c: string, fields: Pick<CatalogRecord, 'source' | 'where'>) => {
		await sendJson('PUT', path`/catalog/${c}`, fields);
	},
	key: (c: string) => sendJson<{ password: string }>('POST', path`/catalog/${c}/key`),
	search: (c: string, text: string) => getJson<{ products: Product[] }>(path`/catalog/${c}/search` + '?q=' + encodeURIComponent(text)),
	/** A short-lived token that opens this catalogue's MCP tool and nothing else. */
	mcpToken: (c: string) => sendJson<{ token: string; expiresIn: number }>('POST', path`/catalog/${c}/mcp-token`)
};

/** The catalogue's MCP address for the quote-draft runs. */
export function catalogMcpUrl(c: string, origin = API_BASE): string {
	return `${origin}/app` + path`/catalog/${c}/mcp`;
}

export const NO_ACCESS = "Accesso scaduto: esci e rientra nell'app.";

export interface DraftDeps {
	accessToken: () => Promise<string | null>;
	scopedToken: (c: string) => Promise<string>;
	run: (args: { text: string; url: string; token: string }) => Promise<{ answer?: unknown; products?: unknown } | null>;
	origin?: string;
}

async function defaultDeps(): Promise<DraftDeps> {
	const [{ tokens }, { invoke }] = await Promise.all([import('$lib/auth'), import('$lib/shell')]);
	return {
		accessToken: () => tokens.getAccessToken(),
		scopedToken: async (c) => (await catalogApi.mcpToken(c)).token,
		run: (args) => invoke('claude_quote_draft', args)
	};
}

/**
 * Claude Code reads the request on this computer against the catalogue's MCP tool. The run carries a
 * token that opens that tool only, never the user's own access token.
 */
export async function draftQuoteFromText(c: string, text: string, settings: QuoteSettings, deps?: DraftDeps): Promise<MappedDraft> {
	const d = deps ?? (await defaultDeps());
	const access = await d.accessToken().catch(() => null);
	if (!access) throw new Error(NO_ACCESS);
	const token = await d.scopedToken(c);
	const reply = await d.run({ text, url: catalogMcpUrl(c, d.origin), token });
	return mapQuoteDraft(reply?.answer ?? {}, reply?.products ?? [], settings);
}
