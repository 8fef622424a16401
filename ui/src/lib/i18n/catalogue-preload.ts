// The script at the head of every built page (the build inlines it, with the files of each language's
// catalogue from its manifest): the page's catalogue starts loading with the interface's own code, not
// once that code has run and asked for it.
import { pageLocale } from './locale';
import type { Locale } from './locales';

export type CatalogueFiles = Record<Locale, string[]>;

export function preloadCatalogue(files: CatalogueFiles, doc: Document = document): void {
	for (const href of files[pageLocale()] ?? []) {
		const link = doc.createElement('link');
		link.rel = 'modulepreload';
		link.href = href;
		// Told apart from the links the interface's code adds when it imports a chunk itself.
		link.dataset.catalogue = '';
		doc.head.appendChild(link);
	}
}
