// The entries a navigation shows for one site-builder instance: its web projects in the store's order,
// then the new-site entry. A project entry is current when the instance is the one on screen and the
// store has that project selected; the new-site entry is current when it is on screen with no project
// selected (the wizard).
import type { ProjectRecord } from './model';

export interface SiteNavItem {
	/** The project's folder; null for the new-site entry. */
	path: string | null;
	project: ProjectRecord | null;
	current: boolean;
}

export function siteNavItems(store: { projects: { path: string; project: ProjectRecord }[]; selected: string | null }, shown: boolean): SiteNavItem[] {
	return [
		...store.projects.map((e) => ({ path: e.path, project: e.project, current: shown && store.selected === e.path })),
		{ path: null, project: null, current: shown && store.selected === null },
	];
}
