// Questions in both directions: the record a view works with, filters, order and predictions.
import type { Item } from '../items';

export interface FileRef {
	id: string;
	name: string;
}
export interface QuestionAnswer {
	text: string;
	choice: string | null;
	at: string;
	by: 'tavlo' | 'client' | string;
	files: FileRef[];
	author?: { id?: string; name: string; email?: string };
}
export interface QuestionReply {
	at: string;
	by: string;
	text: string;
	author?: { id?: string; name: string };
}
export interface QuestionRecord {
	id: string;
	createdAt: number;
	updatedAt: number;
	question: string;
	context: string;
	choices: string[];
	blocking: boolean;
	files: FileRef[];
	source: 'team' | 'client' | string;
	status: string;
	answer: QuestionAnswer | null;
	earlier: QuestionAnswer[];
	notifiedAt: string | null;
	replies: QuestionReply[];
	author?: { id?: string; name: string; email?: string };
}

const DEFAULTS = { question: '', context: '', choices: [], blocking: false, files: [], source: 'team', status: 'open', answer: null, earlier: [], notifiedAt: null, replies: [] };

export function toRecord(item: Item): QuestionRecord {
	const d = { ...DEFAULTS, ...(item.data ?? {}) } as Record<string, any>;
	return {
		...(d as QuestionRecord),
		question: typeof d.question === 'string' ? d.question : String(d.question ?? ''),
		status: typeof d.status === 'string' && d.status ? d.status : 'open',
		id: item.id,
		createdAt: Number(item.createdAt) || 0,
		updatedAt: Number(item.updatedAt) || 0
	};
}

export type Filter = 'drafts' | 'open' | 'answered' | 'closed';
export const filtersFor = (role: string): Filter[] => (role === 'admin' ? ['drafts', 'open', 'answered', 'closed'] : ['open', 'answered', 'closed']);

export function inFilter(q: QuestionRecord, f: Filter): boolean {
	if (f === 'closed') return q.status === 'closed' || q.status === 'withdrawn';
	if (f === 'drafts') return q.status === 'draft';
	return q.status === f;
}

export function ordered(list: QuestionRecord[], f: Filter): QuestionRecord[] {
	if (f === 'closed') return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
	return [...list].sort((a, b) => Number(b.blocking) - Number(a.blocking) || a.createdAt - b.createdAt);
}

/** Where a staff member lands the first time the block has items. */
export function firstFilter(list: QuestionRecord[], role: string): Filter {
	if (role !== 'admin') return 'open';
	if (list.some((q) => q.status === 'answered')) return 'answered';
	if (list.some((q) => q.source === 'client' && q.status === 'open')) return 'open';
	if (list.some((q) => q.status === 'draft')) return 'drafts';
	return 'open';
}

/** Choices typed into the field: split at line breaks, trimmed, empties and duplicates dropped. */
export function addChoices(current: string[], typed: string): string[] {
	const out = [...current];
	for (const line of typed.split(/\r?\n/)) {
		const c = line.trim();
		if (c && !out.includes(c)) out.push(c);
	}
	return out;
}

export const letter = (i: number) => String.fromCharCode(65 + i);

/** The data shown at once for an action, before the server's answer replaces it. */
export function predict(q: QuestionRecord, action: string, by: 'tavlo' | 'client', extra: { text?: string; choice?: string | null; files?: FileRef[] } = {}): Record<string, unknown> {
	const now = new Date().toISOString();
	const reply = extra.text?.trim() ? { replies: [...q.replies, { at: now, by, text: extra.text.trim() }] } : {};
	switch (action) {
		case 'send':
			return { status: 'open' };
		case 'answer':
			if (by === 'client') return { status: 'answered', answer: { text: extra.text ?? '', choice: extra.choice ?? null, at: now, by, files: extra.files ?? [] } };
			return { status: 'closed', answer: { text: extra.text ?? '', choice: null, at: now, by }, earlier: q.answer ? [...q.earlier, q.answer] : q.earlier };
		case 'close':
			return { status: 'closed', ...reply };
		case 'reopen':
			return { status: 'open', ...reply };
		case 'withdraw':
			return { status: 'withdrawn', ...reply };
		default:
			return {};
	}
}

/**
 * The reference the staff park a question under ("waiting on the client"): an answered question of the
 * team, or an open question of the client; none for any other.
 */
export function questionParkRef(q: Pick<QuestionRecord, 'id' | 'status' | 'source'>): string | null {
	const fromClient = q.source === 'client';
	return (fromClient && q.status === 'open') || (!fromClient && q.status === 'answered') ? `item:${q.id}` : null;
}
