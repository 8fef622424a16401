import { afterEach, describe, expect, it, vi } from 'vitest';
import { localStorageBackend } from './local-backend';

function memoryStorage(): Storage {
	const items = new Map<string, string>();
	const s = {
		getItem: (k: string) => items.get(k) ?? null,
		setItem: (k: string, v: string) => void items.set(k, String(v)),
		removeItem: (k: string) => void items.delete(k),
		clear: () => items.clear(),
		key: (i: number) => [...items.keys()][i] ?? null,
		get length() {
			return items.size;
		},
	};
	// Object.keys of a real Storage lists its items.
	return new Proxy(s, { ownKeys: () => [...items.keys()], getOwnPropertyDescriptor: (_, k) => ({ enumerable: true, configurable: true, value: items.get(String(k)) }) }) as unknown as Storage;
}

afterEach(() => vi.unstubAllGlobals());

describe('localStorageBackend', () => {
	it('is made where the page has no storage (the start page rendered at build time) and uses the storage that is there later', async () => {
		expect(typeof localStorage).toBe('undefined');
		const fs = localStorageBackend();
		const storage = memoryStorage();
		vi.stubGlobal('localStorage', storage);
		await fs.writeText('stores/a.json', '{}');
		expect(storage.getItem('tavlo-file:stores/a.json')).toBe('{}');
		expect(await fs.exists('stores')).toBe(true);
		await fs.rename('stores/a.json', 'stores/b.json');
		expect(await fs.readText('stores/b.json')).toBe('{}');
		await expect(fs.readText('stores/a.json')).rejects.toThrow('No such file: stores/a.json');
		await fs.remove('stores/b.json');
		expect(await fs.exists('stores')).toBe(false);
	});

	it('keeps to a storage it is given, and refuses to create a file that exists', async () => {
		const given = memoryStorage();
		const fs = localStorageBackend(given);
		await fs.writeText('x', '1', { createNew: true });
		await expect(fs.writeText('x', '2', { createNew: true })).rejects.toThrow('File exists: x');
		expect(given.getItem('tavlo-file:x')).toBe('1');
	});
});
