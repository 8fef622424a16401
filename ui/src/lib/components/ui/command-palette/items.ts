// What the palette lists: search-only items join once the search has a non-blank character; items are
// grouped in the order of each group's first item.

export interface PaletteItem {
	id: string;
	group: string;
	label: string;
	// eslint-disable-next-line @typescript-eslint/no-explicit-any
	icon?: any;
	moduleMark?: { module: string; icon?: string; iconUrl?: string | null };
	mark?: { name: string; logo?: string | null; color?: string | null };
	hint?: string;
	keywords?: string[];
	searchOnly?: boolean;
	run: () => void;
}

export function listed(items: PaletteItem[], search: string): { group: string; items: PaletteItem[] }[] {
	const typing = search.trim() !== '';
	const groups = new Map<string, PaletteItem[]>();
	for (const item of items) {
		if (item.searchOnly && !typing) continue;
		groups.set(item.group, [...(groups.get(item.group) ?? []), item]);
	}
	return [...groups].map(([group, list]) => ({ group, items: list }));
}

/** The text the menu matches against: the label, the hint (else the mark's name) and the id. */
export const searchValue = (item: PaletteItem) => `${item.label} ${item.hint ?? item.mark?.name ?? ''} ${item.id}`;

/** Ctrl+K or Cmd+K without Shift and Alt. */
export const isPaletteKey = (e: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }) =>
	(e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'k';
