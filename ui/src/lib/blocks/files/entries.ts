// Reading the files block's items: folders and files, their paths and where they may move.
import type { Item } from '../items';
import { formatSize } from '$lib/files/kinds';

export const MAX_UPLOAD_BYTES = 52_428_800;

export interface FolderEntry { kind: 'folder'; id: string; name: string; parent: string | null; teamOnly: boolean; item: Item }
export interface Version { v: number; name: string; type: string; size: number; at: number; by?: { name?: string } }
export interface FileEntry {
	kind: 'file'; id: string; name: string; folder: string | null; size: number; type: string;
	version?: number; updatedAt?: number; versions: Version[]; teamOnly: boolean; item: Item;
}
export type Entry = FolderEntry | FileEntry;

export function fileEntry(item: Item): Entry {
	const d = item.data ?? {};
	if (d.kind === 'folder') {
		return { kind: 'folder', id: item.id, name: typeof d.name === 'string' ? d.name : '', parent: d.parent ?? null, teamOnly: d.teamOnly === true, item };
	}
	const versions: Version[] = Array.isArray(d.versions)
		? d.versions.filter((v: any) => typeof v?.v === 'number').sort((a: Version, b: Version) => b.v - a.v)
		: [];
	return {
		kind: 'file', id: item.id, name: typeof d.name === 'string' && d.name ? d.name : 'file', folder: d.folder ?? null,
		size: typeof d.size === 'number' ? d.size : 0, type: typeof d.type === 'string' ? d.type : '',
		version: typeof d.version === 'number' ? d.version : undefined,
		updatedAt: typeof d.updatedAt === 'number' ? d.updatedAt : undefined,
		versions, teamOnly: d.teamOnly === true, item
	};
}

export const entryParent = (e: Entry) => (e.kind === 'folder' ? e.parent : e.folder);

export function folderPath(folders: Map<string, FolderEntry>, id: string | null): FolderEntry[] {
	const out: FolderEntry[] = [];
	let cur = id;
	for (let i = 0; cur && i < 100; i++) {
		const f = folders.get(cur);
		if (!f) break;
		out.unshift(f);
		cur = f.parent;
	}
	return out;
}

export function isInsideFolder(folders: Map<string, FolderEntry>, target: string | null, folder: string): boolean {
	return folderPath(folders, target).some((f) => f.id === folder);
}

/** The parent as shown: an entry whose parent folder is missing is listed at the top level. */
export function shownParent(folders: Map<string, FolderEntry>, e: Entry): string | null {
	const p = entryParent(e);
	return p && folders.has(p) ? p : null;
}

export function canMoveTo(folders: Map<string, FolderEntry>, e: Entry, target: string | null): boolean {
	if (shownParent(folders, e) === target) return false;
	if (e.kind === 'folder' && target !== null && isInsideFolder(folders, target, e.id)) return false;
	return true;
}

export { fileExtension as extension, archivable as archiveAccepts } from '$lib/archivio/lists';

export function splitBySize<T extends { size: number }>(files: T[]): { ok: T[]; tooBig: T[] } {
	return { ok: files.filter((f) => f.size <= MAX_UPLOAD_BYTES), tooBig: files.filter((f) => f.size > MAX_UPLOAD_BYTES) };
}

/** A file's size as the interface writes every size (see formatSize). */
export const formatBytes = (n: number, locale: string): string => formatSize(n, locale === 'it' ? 'it' : 'en');

/**
 * A folder or file name as typed: runs of spaces become one, ends trimmed. A "/" is refused, since
 * the paths shown ("Documenti / Preventivi") use it between names.
 */
export function cleanEntryName(typed: string): { name: string; slash: boolean } {
	const name = typed.replace(/\s+/g, ' ').trim();
	return { name, slash: name.includes('/') };
}
