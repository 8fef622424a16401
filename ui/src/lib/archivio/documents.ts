// The documents section's derived values: the filters, the tag list, the hit snippet and the types
// that the viewer gives a document's bytes.
import type { ArchivioDocument, DocumentKind } from './bridge';

export const KIND_FILTERS = ['all', 'pdf', 'docx', 'text', 'image', 'audio', 'video', 'link'] as const;
export type KindFilter = (typeof KIND_FILTERS)[number];

const ADMITS: Record<Exclude<KindFilter, 'all'>, DocumentKind[]> = {
	pdf: ['pdf'],
	docx: ['docx'],
	text: ['md', 'txt'],
	image: ['image'],
	audio: ['audio'],
	video: ['video'],
	link: ['link']
};

export function admits(filter: KindFilter, kind: DocumentKind): boolean {
	return filter === 'all' || ADMITS[filter].includes(kind);
}

/** The search text trimmed, lower-cased and split at runs of white space. */
export function searchWords(text: string): string[] {
	const t = text.trim().toLowerCase();
	return t === '' ? [] : t.split(/\s+/);
}

/** Every tag of every document, most used first, ties in the locale's order. */
export function tagList(docs: readonly ArchivioDocument[], locale: string): string[] {
	const counts = new Map<string, number>();
	for (const d of docs) for (const t of new Set(d.tags ?? [])) counts.set(t, (counts.get(t) ?? 0) + 1);
	const collator = new Intl.Collator(locale);
	return [...counts.keys()].sort((a, b) => counts.get(b)! - counts.get(a)! || collator.compare(a, b));
}

export interface DocumentFilter {
	words: string[];
	kind: KindFilter;
	tags: string[];
	/** Ids that the engine's keyword search found. */
	hits: ReadonlyMap<string, string>;
}

export const filtersActive = (f: Pick<DocumentFilter, 'words' | 'kind' | 'tags'>) => f.words.length > 0 || f.kind !== 'all' || f.tags.length > 0;

/** The lower-cased text the words are looked for in; made once per document list. */
export function haystack(d: ArchivioDocument): string {
	return [d.title, d.summary ?? '', ...(d.tags ?? []), d.orig_path ?? ''].join(' ').toLowerCase();
}

export function passes(d: ArchivioDocument, f: DocumentFilter, hay: string = haystack(d)): boolean {
	if (!admits(f.kind, d.kind)) return false;
	if (f.tags.length > 0) {
		const own = d.tags ?? [];
		if (!f.tags.every((t) => own.includes(t))) return false;
	}
	if (f.words.length === 0) return true;
	return f.words.every((w) => hay.includes(w)) || f.hits.has(d.id);
}

/** The documents passing the filters, in the engine's order; haystacks are cached per document object. */
export function filterDocuments(docs: readonly ArchivioDocument[], f: DocumentFilter, cache?: WeakMap<ArchivioDocument, string>): ArchivioDocument[] {
	if (!filtersActive(f)) return docs.slice();
	return docs.filter((d) => {
		let hay = cache?.get(d);
		if (hay === undefined) {
			hay = haystack(d);
			cache?.set(d, hay);
		}
		return passes(d, f, hay);
	});
}

/** Whether every document passing `f` passes `wider` too: the same kind, tags and hits, and each of
 * the wider filter's words inside one of `f`'s (so typing on narrows, erasing widens). */
export function narrows(f: DocumentFilter, wider: DocumentFilter): boolean {
	if (f.kind !== wider.kind || f.hits !== wider.hits || f.tags.length !== wider.tags.length) return false;
	if (!f.tags.every((t) => wider.tags.includes(t))) return false;
	return wider.words.every((w) => f.words.some((mine) => mine.includes(w)));
}

const RESULTS_KEPT = 64;

/**
 * One document list's filters: each document's lower-cased text is made once, when the list arrives; a
 * filter that narrows the one before (a keystroke typing on) looks only at the documents that passed
 * it, and the recent filters' results are kept, so erasing back to an earlier text costs nothing. The
 * same filter gives the same array, which leaves the list's rows as they are.
 */
export class DocumentIndex {
	private readonly hay: string[];
	private readonly results = new Map<string, { at: number[]; docs: ArchivioDocument[] }>();
	private hits: ReadonlyMap<string, string> | null = null;
	private last: { f: DocumentFilter; at: number[] } | null = null;

