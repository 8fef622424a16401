// The viewer's load for the chosen document: the engine's viewer data, the file's bytes as an object
// address typed by the original extension, and the text. A newer choice or the closing drops late
// results and releases the address.
import { archivioBridge, type ArchivioBridge, type ArchivioDocument } from './bridge';
import { FILE_KINDS, mimeType } from './documents';

type Bridge = Pick<ArchivioBridge, 'viewer' | 'file' | 'text'>;
export interface UrlMaker {
	create: (blob: Blob) => string;
	revoke: (url: string) => void;
}
const browserUrls: UrlMaker = { create: (b) => URL.createObjectURL(b), revoke: (u) => URL.revokeObjectURL(u) };

export class ViewerLoad {
	loading = $state(false);
	failure = $state<string | null>(null);
	source = $state<string | null>(null);
	url = $state<string | null>(null);
	/** A PDF's bytes, which the viewer draws page by page itself. */
	bytes = $state<Uint8Array | null>(null);
	text = $state<string | null>(null);
	private ticket = 0;

	constructor(
		private readonly bridge: Bridge = archivioBridge,
		private readonly urls: UrlMaker = browserUrls
	) {}

	async open(doc: ArchivioDocument): Promise<void> {
		const mine = ++this.ticket;
		this.release();
		this.loading = true;
		this.failure = null;
		this.source = null;
		this.text = null;
		const current = () => mine === this.ticket;
		try {
			const v = await this.bridge.viewer(doc.id);
			if (!current()) return;
			this.source = v?.source ?? null;
			if (FILE_KINDS.includes(doc.kind) && v?.has_file === true) {
				const bytes = await this.bridge.file(doc.id);
				if (!current()) return;
				const type = mimeType(doc.orig_path, doc.kind);
				this.url = this.urls.create(new Blob([bytes as BlobPart], type ? { type } : {}));
				if (doc.kind === 'pdf') this.bytes = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes as ArrayBuffer);
			}
			if (v?.canonical_text) this.text = v.canonical_text;
			else if (doc.kind !== 'pdf') {
				const t = await this.bridge.text(doc.id);
				if (!current()) return;
				this.text = t?.text ? t.text : null;
			}
		} catch (e) {
			if (current()) this.failure = e instanceof Error ? e.message : String(e);
		} finally {
			if (current()) this.loading = false;
		}
	}

	close(): void {
		this.ticket++;
		this.release();
		this.loading = false;
	}

	private release() {
		if (this.url) this.urls.revoke(this.url);
		this.url = null;
		this.bytes = null;
	}
}
