// What the console's sidebar holds while one module instance of a company is open, and where its two
// fixed rows lead: the company's row closes the instance (the company's page of that module shows),
// the row at the bottom opens the module's activations.
import { groupSections, type SectionGroup } from '$lib/workspace/section-groups';
import type { Section } from '$lib/workspace/sections.svelte';
import type { ConsoleInstance, Place } from './model';

export interface InstanceNav {
	back: Place;
	/** A site builder lists its sites between the instance and its sections. */
	sites: boolean;
	groups: { group: SectionGroup; sections: Section[] }[];
	settings: Place;
}

export function instanceNav(place: Place, open: Pick<ConsoleInstance, 'module'>, sections: Section[]): InstanceNav {
	return {
		back: { section: place.section, instance: null },
		sites: open.module === 'site_builder',
		groups: groupSections(sections),
		settings: { section: `module:${open.module}`, instance: null },
	};
}
