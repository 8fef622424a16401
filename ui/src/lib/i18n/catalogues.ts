// Both catalogues at once, for tests and tools. The interface itself loads one language at a time
// through the locale store: nothing the pages import may import this module.
import en from './catalogue-en';
import it from './catalogue-it';
import type { Catalogue, Locale } from './locales';

export { LOCALES, type Locale, type Catalogue } from './locales';

export const catalogues: Record<Locale, Catalogue> = { it, en };
