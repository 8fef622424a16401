// Summaries of a module's blocks for the info sheet's status overview, and the embeddability check
// of the sheet's site preview.
import { needsAttention, type BlockDescriptor } from '../model';
import type { Item } from '../items';
import type { Catalogue } from '$lib/i18n/locales';

export type BlockSummary =
	| { kind: 'feedback'; open: number; done: number }
	| { kind: 'kanban'; doing: number; done: number; total: number }
	| { kind: 'timeline'; next: { title: string; date: string } | null }
	| { kind: 'questions'; waiting: number }
	| { kind: 'form'; missing: number; total: number }
	| { kind: 'files'; count: number; latest: string | null }
	| { kind: 'report'; latest: string | null }
	| { kind: 'count'; count: number };

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** What a status tile shows: a large figure, the label beside it (or alone), a sub-line, a progress bar. */
export interface SummaryTile {
	figure?: number;
	label: string;
	sub?: string;
	progress?: number;
}

type OverviewTexts = Catalogue['blocks']['overview'];

/**
 * The tile of a summary. A label beside a figure names what is counted without writing the number
 * again: the figure says it.
 */
export function summaryTile(
	s: BlockSummary,
	c: { staff: boolean; texts: OverviewTexts; formatDate: (d: Date | string) => string; relativeTime: (d: Date) => string; monthWords: (period: string) => string }
): SummaryTile {
	const o = c.texts;
	switch (s.kind) {
		case 'feedback':
			return s.open > 0 || s.done > 0 ? { figure: s.open, label: o.feedbackOpen(s.open), sub: s.done > 0 ? o.feedbackDone(s.done) : undefined } : { label: o.feedbackHint };
		case 'kanban':
			return s.total > 0 ? { figure: s.doing, label: o.kanbanDoing(s.doing), sub: o.kanbanDone(s.done, s.total), progress: Math.round((s.done / s.total) * 100) } : { label: o.kanbanEmpty };
		case 'timeline':
			return s.next ? { label: s.next.title, sub: `${c.formatDate(s.next.date)} · ${c.relativeTime(new Date(`${s.next.date}T12:00:00`))}` } : { label: o.timelineNone };
		case 'questions':
			return s.waiting > 0 ? { figure: s.waiting, label: c.staff ? o.questionsAdmin(s.waiting) : o.questionsClient(s.waiting) } : { label: o.questionsNone };
		case 'form':
			return s.missing > 0 ? { figure: s.missing, label: o.formMissing(s.missing) } : { label: o.formDone };
		case 'files':
			return s.count > 0 ? { figure: s.count, label: o.files(s.count), sub: s.latest ? o.filesLatest(s.latest) : undefined } : { label: o.filesNone };
		case 'report':
			return { label: s.latest ? o.reportLatest(c.monthWords(s.latest)) : o.reportNone };
		default:
			return { figure: s.count, label: o.items(s.count) };
	}
}

