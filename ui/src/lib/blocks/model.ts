// Block model shared by every block view: descriptors, seen marks, badges and the loader that lets
// only the newest load of a block decide what is shown.

import type { Item } from './items';
import type { Catalogue } from '$lib/i18n/locales';

export type Visibility = 'client_read' | 'client_write' | 'admin';

export interface LocalText {
	it?: string;
	en?: string;
}

export interface BlockDescriptor {
	key: string;
	type: string;
	title?: LocalText | null;
	description?: LocalText | null;
	visibility?: Visibility | string;
	[k: string]: unknown;
}

/** What the blocks page hands a block view. */
export interface BlockViewProps {
	data: BlockData;
	companyId: string;
	instance: string;
	archive?: string[] | null;
	onchange: () => Promise<boolean>;
}

export interface BlockData {
	block: BlockDescriptor & Record<string, any>;
	items: Item[];
	role: 'admin' | 'client' | string;
	me: string | null;
	canWrite: boolean;
	canMoveAll?: boolean;
}

export const BLOCK_ICONS: Record<string, string> = {
	info: 'info',
	notes: 'sticky-note',
	feedback: 'message-square-text',
	files: 'folder',
	kanban: 'square-kanban',
	timeline: 'calendar-clock',
	form: 'list-checks',
	credentials: 'key-round',
	questions: 'message-circle-question-mark',
	report: 'file-chart-column',
	automations: 'workflow',
	links: 'link',
	palette: 'palette',
	typography: 'type'
};

/** Block types this interface draws; the others show the "coming soon" note. */
export const VIEW_TYPES = new Set([
	'files', 'kanban', 'timeline', 'form', 'palette', 'typography',
	'info', 'notes', 'credentials', 'questions', 'report', 'automations', 'links', 'feedback'
]);

export function hasView(type: string): boolean {
	return VIEW_TYPES.has(type);
}

export function needsAttention(data: Record<string, any>, viewer: 'admin' | 'client'): boolean {
	const status = typeof data?.status === 'string' ? data.status : 'open';
	if (data?.source === 'client') return viewer === 'admin' && status === 'open';
	return viewer === 'client' ? status === 'open' : status === 'answered';
}

export function personOrNull(value: unknown): { id?: string; name: string } | null {
	if (value && typeof value === 'object' && typeof (value as any).name === 'string' && (value as any).name) {
		return value as { name: string };
	}
	return null;
}

export function latestTime(items: Item[]): number {
	let latest = 0;
	for (const it of items) {
		latest = Math.max(latest, Number(it.updatedAt) || 0, Number(it.createdAt) || 0);
	}
	return latest;
}

export function seenKey(company: string, instance: string, block: string): string {
	return `tavlo:seen:${company}:${instance}:${block}`;
}

export function readSeen(key: string): number | null {
	try {
		const raw = localStorage.getItem(key);
		if (raw === null) return null;
		const n = Number(raw);
		return Number.isFinite(n) ? n : 0;
	} catch {
		return null;
	}
}

/** Stores the larger of the block's latest time and the mark already held; returns the new mark. */
export function updateSeen(key: string, items: Item[]): number {
	const mark = Math.max(latestTime(items), readSeen(key) ?? 0);
	try {
		localStorage.setItem(key, String(mark));
	} catch {
		/* storage unavailable: the mark holds for this run only */
	}
	return mark;
}

export function isUnread(data: BlockData | undefined, selected: boolean, mark: number | null): boolean {
	if (!data || selected || mark === null) return false;
	return latestTime(data.items) > mark;
}

/** What a block's badge says to a screen reader: questions to handle or waiting, else answers missing. */
export function blockBadgeLabel(type: string, n: number, role: string, t: Pick<Catalogue, 'questions' | 'blocks'>): string {
	if (type === 'questions') return role === 'admin' ? t.questions.toRead(n) : t.questions.pending(n);
	return t.blocks.missingAnswers(n);
}

export function blockBadge(data: BlockData | undefined, role: string): number {
	if (!data) return 0;
	const type = data.block?.type;
	if (type === 'questions') {
		const viewer = role === 'admin' ? 'admin' : 'client';
		return data.items.filter((it) => needsAttention(it.data ?? {}, viewer)).length;
	}
	if (type === 'form') {
		const questions: any[] = Array.isArray(data.block.questions) ? data.block.questions : [];
		const answers = data.items[0]?.data?.answers ?? {};
		return questions.filter((q) => {
			const a = answers?.[q.key];
			return typeof a !== 'string' || a.trim() === '';
		}).length;
	}
	return 0;
}

export type Loaded = BlockData | { error: true } | undefined;

export function isGood(value: Loaded): value is BlockData {
	return !!value && !('error' in value);
}

/**
 * Loads block data per key. Only the newest load of a key within the current generation may store
 * its outcome; good data is never replaced by an error.
 */
export class BlockLoader {
	private generation = 0;
	private counter = 0;
	private newest = new Map<string, number>();
	private running = new Map<string, Promise<boolean>>();
	data = new Map<string, Loaded>();

	constructor(
		private fetch: (key: string) => Promise<BlockData>,
		private onChange: () => void = () => {}
	) {}

	reset() {
		this.generation++;
		this.newest.clear();
		this.running.clear();
		this.data = new Map();
		this.onChange();
	}

	/** Resolves true when this load stored good data, false otherwise (dropped or failed). */
	load(key: string, onGood?: (data: BlockData) => void): Promise<boolean> {
		const run = this.fetchOnce(key, onGood);
		this.running.set(key, run);
		return run;
	}

	/**
	 * Like load, but a load overtaken by a newer one of the same key answers what the newest one
	 * answers: whoever waits for a list that holds a change just stored gets that list, not a drop.
	 */
	async latest(key: string, onGood?: (data: BlockData) => void): Promise<boolean> {
		const generation = this.generation;
		let run = this.load(key, onGood);
		for (;;) {
			const ok = await run;
			const newest = this.running.get(key);
			if (ok || generation !== this.generation || !newest || newest === run) return ok;
			run = newest;
		}
	}

	private async fetchOnce(key: string, onGood?: (data: BlockData) => void): Promise<boolean> {
		const request = ++this.counter;
		const generation = this.generation;
		this.newest.set(key, request);
		const current = () => this.generation === generation && this.newest.get(key) === request;
		try {
			const result = await this.fetch(key);
			if (!current()) return false;
			this.data.set(key, result);
			onGood?.(result);
			this.onChange();
			return true;
		} catch {
			if (!current()) return false;
			if (!isGood(this.data.get(key))) {
				this.data.set(key, { error: true });
				this.onChange();
			}
			return false;
		}
	}
}

/** Tracks requests of one kind so that only the reply of the newest one is applied. */
export class Newest {
	private n = 0;
	begin(): () => boolean {
		const mine = ++this.n;
		return () => mine === this.n;
	}
}

/**
 * A block view that broke while drawing: written to the console and sent to the crash reporter, so
 * that the team hears of it, not only whoever had the console open.
 */
export function reportBlockError(key: string, error: unknown, report: (source: string, message: string, stack?: string) => void): void {
	console.error(`block ${key}`, error);
	const message = error instanceof Error ? error.message : String(error);
	report('web', `block ${key}: ${message}`, error instanceof Error ? error.stack : undefined);
}
