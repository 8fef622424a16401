import { mergeParts, type Tree } from './merge';

export type Locale = 'it' | 'en';
export const LOCALES: { id: Locale; name: string }[] = [
	{ id: 'it', name: 'Italiano' },
	{ id: 'en', name: 'English' },
];

// Keys are looked up dynamically by many screens; the catalogue is typed loosely on purpose.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Catalogue = any;

const itParts = import.meta.glob<{ default: Tree }>('./catalogues/*.it.ts', { eager: true });
const enParts = import.meta.glob<{ default: Tree }>('./catalogues/*.en.ts', { eager: true });

export const catalogues: Record<Locale, Catalogue> = {
	it: mergeParts(itParts),
	en: mergeParts(enParts),
};