export function blockSummary(
	view: BlockDescriptor & Record<string, any>,
	data: { block?: Record<string, any>; items: Item[] },
	role: string,
	today: string
): BlockSummary {
	const items = data.items ?? [];
	switch (view.type) {
		case 'feedback': {
			const status = (it: Item) => text(it.data?.status) || 'open';
			return {
				kind: 'feedback',
				open: items.filter((it) => status(it) === 'open').length,
				done: items.filter((it) => ['resolved', 'rejected', 'closed'].includes(status(it))).length
			};
		}
		case 'kanban': {
			const columns: { key: string; done?: boolean }[] = Array.isArray(data.block?.columns) ? data.block.columns : Array.isArray(view.columns) ? view.columns : [];
			const marked = columns.filter((c) => c.done).map((c) => c.key);
			const doneKeys = new Set(marked.length ? marked : columns.length ? [columns[columns.length - 1].key] : []);
			const first = columns[0]?.key;
			const col = (it: Item) => text(it.data?.column);
			return {
				kind: 'kanban',
				done: items.filter((it) => doneKeys.has(col(it))).length,
				doing: items.filter((it) => !doneKeys.has(col(it)) && col(it) !== first && columns.some((c) => c.key === col(it))).length,
				total: items.length
			};
		}
		case 'timeline': {
			const dated = items
				.map((it) => ({ title: text(it.data?.title), date: text(it.data?.date) }))
				.filter((e) => e.date)
				.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
			return { kind: 'timeline', next: dated.find((e) => e.date >= today) ?? null };
		}
		case 'questions': {
			const viewer = role === 'admin' ? 'admin' : 'client';
			return { kind: 'questions', waiting: items.filter((it) => needsAttention(it.data ?? {}, viewer)).length };
		}
		case 'form': {
			const questions: { key: string }[] = Array.isArray(data.block?.questions) ? data.block.questions : [];
			const answers = items[0]?.data?.answers ?? {};
			const missing = questions.filter((q) => text(answers?.[q.key]).trim() === '').length;
			return { kind: 'form', missing, total: questions.length };
		}
		case 'files': {
			const files = items.filter((it) => it.data?.kind !== 'folder').sort((a, b) => (Number(b.createdAt) || 0) - (Number(a.createdAt) || 0));
			return { kind: 'files', count: files.length, latest: files.length ? text(files[0].data?.name) || null : null };
		}
		case 'report': {
			let latest: string | null = null;
			for (const it of items) {
				const p = text(it.data?.period);
				if (it.data?.status === 'published' && p && (latest === null || p > latest)) latest = p;
			}
			return { kind: 'report', latest };
		}
		default:
			return { kind: 'count', count: items.length };
	}
}

/** One of the module's other blocks as the info sheet's overview gets it. */
export interface InfoSection {
	view: BlockDescriptor & Record<string, any>;
	data: { block?: Record<string, any>; items: Item[] } | undefined | 'error';
	// eslint-disable-next-line @typescript-eslint/no-explicit-any
	icon: any;
}

export function summaryNeedsYou(s: BlockSummary): boolean {
	return (s.kind === 'questions' && s.waiting > 0) || (s.kind === 'form' && s.missing > 0);
}

export type HeadFetch = (url: string, init: { method: string }) => Promise<{ status: number; headers: { get(name: string): string | null } }>;

/** Whether the headers of a page's answer let it be shown in a frame. */
export function framable(status: number, headers: { get(name: string): string | null }): boolean {
	if (status < 200 || status > 299) return false;
	if (headers.get('x-frame-options') !== null) return false;
	const csp = headers.get('content-security-policy');
	if (!csp) return true;
	for (const directive of csp.split(';')) {
		const words = directive.trim().split(/\s+/).filter(Boolean);
		if (words[0]?.toLowerCase() === 'frame-ancestors') return words.slice(1).includes('*');
	}
	return true;
}

/** An embeddability check with its own memory: one request per address for as long as it lives. */
export function makeEmbedCheck(fetcher: () => Promise<HeadFetch>) {
	const known = new Map<string, Promise<boolean>>();
	return (address: string): Promise<boolean> => {
		let held = known.get(address);
		if (held) return held;
		held = (async () => {
			let url: URL;
			try {
				url = new URL(address);
			} catch {
				return false;
			}
			if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
			try {
				const f = await fetcher();
				let r = await f(address, { method: 'HEAD' });
				if (r.status === 405 || r.status === 501) r = await f(address, { method: 'GET' });
				return framable(r.status, r.headers);
			} catch {
				return false;
			}
		})();
		known.set(address, held);
		return held;
	};
}

let frameCheck: (address: string) => Promise<boolean> = makeEmbedCheck(async () => {
	const { isDesktop } = await import('$lib/shell');
	if (!isDesktop()) throw new Error('outside the desktop shell');
	const http = await import('$lib/shell/sets/http');
	return http.fetch as unknown as HeadFetch;
});

/** The check the sheet uses: through the desktop shell's HTTP command set, never the page's own fetch. */
export const embedCheck = (address: string): Promise<boolean> => frameCheck(address);

/** Puts another check in place of the shell's, for a page without the desktop shell (the design gallery). */
export function replaceEmbedCheck(check: (address: string) => Promise<boolean>): void {
	frameCheck = check;
}

/** The host of an address without a leading "www."; the text itself when it does not parse. */
export function hostOf(address: string): string {
	try {
		return new URL(address).hostname.replace(/^www\./, '') || address;
	} catch {
		return address;
	}
}
