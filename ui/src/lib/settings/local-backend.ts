// Outside the desktop shell (a plain browser during development and tests) the settings files live in
// the page's local storage, one item per path.
import type { FileBackend } from './backend';

const PREFIX = 'tavlo-file:';

// The page's storage is looked up at each use: the module also loads where there is none (the start
// page rendered at build time), as long as nothing is read or written there.
export function localStorageBackend(given?: Storage): FileBackend {
	const key = (p: string) => PREFIX + p;
	const storage = {
		getItem: (k: string) => (given ?? localStorage).getItem(k),
		setItem: (k: string, v: string) => (given ?? localStorage).setItem(k, v),
		removeItem: (k: string) => (given ?? localStorage).removeItem(k),
		keys: () => Object.keys(given ?? localStorage),
	};
	return {
		sep: '/',
		async exists(p) {
			return storage.getItem(key(p)) !== null || storage.keys().some((k) => k.startsWith(key(p) + '/'));
		},
		async readText(p) {
			const v = storage.getItem(key(p));
			if (v === null) throw new Error(`No such file: ${p}`);
			return v;
		},
		async writeText(p, text, options) {
			if (options?.createNew && storage.getItem(key(p)) !== null) throw new Error(`File exists: ${p}`);
			storage.setItem(key(p), text);
		},
		async rename(a, b) {
			const v = storage.getItem(key(a));
			if (v === null) throw new Error(`No such file: ${a}`);
			storage.setItem(key(b), v);
			storage.removeItem(key(a));
		},
		async remove(p) {
			storage.removeItem(key(p));
		},
		async mkdirAll() {
			// folders are implicit
		},
	};
}
