import { toast } from 'svelte-sonner';
import { BlockItemStore, type Item, type Viewer, type ItemStoreOptions } from './items';

/** The reactive face of the optimistic item store for a block view. */
export function useBlockItems(
	items: () => Item[],
	viewer: () => Viewer,
	refresh: () => Promise<boolean | void>,
	extra: Partial<ItemStoreOptions> = {}
) {
	let version = $state(0);
	const store = new BlockItemStore({
		items,
		viewer,
		refresh,
		toastError: (m) => toast.error(m),
		onChange: () => version++,
		...extra
	});
	const shown = $derived.by(() => {
		void version;
		return store.items;
	});
	return {
		get items() {
			return shown;
		},
		add: store.add.bind(store),
		patch: store.patch.bind(store),
		remove: store.remove.bind(store)
	};
}
