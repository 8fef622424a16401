// The kanban board's rules: card reading, positions between neighbours, search, read marks.
import type { Item } from '../items';

export interface Column { key: string; title?: { it?: string; en?: string }; done?: boolean }
export interface Comment { text: string; at: string; by: string; author?: { id?: string; name?: string } | null }
export interface Card { id: string; title: string; description: string; column: string; due: string | null; proposed: boolean; comments: Comment[]; item: Item }

export function cardOf(item: Item): Card {
	const d = item.data ?? {};
	return {
		id: item.id,
		title: typeof d.title === 'string' ? d.title : '',
		description: typeof d.description === 'string' ? d.description : '',
		column: typeof d.column === 'string' ? d.column : '',
		due: typeof d.due === 'string' && d.due ? d.due : null,
		proposed: d.proposed === true,
		comments: Array.isArray(d.comments) ? d.comments : [],
		item
	};
}

/** The column a card is shown in: an unknown column key goes to the first column. */
export function shownColumn(columns: Column[], card: Card): string {
	return columns.some((c) => c.key === card.column) ? card.column : (columns[0]?.key ?? card.column);
}

export function doneColumns(columns: Column[]): Set<string> {
	const done = columns.filter((c) => c.done === true).map((c) => c.key);
	if (done.length === 0 && columns.length) done.push(columns[columns.length - 1].key);
	return new Set(done);
}

export { romeToday } from '$lib/utils/time';

export function isOverdue(card: Card, column: string, done: Set<string>, today: string): boolean {
	return !!card.due && card.due < today && !done.has(column);
}

export function positionBetween(before: number | undefined, after: number | undefined): number {
	if (before === undefined && after === undefined) return 1;
	if (before === undefined) return (after as number) - 1;
	if (after === undefined) return before + 1;
	return (before + after) / 2;
}

/**
 * Where a card goes when the keyboard moves it: Left and Right to the end of the previous or next column,
 * Up and Down one place in its column (`list`: the cards its column shows, in order, the card among
 * them). Null when the card is already at that edge.
 */
export function keyboardMove(
	key: string,
	card: Card,
	columnKeys: string[],
	here: string,
	shownIn: (column: string) => Card[]
): { column: string; position: number } | null {
	const ci = columnKeys.indexOf(here);
	if (key === 'ArrowLeft' || key === 'ArrowRight') {
		const to = columnKeys[ci + (key === 'ArrowLeft' ? -1 : 1)];
		if (ci < 0 || to === undefined) return null;
		const others = shownIn(to).filter((c) => c.id !== card.id);
		return { column: to, position: positionBetween(others.at(-1)?.item.position, undefined) };
	}
	if (key === 'ArrowUp' || key === 'ArrowDown') {
		const list = shownIn(here);
		const at = list.findIndex((c) => c.id === card.id);
		const index = at + (key === 'ArrowUp' ? -1 : 1);
		if (at < 0 || index < 0 || index >= list.length) return null;
		const others = list.filter((c) => c.id !== card.id);
		return { column: here, position: positionBetween(others[index - 1]?.item.position, others[index]?.item.position) };
	}
	return null;
}

const fold = (s: string) => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

export function matches(card: Card, query: string): boolean {
	const words = fold(query).split(/\s+/).filter(Boolean);
	if (words.length === 0) return true;
	const hay = fold(`${card.title} ${card.description}`);
	return words.every((w) => hay.includes(w));
}

export function markdownToPlain(text: string): string {
	return text
		.split('\n')
		.filter((line) => !/^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$/.test(line))
		.map((line) =>
			line
				.replace(/^\s*#{1,6}\s/, '')
				.replace(/^\s*>\s?/, '')
				.replace(/^\s*[-*+]\s(\[[ xX]\]\s?)?/, '')
				.replace(/^\s*\d+\.\s/, '')
		)
		.join(' ')
		.replace(/\|/g, ' ')
		.replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
		.replace(/(\*\*|__)(.*?)\1/g, '$2')
		.replace(/(\*|_)(.*?)\1/g, '$2')
		.replace(/`([^`]*)`/g, '$1')
		.replace(/\s+/g, ' ')
		.trim();
}

export const latest = (item: Item) => Math.max(Number(item.updatedAt) || 0, Number(item.createdAt) || 0);

export interface ReadMarks { base: number; read: Record<string, number> }

export const readKey = (c: string, i: string, b: string) => `tavlo:reads:${c}:${i}:${b}`;

export function loadMarks(key: string): ReadMarks | null {
	try {
		const raw = localStorage.getItem(key);
		if (!raw) return null;
		const v = JSON.parse(raw);
		return { base: Number(v.base) || 0, read: v.read && typeof v.read === 'object' ? v.read : {} };
	} catch {
		return null;
	}
}

export function saveMarks(key: string, marks: ReadMarks) {
	try {
		localStorage.setItem(key, JSON.stringify(marks));
	} catch {
		/* ignored */
	}
}

export function isNew(card: Card, marks: ReadMarks, me: string | null): boolean {
	if (card.id.startsWith('tmp-')) return false;
	const r = marks.read[card.id];
	if (r === -1) return true;
	const it = card.item;
	if (it.authorCustomerId && it.authorCustomerId === me && it.updatedAt === it.createdAt) return false;
	const t = latest(it);
	return t > marks.base && t > (r ?? 0);
}

/** The values a change was based on: the server refuses the change when they moved meanwhile. */
export function expectedFor(card: Card, change: Record<string, unknown>): Record<string, unknown> {
	const out: Record<string, unknown> = {};
	for (const k of Object.keys(change)) out[k] = card.item.data?.[k] ?? null;
	return out;
}

/** The fields of the card dialog that differ from the card (title trimmed, empty due as null). */
export function cardChanges(card: Card, form: { title: string; description: string; column: string; due: string }): Record<string, unknown> {
	const next: Record<string, unknown> = { title: form.title.trim(), description: form.description, column: form.column, due: form.due || null };
	const out: Record<string, unknown> = {};
	for (const [k, v] of Object.entries(next)) {
		if (JSON.stringify(card.item.data?.[k] ?? (k === 'due' ? null : '')) !== JSON.stringify(v)) out[k] = v;
	}
	return out;
}

/** Who may drag and edit a card: the staff, or a writer who may move all cards or made this one. */
export function canEditCard(
	item: Item,
	viewer: { role: string; me: string | null; canWrite: boolean; canMoveAll?: boolean }
): boolean {
	if (item.id.startsWith('tmp-')) return false;
	if (viewer.role === 'admin') return true;
	return viewer.canWrite && (viewer.canMoveAll === true || (!!viewer.me && item.authorCustomerId === viewer.me));
}
