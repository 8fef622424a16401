import { describe, expect, it, vi } from 'vitest';
import { BlockItemStore, errorMessage, type Item } from './items';
import { TransportError } from '$lib/workspace/connection.svelte';
import { localeStore } from '$lib/i18n/store.svelte';

function deferred<T = void>() {
	let resolve!: (v: T) => void, reject!: (e: unknown) => void;
	const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
	return { promise, resolve, reject };
}

function setup(server: Item[]) {
	const state = { server, toasts: [] as string[], refreshOk: true, refreshes: 0 };
	const store = new BlockItemStore({
		items: () => state.server,
		viewer: () => ({ role: 'client', me: 'c1' }),
		refresh: async () => {
			state.refreshes++;
			return state.refreshOk;
		},
		toastError: (m) => state.toasts.push(m),
		settleTimeoutMs: 50
	});
	return { store, state };
}

const card = (id: string, column: string, position = 1): Item => ({ id, data: { column, title: id }, position, createdAt: 1, updatedAt: 1 });

describe('optimistic item store', () => {
	it('two quick patches, the first failing: the second is skipped, one toast, server state back', async () => {
		const { store, state } = setup([card('a', 'todo')]);
		const first = deferred();
		const second = vi.fn(async () => {});
		const p1 = store.patch('a', { data: { column: 'doing' } }, () => first.promise);
		const p2 = store.patch('a', { data: { column: 'done' }, position: 5 }, second);
		expect(store.items[0]).toMatchObject({ data: { column: 'done' }, position: 5 });
		first.reject(Object.assign(new Error('boom'), { status: 500 }));
		expect(await p1).toBe(false);
		expect(await p2).toBe(false);
		expect(second).not.toHaveBeenCalled();
		expect(state.toasts).toEqual(['boom']);
		expect(store.items[0]).toMatchObject({ data: { column: 'todo' }, position: 1 });
	});

	it('keeps a stored change on screen when the refresh after it fails, until a new list arrives', async () => {
		const { store, state } = setup([card('a', 'todo')]);
		state.refreshOk = false;
		expect(await store.patch('a', { data: { column: 'done' } }, async () => {})).toBe(true);
		expect(store.items[0].data.column).toBe('done');
		state.server = [card('a', 'done')];
		expect(store.items[0].data.column).toBe('done');
		state.server = [card('a', 'todo')]; // a later list is the server's word
		expect(store.items[0].data.column).toBe('todo');
	});

	it('drops the overlay once a refresh succeeds and no other request is queued', async () => {
		const { store, state } = setup([card('a', 'todo')]);
		const ok = store.patch('a', { data: { column: 'done' } }, async () => {
			state.server = [card('a', 'done', 1)];
		});
		expect(await ok).toBe(true);
		expect(store.items).toEqual([card('a', 'done', 1)]);
	});

	it('shows a pending addition, then drops it when the refreshed list holds the item', async () => {
		const { store, state } = setup([]);
		const send = deferred();
		const added = store.add({ title: 'New' }, () => send.promise, 3);
		expect(store.items).toHaveLength(1);
		expect(store.items[0]).toMatchObject({ data: { title: 'New' }, position: 3, authorRole: 'client', authorCustomerId: 'c1' });
		expect(store.items[0].id.startsWith('tmp-')).toBe(true);
		// milliseconds and a counter: two additions in the same millisecond still differ
		const second = store.add({ title: 'Other' }, () => send.promise, 4);
		const [a, b] = store.items.map((i) => i.id);
		expect(a).toMatch(/^tmp-\d{13}-\d+$/);
		expect(a).not.toBe(b);
		state.server = [card('x', 'todo')];
		send.resolve();
		expect(await added).toBe(true);
		expect(await second).toBe(true);
		expect(store.items.map((i) => i.id)).toEqual(['x']);
	});

	it('a failed addition disappears with its message', async () => {
		const { store, state } = setup([]);
		expect(await store.add({ title: 'N' }, async () => Promise.reject(new Error('no room')))).toBe(false);
		expect(store.items).toEqual([]);
		expect(state.toasts).toEqual(['no room']);
	});

	it('a removal hides the item and brings it back when the server refuses', async () => {
		const { store } = setup([card('a', 'todo')]);
		const send = deferred();
		const removed = store.remove('a', () => send.promise);
		expect(store.items).toEqual([]);
		send.reject(new Error('forbidden'));
		expect(await removed).toBe(false);
		expect(store.items.map((i) => i.id)).toEqual(['a']);
	});
});

describe('optimistic add with the blocks view loader', () => {
	it('two uploads whose reloads answer out of order leave no pending row beside the stored ones', async () => {
		const { BlockLoader } = await import('./model');
		const replies: Array<(v: any) => void> = [];
		const loader = new BlockLoader(() => new Promise((resolve) => replies.push(resolve)));
		const list = () => ((loader.data.get('files') as any)?.items ?? []) as Item[];
		const store = new BlockItemStore({
			items: list,
			viewer: () => ({ role: 'client', me: 'c1' }),
			refresh: () => loader.latest('files'),
			toastError: () => {},
			settleTimeoutMs: 5000
		});
		const first = deferred();
		const second = deferred();
		const a = store.add({ name: 'a.pdf' }, () => first.promise);
		const b = store.add({ name: 'b.pdf' }, () => second.promise);
		first.resolve();
		await vi.waitFor(() => expect(replies.length).toBe(1));
		second.resolve();
		await vi.waitFor(() => expect(replies.length).toBe(2));
		const stored = (ids: string[]) => ({ block: { key: 'files', type: 'files' }, items: ids.map((id) => ({ id, data: { name: `${id}.pdf` }, position: 1 })) });
		// The second reload lands first and holds both files; the first one's answer comes late.
		replies[1](stored(['a', 'b']));
		replies[0](stored(['a']));
		expect(await a).toBe(true);
		expect(await b).toBe(true);
		expect(store.items.map((i) => i.id)).toEqual(['a', 'b']);
	});
});

describe('errorMessage of the block views', () => {
	it.each<[string, unknown, () => string]>([
		['a request without an answer gives the connection text, not the transport\'s', new TransportError('ECONNRESET'), () => localeStore.t.connection.failed],
		['an answered failure gives its message', new Error('Forbidden'), () => 'Forbidden'],
		['a thrown text is the text', 'wrong-passphrase', () => 'wrong-passphrase']
	])('%s', (_, thrown, text) => {
		expect(errorMessage(thrown)).toBe(text());
	});
});
