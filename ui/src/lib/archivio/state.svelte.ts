// The state of one archive screen: status and phase, the engine's notebook and documents, the
// always-hidden terms, the keyword hits and the settings' switches. The components show it; every
// change of the engine goes through the bridge.
import { archivioBridge, type ArchivioBridge, type ArchivioDocument, type ArchivioStatus, type InstallProgress, type SyncState } from './bridge';
import type { ArchivioChat } from './chat.svelte';
import { baseName, busyStatus } from './documents';
import { AutotagQueue } from './queue';
import { errorText, installed, type Phase } from './screen';

type Bridge = ArchivioBridge;
export interface ScreenPorts {
	bridge?: Bridge;
	claudeReady: () => boolean;
	language: () => 'it' | 'en';
	toastOk: (text: string) => void;
	toastError: (text: string) => void;
	texts: () => { engineOutdated: string; termsSaved: string; localOnToast: string; audioReady: string; syncJoined: string; added: (n: number) => string; linkInvalid: string };
}

export const POLL_MS = 2000;
export const SYNC_POLL_MS = 20_000;
export const SEARCH_DELAY_MS = 300;

export class ArchivioScreenState {
	status = $state<ArchivioStatus | null>(null);
	phase = $state<Phase>('idle');
	error = $state<string | null>(null);
	progress = $state<InstallProgress | null>(null);
	notebook = $state<string | null>(null);
	documents = $state.raw<ArchivioDocument[] | null>(null);
	termsState = $state<'loading' | 'ready' | 'failed'>('loading');
	termsText = $state('');
	termsSaving = $state(false);
	hits = $state.raw<Map<string, string>>(new Map());
	localBusy = $state(false);
	localProgress = $state<InstallProgress | null>(null);
	audioBusy = $state(false);
	audioProgress = $state<InstallProgress | null>(null);
	syncBusy = $state(false);
	syncState = $state<SyncState | null>(null);
	inviteCode = $state<string | null>(null);
	joinCode = $state('');
	readonly bridge: Bridge;
	readonly queue: AutotagQueue;
	private termsRequest = 0;
	private refreshTicket = 0;
	private termsLoad: Promise<unknown> = Promise.resolve();
	private searchTicket = 0;
	private searchTimer: ReturnType<typeof setTimeout> | null = null;

	constructor(
		private readonly chat: ArchivioChat,
		private readonly p: ScreenPorts
	) {
		this.bridge = p.bridge ?? archivioBridge;
		this.queue = new AutotagQueue({
			autotag: (id, language, keep, terms) => this.bridge.autotag(id, language, keep, terms),
			autotagStop: () => this.bridge.autotagStop(),
			claudeReady: p.claudeReady,
			termsLoaded: () => this.termsLoad,
			termsReady: () => this.termsState === 'ready',
			terms: () => [...this.chat.terms],
			tags: (id) => this.documents?.find((d) => d.id === id)?.tags ?? undefined,
			language: p.language,
			tagged: (id) => this.reloadDocument(id)
		});
	}

	get processing(): boolean {
		return (this.documents ?? []).some(busyStatus);
	}

	private fail(e: unknown) {
		this.phase = 'failed';
		this.error = errorText(e);
	}

	async refresh(): Promise<void> {
		// Only the latest refresh shows what it found: one still starting the engine when a removal (or a
		// switch) began must not bring back the sections over the set-up card.
		const ticket = ++this.refreshTicket;
		const current = () => ticket === this.refreshTicket;
		this.error = null;
		try {
			let s = await this.bridge.status();
			if (!current()) return;
			this.status = s;
			if (s.supported === false) return;
			if (!installed(s)) {
				this.phase = 'idle';
				return;
			}
			if (s.outdated) {
				await this.bridge.stop();
				if (!current()) return;
				this.phase = 'installing';
				await this.bridge.install((ev) => (this.progress = ev));
				this.progress = null;
				s = await this.bridge.status();
				if (!current()) return;
				this.status = s;
				if (s.outdated) throw new Error(this.p.texts().engineOutdated);
			}
			this.phase = 'starting';
			await this.bridge.start(this.p.language());
			if (!current()) return;
			const books = await this.bridge.notebooks();
			if (!current()) return;
			this.notebook = Array.isArray(books) && books.length > 0 ? books[0].id : null;
			this.chat.notebook = this.notebook;
			if (s.localOn) this.chat.model = 'local';
			else if (this.chat.model === 'local') this.chat.model = 'haiku';
			await this.loadDocuments();
			if (!current()) return;
			this.phase = 'ready';
		} catch (e) {
			if (!current()) return;
			this.progress = null;
			this.fail(e);
		}
	}

	async setup(): Promise<void> {
		this.phase = 'installing';
		this.error = null;
		try {
			await this.bridge.install((ev) => (this.progress = ev));
			this.progress = null;
		} catch (e) {
			this.progress = null;
			this.fail(e);
			return;
		}
		await this.refresh();
	}

