// The settings files in the application data folder, through the shell's file-access command set.
import { loadSet } from '$lib/shell';
import type { FileBackend } from './backend';

// The file-access wrapper of the command sets, as far as the store uses it.
interface FsSet {
	BaseDirectory: { AppData: unknown };
	exists(path: string, options: { baseDir: unknown }): Promise<boolean>;
	readTextFile(path: string, options: { baseDir: unknown }): Promise<string>;
	readFile(path: string, options: { baseDir: unknown }): Promise<Uint8Array>;
	writeTextFile(path: string, data: string, options: { baseDir: unknown; createNew?: boolean }): Promise<void>;
	rename(from: string, to: string, options: { oldPathBaseDir: unknown; newPathBaseDir: unknown }): Promise<void>;
	remove(path: string, options: { baseDir: unknown }): Promise<void>;
	mkdir(path: string, options: { baseDir: unknown; recursive: boolean }): Promise<void>;
}

export function desktopBackend(sep = '/'): FileBackend {
	let loaded: Promise<FsSet> | null = null;
	const fs = () =>
		(loaded ??= loadSet<FsSet>('fs').then((set) => {
			if (!set) throw new Error('the file-access command set is not available');
			return set;
		}));
	const base = async () => (await fs()).BaseDirectory.AppData;
	return {
		sep,
		exists: async (p) => (await fs()).exists(p, { baseDir: await base() }),
		readText: async (p) => (await fs()).readTextFile(p, { baseDir: await base() }),
		readBytes: async (p) => (await fs()).readFile(p, { baseDir: await base() }),
		writeText: async (p, text, options) =>
			(await fs()).writeTextFile(p, text, { baseDir: await base(), createNew: options?.createNew }),
		rename: async (a, b) => (await fs()).rename(a, b, { oldPathBaseDir: await base(), newPathBaseDir: await base() }),
		remove: async (p) => (await fs()).remove(p, { baseDir: await base() }),
		mkdirAll: async (p) => (await fs()).mkdir(p, { baseDir: await base(), recursive: true }),
	};
}
