// A backend on Node's file system, rooted at a folder; used where the interface's logic runs under
// Node (the unit tests).
import { promises as fsp, constants } from 'node:fs';
import { join, sep } from 'node:path';
import type { FileBackend } from './backend';

export function nodeBackend(root: string): FileBackend {
	const at = (p: string) => join(root, p);
	return {
		sep,
		async exists(p) {
			try {
				await fsp.access(at(p), constants.F_OK);
				return true;
			} catch {
				return false;
			}
		},
		readText: (p) => fsp.readFile(at(p), 'utf8'),
		readBytes: async (p) => new Uint8Array(await fsp.readFile(at(p))),
		async writeText(p, text, options) {
			await fsp.writeFile(at(p), text, { flag: options?.createNew ? 'wx' : 'w' });
		},
		rename: (a, b) => fsp.rename(at(a), at(b)),
		remove: (p) => fsp.rm(at(p)),
		async mkdirAll(p) {
			await fsp.mkdir(at(p), { recursive: true });
		},
	};
}