	async loadDocuments(): Promise<void> {
		if (!this.notebook) return;
		const docs = await this.bridge.documents(this.notebook);
		this.documents = Array.isArray(docs) ? docs : [];
		this.queueUntagged();
	}

	/**
	 * The poll while documents are read (or arrive from other computers): the list again from the first
	 * busy document on, or only its end, since the engine changes nothing before it and appends new ones.
	 * The document before that point is read too: when it is not the one the screen holds there,
	 * something earlier went away and the whole list is read instead.
	 */
	async pollDocuments(): Promise<void> {
		const docs = this.documents;
		const notebook = this.notebook;
		if (!notebook || !docs) return this.loadDocuments();
		const busy = docs.findIndex(busyStatus);
		const anchor = (busy < 0 ? docs.length : busy) - 1;
		if (anchor < 0) return this.loadDocuments();
		const tail = await this.bridge.documents(notebook, anchor);
		if (this.documents !== docs || this.notebook !== notebook) return;
		if (tail[0]?.id !== docs[anchor].id) return this.loadDocuments();
		this.documents = [...docs.slice(0, anchor), ...tail];
		this.queueUntagged();
	}

	/**
	 * One document read again in its place (after its tags were written): a one-record page at its
	 * position, since the engine lists in the order documents were added and changes nothing else. The
	 * other documents keep their objects, so the list keeps its rows, its page and its scroll. When the
	 * record there is another document, something before it went away, and the list is read whole.
	 */
	async reloadDocument(id: string): Promise<void> {
		const docs = this.documents;
		const notebook = this.notebook;
		if (!notebook || !docs) return;
		const at = docs.findIndex((d) => d.id === id);
		if (at < 0) return;
		const page = await this.bridge.documentsPage(notebook, at, 1);
		if (this.notebook !== notebook) return;
		const fresh = Array.isArray(page) ? page[0] : undefined;
		if (fresh?.id !== id) return this.loadDocuments();
		// Meanwhile a poll may have read the list: its copy is as new as this one, or newer.
		const now = this.documents;
		const here = now === docs ? at : (now?.findIndex((d) => d.id === id) ?? -1);
		if (!now || here < 0 || now[here] !== docs[at]) return;
		this.documents = now.with(here, fresh);
		this.queueUntagged();
	}

	/** Every ready document without a summary goes to the tagging queue. */
	queueUntagged() {
		for (const d of this.documents ?? []) if (d.status === 'ready' && !d.summary) this.queue.queue(d.id);
	}

	// ---- always-hidden terms ----

	loadTerms(companyId: string, instance: string): Promise<void> {
		const mine = ++this.termsRequest;
		this.termsState = 'loading';
		this.chat.terms = [];
		this.termsText = '';
		const load = (async () => {
			try {
				const reply = await this.bridge.terms(companyId, instance);
				if (mine !== this.termsRequest) return;
				const list = Array.isArray(reply?.terms) ? reply.terms.filter((t) => typeof t === 'string') : [];
				this.chat.terms = list;
				this.termsText = list.join('\n');
				this.termsState = 'ready';
			} catch (e) {
				if (mine !== this.termsRequest) return;
				console.error('archivio: terms not loaded', e);
				this.termsState = 'failed';
			}
		})();
		this.termsLoad = load;
		return load.then(() => {
			if (mine === this.termsRequest && this.termsState === 'ready') {
				this.queueUntagged();
				void this.queue.run();
			}
		});
	}

	async saveTerms(companyId: string, instance: string): Promise<void> {
		if (this.termsState !== 'ready' || this.termsSaving) return;
		const mine = this.termsRequest;
		this.termsSaving = true;
		try {
			const reply = await this.bridge.setTerms(companyId, instance, this.termsText.split('\n'));
			// A save that answers after the instance changed belongs to the old one.
			if (mine !== this.termsRequest) return;
			const list = Array.isArray(reply?.terms) ? reply.terms : [];
			this.chat.terms = list;
			this.termsText = list.join('\n');
			this.p.toastOk(this.p.texts().termsSaved);
		} catch (e) {
			this.p.toastError(errorText(e));
		} finally {
			this.termsSaving = false;
		}
	}

	/** Leaving the instance: its running question stops and the tagging queue is cancelled. */
	leave() {
		this.chat.stop();
		this.queue.cancel();
		this.cancelSearch();
	}

	// ---- keyword search ----

