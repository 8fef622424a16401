// Sections of the open module view, shared by the navigation, the module header and the view.

export interface Section {
	value: string;
	label: string;
	// eslint-disable-next-line @typescript-eslint/no-explicit-any
	icon?: any;
	badge?: string;
	badgeLabel?: string;
	unread?: boolean;
	description?: string;
	/** The tab group of a view that has them: general, client-only or staff-only (none counts as general). */
	group?: 'general' | 'client' | 'admin';
}

class ModuleSections {
	sections = $state<Section[]>([]);
	value = $state('');
	/** One-shot target: the block to select at the module view's next (re)load. */
	wanted = $state<string | null>(null);
}

export const moduleSections = new ModuleSections();
