// The documents section over 10,000 documents, for the keystroke measurement of run.mjs.
import { mount } from 'svelte';
import './bench.css'; // written by run.mjs beside this file's copy
import DocumentsSection from '$lib/archivio/DocumentsSection.svelte';
import { DocumentIndex, filterDocuments, searchWords } from '$lib/archivio/documents';
import type { ArchivioDocument } from '$lib/archivio/bridge';
import { localeStore } from '$lib/i18n';

const KINDS = ['pdf', 'docx', 'md', 'txt', 'image', 'audio', 'video', 'link'] as const;
const WORDS = ['contratto', 'fattura', 'preventivo', 'verbale', 'riunione', 'fornitore', 'cliente', 'ordine', 'bolla', 'listino', 'garanzia', 'manutenzione'];
const TAGS = ['Officina Rossi', 'Studio Bianchi', 'contratti', 'fatture', '2025', '2026', 'urgente', 'archiviato', 'cantiere', 'personale'];
let seed = 7;
const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
const docs: ArchivioDocument[] = Array.from({ length: 10_000 }, (_, i) => ({
	id: `d-${i}`,
	title: `${WORDS[rnd(WORDS.length)]} ${WORDS[rnd(WORDS.length)]} n. ${i}`,
	kind: KINDS[rnd(KINDS.length)],
	status: 'ready',
	page_count: 1 + rnd(40),
	added_at: 1_760_000_000 + i * 3600,
	summary: `Documento su ${WORDS[rnd(WORDS.length)]} e ${WORDS[rnd(WORDS.length)]} per il ${TAGS[rnd(TAGS.length)]}.`,
	tags: [TAGS[rnd(TAGS.length)], TAGS[rnd(TAGS.length)]].filter((t, j, a) => a.indexOf(t) === j),
	orig_path: `/home/giulia/Documenti/${i}.pdf`
}));

const screen = {
	documents: docs,
	hits: new Map<string, string>(),
	notebook: 'nb',
	phase: 'ready',
	processing: false,
	search: () => {},
	cancelSearch: () => {},
	removeDocument: async () => {}
};
const noop = () => {};
// The section reads its texts from the catalogue, which arrives in a chunk of its own.
await localeStore.ready;
mount(DocumentsSection, { target: document.getElementById('app')!, props: { screen: screen as never, onadd: noop, onaddlink: noop, onsettings: noop, onopen: noop } });

// The filter alone, for the record beside the whole keystroke: the list's index as the section uses it
// (made once, then asked keystroke by keystroke), and the plain filter over the whole list as its peer.
const none = new Map<string, string>();
const t0 = performance.now();
const index = new DocumentIndex(docs);
const indexMs = performance.now() - t0;
const cache = new WeakMap<ArchivioDocument, string>();
const timed = (run: () => unknown) => {
	const start = performance.now();
	run();
	return performance.now() - start;
};
Object.assign(window, {
	indexMs,
	filterOnly: (text: string) => timed(() => index.filter({ words: searchWords(text), kind: 'all', tags: [], hits: none })),
	plainFilter: (text: string) => timed(() => filterDocuments(docs, { words: searchWords(text), kind: 'all', tags: [], hits: none }, cache))
});
