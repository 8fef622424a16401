// The interface's one door to the archive: every archivio_ command, the engine's HTTP paths the
// screens use (all through archivio_api) and the always-hidden terms kept on the API server.
// Methods hand back the command's promise as it is, so an error text reaches the caller unchanged.
import { Channel, headerText, invoke as shellInvoke, invokeRaw as shellInvokeRaw } from '$lib/shell';
import { getJson, sendJson } from '$lib/workspace/http';
import { path } from '$lib/utils/path';
import { eventChannel, type ClaudeEvent } from '$lib/claude';

import { archivioModels } from './lists';
export { archivioModels, documentExtensions, mediaExtensions, fileExtension, archivable } from './lists';

export type ArchivioModel = (typeof archivioModels)[number] | 'local';

export interface ArchivioStatus {
	supported: boolean;
	version: string | null;
	outdated: boolean;
	modelsReady: boolean;
	running?: boolean;
	audioReady: boolean;
	ramGb?: number;
	localReady: boolean;
	localOn: boolean;
	syncOn: boolean;
}

export interface InstallProgress {
	what: string;
	done: number;
	total: number;
}

export type DocumentKind = 'pdf' | 'docx' | 'md' | 'txt' | 'image' | 'audio' | 'video' | 'link';
export type DocumentStatus = 'queued' | 'processing' | 'ready' | 'error';

export interface ArchivioDocument {
	id: string;
	title: string;
	kind: DocumentKind;
	status: DocumentStatus;
	error_msg?: string | null;
	page_count?: number | null;
	added_at?: number | string | null;
	summary?: string | null;
	tags?: string[] | null;
	orig_path?: string | null;
}

export interface Notebook {
	id: string;
}
export interface AddResult {
	path: string;
	error?: string;
}
export interface ViewerData {
	source?: string | null;
	has_file?: boolean;
	canonical_text?: string | null;
}
export interface SearchHit {
	chunk: { document_id: string; text: string };
}
export interface SyncState {
	synced?: number;
}
export interface RevealResult {
	text: string;
	hidden: number;
}
export interface ChatRun {
	text: string;
	model: string;
	conversation: string;
	anonymize: boolean;
	terms: string[];
}
export interface LocalChatRequest {
	notebook: string;
	question: string;
	chat: string | null;
}
/** A passage the local answer draws on; `marker` is the number that the answer cites as "[n]". */
export interface LocalSource {
	marker?: number;
	document_title?: string;
	page_start?: number | null;
	[more: string]: unknown;
}
export type LocalChatEvent =
	| { type: 'sources'; sources: LocalSource[] }
	| { type: 'token'; text: string }
	| { type: 'error'; message: string }
	| { type: 'done'; chat_id?: string | null; used_markers?: number[] };

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
type InvokeRaw = <T>(command: string, bytes: Uint8Array | ArrayBuffer | Blob, headers: Record<string, string>) => Promise<T>;
export interface ArchivioPorts {
	invoke: Invoke;
	invokeRaw: InvokeRaw;
	getJson: <T>(path: string) => Promise<T>;
	sendJson: <T>(method: string, path: string, value?: unknown) => Promise<T>;
}

/** Documents per request of the notebook's list. */
export const DOCUMENT_PAGE = 500;

const progressChannel = (onProgress: (p: InstallProgress) => void) => new Channel<InstallProgress>((m) => onProgress(m));

export class ArchivioBridge {
	private readonly p: ArchivioPorts;
	constructor(ports: Partial<ArchivioPorts> = {}) {
		this.p = {
			invoke: ports.invoke ?? shellInvoke,
			invokeRaw: ports.invokeRaw ?? shellInvokeRaw,
			getJson: ports.getJson ?? getJson,
			sendJson: ports.sendJson ?? sendJson
		};
	}

	archivioApi<T>(method: 'GET' | 'POST' | 'DELETE', apiPath: string, body: unknown = null): Promise<T> {
		return this.p.invoke<T>('archivio_api', { method, path: apiPath, body: body === undefined ? null : body });
	}

	status = () => this.p.invoke<ArchivioStatus>('archivio_status');
	install = (onProgress: (p: InstallProgress) => void) => this.p.invoke<string>('archivio_install', { onProgress: progressChannel(onProgress) });
	installLocal = (onProgress: (p: InstallProgress) => void) =>
		this.p.invoke<null>('archivio_install_local', { onProgress: progressChannel(onProgress) });
	installAudio = (onProgress: (p: InstallProgress) => void) =>
		this.p.invoke<null>('archivio_install_audio', { onProgress: progressChannel(onProgress) });
	start = (language: string) => this.p.invoke<null>('archivio_start', { language });
	stop = () => this.p.invoke<null>('archivio_stop');
	remove = (data: boolean) => this.p.invoke<null>('archivio_remove', { data });
	useLocal = (on: boolean) => this.p.invoke<null>('archivio_use_local', { on });
	useSync = (on: boolean) => this.p.invoke<null>('archivio_use_sync', { on });

