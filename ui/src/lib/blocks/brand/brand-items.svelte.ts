import { blocksApi } from '../api';
import { useBlockItems } from '../useBlockItems.svelte';
import type { Item } from '../items';
import type { BlockViewProps } from '../model';

export type { BlockViewProps as BrandBlockProps } from '../model';

/**
 * The items of a brand block in their set order (oldest first where two share a position), and the
 * writes an admin makes to them, shown at once and sent to the block in the background.
 */
export function useBrandItems(props: () => BlockViewProps) {
	const key = $derived(props().data.block.key);
	const store = useBlockItems(() => props().data.items, () => ({ role: props().data.role, me: props().data.me }), () => props().onchange());
	const sorted = $derived([...store.items].sort((a, b) => a.position - b.position || (a.createdAt ?? 0) - (b.createdAt ?? 0)));
	const add = (data: Record<string, unknown>) => store.add(data, () => blocksApi.create(props().companyId, props().instance, key, data));
	return {
		get admin() {
			return props().data.role === 'admin';
		},
		get sorted() {
			return sorted;
		},
		add,
		/** Stores the data as the item's (a new item when there is none); false when it was not kept. */
		save: (item: Item | null, data: Record<string, unknown>) =>
			item ? store.patch(item.id, { data }, () => blocksApi.update(props().companyId, props().instance, key, item.id, { data })) : add(data),
		remove: (item: Item) => store.remove(item.id, () => blocksApi.remove(props().companyId, props().instance, key, item.id))
	};
}
