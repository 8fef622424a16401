import { getJson } from '$lib/workspace/http';
import { path } from '$lib/utils/path';

export type TodoKind = 'question' | 'approve' | 'task' | 'verify' | 'answer' | 'reply';

export interface TodoItem {
	kind: TodoKind;
	item: string;
	title: string;
	where: string;
	blocking: boolean;
	instance?: string;
	block?: string;
}

export const todoApi = {
	get: async (company: string) => (await getJson<{ items: TodoItem[] }>(path`/todo/${company}`)).items ?? []
};

/**
 * Polling state of the to-do list: a reply is applied only when it is the newest fetch and still
 * for the chosen company; new questions notify once, never on a company's first fetch.
 */
export class TodoPoller {
	items: TodoItem[] = [];
	private lastKey: string | null = null;
	private counter = 0;

	constructor(
		private deps: {
			fetch: (company: string) => Promise<TodoItem[]>;
			company: () => string | null;
			notify: (title: string) => void;
			onChange: () => void;
			log?: (label: string, e: unknown) => void;
		}
	) {}

	async poll(): Promise<void> {
		const key = this.deps.company();
		if (!key) return;
		const mine = ++this.counter;
		if (this.lastKey !== key && this.items.length) {
			// Another company's items never stay under this one, even when its fetch fails.
			this.items = [];
			this.lastKey = null;
			this.deps.onChange();
		}
		let items: TodoItem[];
		try {
			items = await this.deps.fetch(key);
		} catch (e) {
			(this.deps.log ?? console.warn)('Da fare per te', e);
			return;
		}
		if (mine !== this.counter || this.deps.company() !== key) return;
		if (this.lastKey === key) {
			const known = new Set(this.items.map((i) => i.item));
			for (const it of items) if (it.kind === 'question' && !known.has(it.item)) this.deps.notify(it.title);
		}
		this.items = items;
		this.lastKey = key;
		this.deps.onChange();
	}
}
