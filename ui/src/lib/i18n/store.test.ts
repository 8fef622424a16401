import { afterEach, describe, expect, it, vi } from 'vitest';
import { catalogues } from './catalogues';

// A fresh store of a page that has loaded nothing yet (the shared test set-up loads both languages).
async function freshStore() {
	vi.resetModules();
	return (await import('./store.svelte')).localeStore;
}

describe('the locale store loads one language at a time', () => {
	afterEach(() => {
		vi.unstubAllGlobals();
		vi.resetModules();
	});

	it('has no catalogue until the initial language arrives', async () => {
		const store = await freshStore();
		expect(store.locale).toBe('en');
		expect(store.t).toBeUndefined();
		await store.ready;
		expect(Object.keys(store.t)).toEqual(Object.keys(catalogues.en));
		expect(store.t.startup.updateReady('2.1.0')).toBe('Version 2.1.0 is ready.');
		expect(store.t.common.retry).toBe('Try again');
	});

	it("declares the language it starts in on the page, not the built page's Italian", async () => {
		const root = { lang: 'it' };
		vi.stubGlobal('document', { documentElement: root });
		vi.stubGlobal('navigator', { languages: ['en-GB', 'en'], language: 'en-GB' });
		const store = await freshStore();
		await store.ready;
		expect(store.locale).toBe('en');
		expect(root.lang).toBe('en');
	});

	it('switches language once the other catalogue has arrived, so that locale and texts always agree', async () => {
		const lang = { lang: 'it' };
		const saved = new Map<string, string>();
		vi.stubGlobal('document', { documentElement: lang });
		vi.stubGlobal('localStorage', { getItem: (k: string) => saved.get(k) ?? null, setItem: (k: string, v: string) => saved.set(k, v) });
		const store = await freshStore();
		await store.ready;
		const switching = store.set('it');
		expect(store.locale).toBe('en');
		expect(store.t.common.retry).toBe('Try again');
		expect(saved.size).toBe(0);
		await switching;
		expect(store.locale).toBe('it');
		expect(store.t.common.retry).toBe('Riprova');
		expect(lang.lang).toBe('it');
		expect(saved.get('tavlo.locale')).toBe('it');
		// Back to a language already loaded: at once.
		void store.set('en');
		expect(store.locale).toBe('en');
		expect(store.t.common.retry).toBe('Try again');
	});

	it('of two switches in a row, the last one wins even when the first one arrives later', async () => {
		const store = await freshStore();
		await store.ready;
		const first = store.set('it');
		const second = store.set('en');
		await Promise.all([first, second]);
		expect(store.locale).toBe('en');
		expect(store.t.common.retry).toBe('Try again');
	});
});