	search(text: string): void {
		this.cancelSearch();
		const q = text.trim();
		if (q.length < 2 || !this.notebook || this.phase !== 'ready') {
			if (this.hits.size > 0) this.hits = new Map();
			return;
		}
		const mine = this.searchTicket;
		const notebook = this.notebook;
		this.searchTimer = setTimeout(async () => {
			this.searchTimer = null;
			let found: Map<string, string>;
			try {
				const list = await this.bridge.search(notebook, q);
				found = new Map();
				for (const h of Array.isArray(list) ? list : []) {
					const id = h?.chunk?.document_id;
					if (typeof id === 'string' && !found.has(id)) found.set(id, String(h.chunk.text ?? ''));
				}
			} catch {
				found = new Map();
			}
			if (mine === this.searchTicket) this.hits = found;
		}, SEARCH_DELAY_MS);
	}

	cancelSearch() {
		this.searchTicket++;
		if (this.searchTimer) clearTimeout(this.searchTimer);
		this.searchTimer = null;
	}

	// ---- adding and removing ----

	async addPaths(paths: string[]): Promise<void> {
		if (!this.notebook || paths.length === 0) return;
		try {
			const results = await this.bridge.add(this.notebook, paths);
			let ok = 0;
			for (const r of Array.isArray(results) ? results : []) {
				if (r.error !== undefined && r.error !== null) this.p.toastError(`${baseName(r.path)}: ${r.error}`);
				else ok++;
			}
			if (ok > 0) this.p.toastOk(this.p.texts().added(ok));
			await this.loadDocuments().catch(() => {});
		} catch (e) {
			this.p.toastError(errorText(e));
		}
	}

	/** Adds a web page; false when the address is refused, so the dialog stays open. */
	async addLink(text: string, accepted: (t: string) => string | null): Promise<boolean> {
		const url = accepted(text);
		if (!this.notebook || !url) {
			this.p.toastError(this.p.texts().linkInvalid);
			return false;
		}
		try {
			await this.bridge.addLink(this.notebook, url);
		} catch (e) {
			this.p.toastError(errorText(e));
			return false;
		}
		this.p.toastOk(this.p.texts().added(1));
		await this.loadDocuments().catch(() => {});
		return true;
	}

	async removeDocument(id: string): Promise<void> {
		try {
			await this.bridge.remove_document(id);
			await this.loadDocuments();
		} catch (e) {
			this.p.toastError(errorText(e));
		}
	}

	// ---- settings ----

	async switchLocal(on: boolean): Promise<void> {
		this.localBusy = true;
		try {
			if (on) {
				if (!this.status?.localReady) await this.bridge.installLocal((ev) => (this.localProgress = ev));
				this.localProgress = null;
				await this.bridge.useLocal(true);
				await this.refresh();
				this.p.toastOk(this.p.texts().localOnToast);
			} else {
				await this.bridge.useLocal(false);
				await this.refresh();
			}
		} catch (e) {
			this.p.toastError(errorText(e));
		} finally {
			this.localBusy = false;
			this.localProgress = null;
		}
	}

	async enableAudio(): Promise<void> {
		this.audioBusy = true;
		try {
			await this.bridge.installAudio((ev) => (this.audioProgress = ev));
			this.audioProgress = null;
			await this.bridge.stop();
			await this.refresh();
			this.p.toastOk(this.p.texts().audioReady);
		} catch (e) {
			this.p.toastError(errorText(e));
		} finally {
			this.audioBusy = false;
			this.audioProgress = null;
		}
	}

	async loadSyncState(): Promise<void> {
		if (!this.status?.syncOn || this.phase !== 'ready') {
			this.syncState = null;
			return;
		}
		try {
			this.syncState = await this.bridge.syncState();
		} catch {
			this.syncState = null;
		}
	}

	async switchSync(on: boolean): Promise<void> {
		this.syncBusy = true;
		this.inviteCode = null;
		try {
			await this.bridge.useSync(on);
			await this.refresh();
			await this.loadSyncState();
		} catch (e) {
			this.p.toastError(errorText(e));
		} finally {
			this.syncBusy = false;
		}
	}

	async makeInvite(): Promise<void> {
		this.syncBusy = true;
		try {
			const r = await this.bridge.syncInvite();
			this.inviteCode = r?.ticket ?? null;
		} catch (e) {
			this.p.toastError(errorText(e));
		} finally {
			this.syncBusy = false;
		}
	}

	async join(): Promise<void> {
		const ticket = this.joinCode.trim();
		if (!ticket) return;
		this.syncBusy = true;
		try {
			await this.bridge.syncJoin(ticket);
			this.joinCode = '';
			this.p.toastOk(this.p.texts().syncJoined);
			await this.loadSyncState();
		} catch (e) {
			this.p.toastError(errorText(e));
		} finally {
			this.syncBusy = false;
		}
	}

	async removeEngine(data: boolean): Promise<void> {
		this.chat.stop();
		try {
			await this.bridge.remove(data);
		} catch (e) {
			this.p.toastError(errorText(e));
		}
		this.documents = null;
		this.notebook = null;
		this.chat.notebook = null;
		await this.refresh();
	}
}
