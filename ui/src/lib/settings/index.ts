import { isDesktop } from '$lib/shell';
import type { FileBackend } from './backend';
import { desktopBackend } from './desktop-backend';
import { JsonFileStore } from './json-file-store';
import { localStorageBackend } from './local-backend';

export { JsonFileStore, writeJsonAtomic, readJsonOrReset } from './json-file-store';
export type { FileBackend } from './backend';

let platform: FileBackend | null = null;

/** The file backend of this page: the shell's file access, or local storage in a plain browser. */
export function platformBackend(): FileBackend {
	return (platform ??= isDesktop() ? desktopBackend() : localStorageBackend());
}

export function openStore(name: string): JsonFileStore {
	return new JsonFileStore(platformBackend(), name);
}
