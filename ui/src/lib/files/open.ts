import { EXT_MIME, MAX_OFFICE_BYTES, MAX_TEXT_BYTES, extensionOf, viewerKind, type OpenFile, type ViewerKind } from './kinds';
import { csvSheet, type Sheet } from './sheets';
import { errorMessage } from '$lib/utils/error';

export type View =
	| { state: 'unsupported' }
	| { state: 'loading' }
	| { state: 'tooBig' }
	| { state: 'tooBigOffice' }
	| { state: 'failed'; message: string }
	| { state: 'url'; url: string }
	| { state: 'pdf'; bytes: Uint8Array }
	| { state: 'empty' }
	| { state: 'docx'; node: Element }
	| { state: 'sheets'; sheets: Sheet[] }
	| { state: 'text'; text: string };

export interface OpenDeps {
	load: (id: string, v?: number) => Promise<Uint8Array | ArrayBuffer>;
	readWorkbook: (bytes: Uint8Array) => Promise<Sheet[]>;
	renderDocx: (bytes: Uint8Array) => Promise<Element>;
	objectUrl: (bytes: Uint8Array, type: string) => string;
	/** Called with the loading state before the bytes are asked for. */
	loading?: () => void;
}

/** Works out what the viewer shows for a file: loads it only when its kind and size allow. */
export async function openView(file: OpenFile, deps: OpenDeps): Promise<{ kind: ViewerKind; view: View }> {
	const kind = viewerKind(file.name, file.type);
	try {
		return { kind, view: await viewOf(kind, file, deps) };
	} catch (e) {
		return { kind, view: { state: 'failed', message: errorMessage(e) } };
	}
}

async function viewOf(kind: ViewerKind, file: OpenFile, deps: OpenDeps): Promise<View> {
	if (kind === 'none') return { state: 'unsupported' };
	const office = kind === 'docx' || kind === 'sheet';
	if (office && (file.size ?? 0) > MAX_OFFICE_BYTES) return { state: 'tooBigOffice' };
	deps.loading?.();
	const data = await deps.load(file.id, file.v);
	const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
	if (office && bytes.byteLength > MAX_OFFICE_BYTES) return { state: 'tooBigOffice' };
	if (bytes.byteLength === 0) return { state: 'empty' };
	const ext = extensionOf(file.name);
	if (kind === 'docx') return { state: 'docx', node: await deps.renderDocx(bytes) };
	if (kind === 'sheet' && (ext === 'csv' || ext === 'tsv')) {
		if (bytes.byteLength > MAX_TEXT_BYTES) return { state: 'tooBig' };
		return { state: 'sheets', sheets: [csvSheet(file.name, new TextDecoder().decode(bytes), ext)] };
	}
	if (kind === 'sheet') return { state: 'sheets', sheets: await deps.readWorkbook(bytes) };
	if (kind === 'text' || kind === 'markdown') {
		if (bytes.byteLength > MAX_TEXT_BYTES) return { state: 'tooBig' };
		return { state: 'text', text: new TextDecoder().decode(bytes) };
	}
	// Drawn by our own PDF renderer: its title, keys and saving stay the dialog's.
	if (kind === 'pdf') return { state: 'pdf', bytes };
	return { state: 'url', url: deps.objectUrl(bytes, EXT_MIME[ext] ?? file.type) };
}
