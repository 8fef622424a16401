// Where the console's sidebar leads while one module instance of a company is open: the company's row
// closes the instance (the company's page of that module shows), the row at the bottom opens the
// module's activations; a site builder lists its sites between the instance and its sections.
import type { ConsoleInstance, Place } from './model';

export interface InstanceNav {
	back: Place;
	sites: boolean;
	settings: Place;
}

export function instanceNav(place: Place, open: Pick<ConsoleInstance, 'module'>): InstanceNav {
	return {
		back: { section: place.section, instance: null },
		sites: open.module === 'site_builder',
		settings: { section: `module:${open.module}`, instance: null },
	};
}
