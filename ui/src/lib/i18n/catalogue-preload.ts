// The script at the head of every built page (the build inlines it, with the files of each language's
// catalogue from its manifest): the page's catalogue starts loading with the interface's own code, not
// once that code has run and asked for it. It also tags the page with that language.
import { pageLocale } from './locale';
import type { Locale } from './locales';

export type CatalogueFiles = Record<Locale, string[]>;

export function preloadCatalogue(files: CatalogueFiles, doc: Document = document): void {
	const locale = pageLocale();
	// The page is tagged with the language it shows from its first paint (assistive technology reads it).
	doc.documentElement.lang = locale;
	for (const href of files[locale] ?? []) {
		const link = doc.createElement('link');
		link.rel = 'modulepreload';
		link.href = href;
		// Told apart from the links the interface's code adds when it imports a chunk itself.
		link.dataset.catalogue = '';
		doc.head.appendChild(link);
	}
}