	/** `previous`, the index of the list before, lends the texts of the documents it shares with this one
	 * in the same place (a document read again, or a poll's new tail, leaves the others as they were). */
	constructor(
		readonly docs: readonly ArchivioDocument[],
		previous?: DocumentIndex | null
	) {
		const old = previous?.docs;
		this.hay = docs.map((d, i) => (old?.[i] === d ? previous!.hay[i] : haystack(d)));
	}

	filter(f: DocumentFilter): readonly ArchivioDocument[] {
		if (!filtersActive(f)) return this.docs;
		// New keyword hits change which documents pass: what was kept is for the old ones.
		if (f.hits !== this.hits) {
			this.results.clear();
			this.last = null;
			this.hits = f.hits;
		}
		const key = JSON.stringify([f.kind, [...f.tags].sort(), f.words]);
		let found = this.results.get(key);
		if (found) {
			this.results.delete(key);
		} else {
			const from = this.last && narrows(f, this.last.f) ? this.last.at : null;
			const at: number[] = [];
			const n = from ? from.length : this.docs.length;
			// `passes`, written out for the loop over thousands of documents on each keystroke.
			const kinds = f.kind === 'all' ? null : ADMITS[f.kind];
			const { tags, words, hits } = f;
			next: for (let j = 0; j < n; j++) {
				const i = from ? from[j] : j;
				const d = this.docs[i];
				if (kinds !== null && !kinds.includes(d.kind)) continue;
				if (tags.length > 0) {
					const own = d.tags ?? [];
					for (const t of tags) if (!own.includes(t)) continue next;
				}
				if (words.length > 0 && !hits.has(d.id)) {
					const hay = this.hay[i];
					for (const w of words) if (!hay.includes(w)) continue next;
				}
				at.push(i);
			}
			found = { at, docs: at.map((i) => this.docs[i]) };
			if (this.results.size >= RESULTS_KEPT) this.results.delete(this.results.keys().next().value!);
		}
		this.results.set(key, found);
		this.last = { f, at: found.at };
		return found.docs;
	}
}

/** The text shown under a keyword hit: from 60 characters before the first typed word that occurs. */
export function snippet(text: string, words: readonly string[]): string {
	const lower = text.toLowerCase();
	let at = 0;
	for (const w of words) {
		const i = lower.indexOf(w);
		if (i >= 0) {
			at = i;
			break;
		}
	}
	const start = Math.max(0, at - 60);
	const body = text.slice(start, at + 140).replace(/\s+/g, ' ').trim();
	return (start > 0 ? '…' : '') + body + '…';
}

export const MIME_TYPES: Record<string, string> = {
	pdf: 'application/pdf',
	png: 'image/png',
	jpg: 'image/jpeg',
	jpeg: 'image/jpeg',
	webp: 'image/webp',
	mp3: 'audio/mpeg',
	m4a: 'audio/mp4',
	wav: 'audio/wav',
	ogg: 'audio/ogg',
	flac: 'audio/flac',
	aiff: 'audio/aiff',
	mp4: 'video/mp4',
	mov: 'video/quicktime',
	webm: 'video/webm',
	mkv: 'video/x-matroska'
};

/** The type of a document's bytes, from its original path's extension; undefined when unknown. */
export function mimeType(origPath: string | null | undefined, kind: DocumentKind): string | undefined {
	let p = origPath ?? '';
	const cut = p.search(/[?#]/);
	if (cut >= 0) p = p.slice(0, cut);
	const dot = p.lastIndexOf('.');
	const ext = dot < 0 ? '' : p.slice(dot + 1).toLowerCase();
	const type = Object.hasOwn(MIME_TYPES, ext) ? MIME_TYPES[ext] : undefined;
	return type ?? (kind === 'pdf' ? 'application/pdf' : undefined);
}

/** Kinds the viewer shows as a file when the engine keeps one. */
export const FILE_KINDS: DocumentKind[] = ['pdf', 'image', 'audio', 'video'];

/** The part of a path after its last slash or backslash. */
export function baseName(p: string): string {
	return p.slice(Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\')) + 1);
}

/** A link the archive accepts: the trimmed text starts with the secure scheme, written in lower case. */
export function acceptedLink(text: string): string | null {
	const t = text.trim();
	return t.startsWith('https://') ? t : null;
}

export const busyStatus = (d: ArchivioDocument) => d.status === 'queued' || d.status === 'processing';
