export type Locale = 'it' | 'en';
export const LOCALES: { id: Locale; name: string }[] = [
	{ id: 'it', name: 'Italiano' },
	{ id: 'en', name: 'English' },
];

// Keys are looked up dynamically by many screens; the catalogue is typed loosely on purpose.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Catalogue = any;