	syncState = () => this.archivioApi<SyncState>('GET', '/api/sync');
	syncInvite = () => this.archivioApi<{ ticket: string }>('POST', '/api/sync/invite');
	syncJoin = (ticket: string) => this.archivioApi<null>('POST', '/api/sync/join', { ticket });
	notebooks = () => this.archivioApi<Notebook[]>('GET', '/api/notebooks');
	// Engine ids go into the paths as they are: the native side refuses any path outside /api/.
	documentsPage = (notebook: string, offset: number, limit = DOCUMENT_PAGE) =>
		this.archivioApi<ArchivioDocument[]>('GET', `/api/notebooks/${notebook}/documents?limit=${limit}&offset=${offset}`);
	/** The notebook's list from `offset` on, a page at a time, so that no one answer holds the engine long. */
	documents = async (notebook: string, offset = 0): Promise<ArchivioDocument[]> => {
		const out: ArchivioDocument[] = [];
		for (let at = offset; ; at += DOCUMENT_PAGE) {
			const page = await this.documentsPage(notebook, at);
			if (!Array.isArray(page)) return out;
			// An engine that ignores the bounds answers with its whole list.
			if (page.length > DOCUMENT_PAGE) return page.slice(offset);
			out.push(...page);
			if (page.length < DOCUMENT_PAGE) return out;
		}
	};
	add = (notebook: string, paths: string[]) => this.archivioApi<AddResult[]>('POST', `/api/notebooks/${notebook}/paths`, { paths });
	addLink = (notebook: string, url: string) => this.archivioApi<null>('POST', `/api/notebooks/${notebook}/links`, { url });
	viewer = (id: string) => this.archivioApi<ViewerData>('GET', `/api/documents/${id}/viewer`);
	text = (id: string) => this.archivioApi<{ text: string }>('GET', `/api/documents/${id}/text`);
	file = (id: string) => this.p.invoke<Uint8Array>('archivio_file', { id });
	search = (notebook: string, q: string) =>
		this.archivioApi<SearchHit[]>('GET', `/api/search?mode=keyword&notebook_id=${encodeURIComponent(notebook)}&q=${encodeURIComponent(q)}`);
	remove_document = (id: string) => this.archivioApi<null>('DELETE', `/api/documents/${id}`);

	localChat = (request: LocalChatRequest, onEvent: (e: LocalChatEvent) => void) =>
		this.p.invoke<null>('archivio_local_chat', {
			notebook: request.notebook,
			question: request.question,
			chat: request.chat,
			onEvent: new Channel<LocalChatEvent>((m) => onEvent(m))
		});
	localChatStop = () => this.p.invoke<null>('archivio_local_chat_stop');
	ask = (run: ChatRun, onEvent: (e: ClaudeEvent) => void) => this.p.invoke<number>('archivio_chat', { run, onEvent: eventChannel(onEvent) });
	reveal = (conversation: string, text: string) => this.p.invoke<RevealResult>('archivio_reveal', { conversation, text });
	forget = (conversation: string) => this.p.invoke<null>('archivio_forget', { conversation });
	autotag = (document: string, language: string, keep: string[] = [], terms: string[] = []) =>
		this.p.invoke<boolean>('archivio_autotag', { document, language, keep, terms });
	autotagStop = () => this.p.invoke<null>('archivio_autotag_stop');
	addFile = (bytes: Uint8Array | ArrayBuffer | Blob, name: string, tags: string[], language: string) =>
		this.p.invokeRaw<null>('archivio_add_file', bytes, {
			'x-file-name': headerText(name),
			'x-tags': headerText(JSON.stringify(tags)),
			'x-language': language
		});

	terms = (companyId: string, instance: string) => this.p.getJson<{ terms: string[] }>(path`/archivio/${companyId}/${instance}/terms`);
	setTerms = (companyId: string, instance: string, terms: string[]) =>
		this.p.sendJson<{ terms: string[] }>('PUT', path`/archivio/${companyId}/${instance}/terms`, { terms });
}

export const archivioBridge = new ArchivioBridge();

/** What the files block needs to offer its action: an installed engine with its models. */
export function archiveUsable(s: Pick<ArchivioStatus, 'supported' | 'version' | 'modelsReady'> | null | undefined): boolean {
	return s?.supported === true && !!s.version && s.modelsReady === true;
}
