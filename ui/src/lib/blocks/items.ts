// Optimistic item store shared by the block views: changes show at once, requests of one item run
// one after the other, a failure rolls the item back to the server's state.

import { isTransportError } from '$lib/workspace/connection.svelte';
import { localeStore } from '$lib/i18n/store.svelte';
import { errorMessage as failureText } from '$lib/utils/error';

export interface Item {
	id: string;
	data: Record<string, any>;
	position: number;
	authorRole?: string;
	authorCustomerId?: string | null;
	createdAt?: number;
	updatedAt?: number;
}

export interface Viewer {
	role: string;
	me: string | null | undefined;
}

export interface Change {
	data?: Record<string, unknown>;
	position?: number;
}

/** refresh resolves to true when fresh server data arrived, false when the reload failed. */
export interface ItemStoreOptions {
	items: () => Item[];
	viewer: () => Viewer;
	refresh: () => Promise<boolean | void>;
	toastError: (message: string) => void;
	onChange?: () => void;
	/** How an error becomes the text shown; the kanban swaps 409 for its own text. */
	errorText?: (error: unknown) => string;
	settleTimeoutMs?: number;
}

interface Queue {
	tail: Promise<unknown>;
	count: number;
	generation: number;
}

export function isPendingItem(item: { id: string }): boolean {
	return item.id.startsWith('tmp-');
}

let tmpCounter = 0;

export function errorMessage(error: unknown): string {
	// The transport's own text (often in English, often technical) stays in the connection's details.
	return isTransportError(error) ? localeStore.t.connection.failed : failureText(error);
}

export class BlockItemStore {
	private pending: Item[] = [];
	private patches = new Map<string, Change>();
	private removals = new Set<string>();
	private queues = new Map<string, Queue>();
	/** Overlays kept after a refresh that failed: dropped once the server list is replaced. */
	private stale = new Map<string, Item[]>();
	private stalePending = new Map<Item, Item[]>();

	constructor(private opts: ItemStoreOptions) {}

	private changed() {
		this.opts.onChange?.();
	}

	private text(error: unknown): string {
		return this.opts.errorText ? this.opts.errorText(error) : errorMessage(error);
	}

	private sweep(server: Item[]) {
		for (const [id, seen] of this.stale) {
			if (seen !== server && !this.queues.has(id)) {
				this.stale.delete(id);
				this.patches.delete(id);
				this.removals.delete(id);
			}
		}
		for (const [item, seen] of this.stalePending) {
			if (seen !== server) {
				this.stalePending.delete(item);
				this.pending = this.pending.filter((p) => p !== item);
			}
		}
	}

	get items(): Item[] {
		const server = this.opts.items() ?? [];
		this.sweep(server);
		const shown: Item[] = [];
		for (const item of server) {
			if (this.removals.has(item.id)) continue;
			const p = this.patches.get(item.id);
			if (!p) {
				shown.push(item);
				continue;
			}
			shown.push({
				...item,
				position: p.position ?? item.position,
				data: { ...item.data, ...(p.data ?? {}) }
			});
		}
		return shown.concat(this.pending);
	}

	async add(
		data: Record<string, unknown>,
		send: () => Promise<unknown>,
		position: number = Date.now() / 1000
	): Promise<boolean> {
		const viewer = this.opts.viewer();
		const now = Math.floor(Date.now() / 1000);
		const item: Item = {
			id: `tmp-${Date.now()}-${++tmpCounter}`,
			data: { ...data },
			position,
			authorRole: viewer.role,
			authorCustomerId: viewer.me ?? null,
			createdAt: now,
			updatedAt: now
		};
		this.pending = [...this.pending, item];
		this.changed();
		let stored = false;
		try {
			await send();
			stored = true;
		} catch (error) {
			this.opts.toastError(this.text(error));
		}
		if (stored) {
			const fresh = await this.settle();
			if (!fresh) {
				// The server holds the item but the list could not be reloaded: keep showing it
				// until the next list arrives instead of making it vanish.
				this.stalePending.set(item, this.opts.items());
				this.changed();
				return true;
			}
		}
		this.pending = this.pending.filter((p) => p !== item);
		this.changed();
		return stored;
	}

	private async settle(): Promise<boolean> {
		const timeout = this.opts.settleTimeoutMs ?? 8000;
		let timer: ReturnType<typeof setTimeout> | undefined;
		const refreshed = this.opts
			.refresh()
			.then((r) => r !== false)
			.catch(() => false);
		const timedOut = new Promise<boolean>((resolve) => {
			timer = setTimeout(() => resolve(false), timeout);
		});
		try {
			return await Promise.race([refreshed, timedOut]);
		} finally {
			clearTimeout(timer);
		}
	}

	patch(id: string, change: Change, send: () => Promise<unknown>): Promise<boolean> {
		const prev = this.patches.get(id) ?? {};
		const next: Change = { data: { ...(prev.data ?? {}), ...(change.data ?? {}) } };
		if (change.position !== undefined) next.position = change.position;
		else if (prev.position !== undefined) next.position = prev.position;
		this.patches.set(id, next);
		this.stale.delete(id);
		this.changed();
		return this.enqueue(id, send);
	}

	remove(id: string, send: () => Promise<unknown>): Promise<boolean> {
		this.removals.add(id);
		this.stale.delete(id);
		this.changed();
		return this.enqueue(id, send);
	}

	private enqueue(id: string, send: () => Promise<unknown>): Promise<boolean> {
		let queue = this.queues.get(id);
		if (!queue) {
			queue = { tail: Promise.resolve(), count: 0, generation: 0 };
			this.queues.set(id, queue);
		}
		const q = queue;
		const generation = q.generation;
		q.count++;
		const run = q.tail.then(async (): Promise<boolean> => {
			try {
				if (q.generation !== generation) return false;
				try {
					await send();
				} catch (error) {
					q.generation++;
					this.opts.toastError(this.text(error));
					this.patches.delete(id);
					this.removals.delete(id);
					this.changed();
					await this.opts.refresh().catch(() => false);
					return false;
				}
				if (q.count === 1) {
					const fresh = await this.opts.refresh().then((r) => r !== false, () => false);
					if (q.count === 1) {
						if (fresh) {
							this.patches.delete(id);
							this.removals.delete(id);
						} else {
							// Keep the change on screen: the server took it, only the reload failed.
							this.stale.set(id, this.opts.items());
						}
						this.changed();
					}
				}
				return true;
			} finally {
				q.count--;
				if (q.count === 0 && this.queues.get(id) === q) this.queues.delete(id);
			}
		});
		q.tail = run.catch(() => undefined);
		return run;
	}
}
