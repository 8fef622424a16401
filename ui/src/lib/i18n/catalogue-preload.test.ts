import { describe, it, expect } from 'vitest';
import { Window } from 'happy-dom';
import { initialLocale } from './locale';
import { catalogueFiles, MARKER, preloadScript, routeFiles, withPreload, withRoutePreload } from '../../../scripts/preload-catalogue.mjs';

// A manifest as the build writes it: each catalogue with its own chunk over two shared ones.
const manifest = {
	'src/lib/i18n/catalogue-it.ts': { file: '_app/immutable/chunks/IT1.js', isDynamicEntry: true, imports: ['_merge.js', '_model.js'] },
	'src/lib/i18n/catalogue-en.ts': { file: '_app/immutable/chunks/EN1.js', isDynamicEntry: true, imports: ['_merge.js', '_model.js'] },
	'_merge.js': { file: '_app/immutable/chunks/MERGE.js', imports: ['_model.js'] },
	'_model.js': { file: '_app/immutable/chunks/MODEL.js' },
};

function storageHolding(value: string | null, refuse = false) {
	return {
		getItem(key: string) {
			if (refuse) throw new Error('denied');
			return key === 'tavlo.locale' ? value : null;
		},
	};
}

// Runs the page's script as the browser would at the head of a page, with this storage and these
// languages; answers the addresses it preloaded, in order.
function run(script: string, storage: unknown, languages: string[], lang?: { value: string }): string[] {
	const window = new Window({ url: 'https://tavlo.localhost/' });
	const document = window.document;
	// delivered as the pages are: tagged Italian
	document.write('<!doctype html><html lang="it"><head></head><body></body></html>');
	const code = /^<script id="catalogue-preload">([\s\S]*)<\/script>$/.exec(script)![1];
	const navigator = { languages, language: languages[0] };
	new Function('localStorage', 'navigator', 'document', code)(storage, navigator, document);
	const links = [...document.head.querySelectorAll('link')].map((l) => [l.getAttribute('rel'), l.getAttribute('href'), l.hasAttribute('data-catalogue')]);
	if (lang) lang.value = document.documentElement.lang;
	window.close();
	for (const [rel, , marked] of links) expect([rel, marked]).toEqual(['modulepreload', true]);
	return links.map(([, href]) => href as string);
}

describe("the pages' catalogue preload", () => {
	const files = catalogueFiles(manifest);
	const script = preloadScript(files);

	it("lists each language's chunk first, then what it imports, once each, from the site's root", () => {
		expect(files).toEqual({
			it: ['/_app/immutable/chunks/IT1.js', '/_app/immutable/chunks/MERGE.js', '/_app/immutable/chunks/MODEL.js'],
			en: ['/_app/immutable/chunks/EN1.js', '/_app/immutable/chunks/MERGE.js', '/_app/immutable/chunks/MODEL.js'],
		});
	});

	it('preloads exactly the catalogue of the language the locale store starts in, and tags the page with it', () => {
		const cases: [string, ReturnType<typeof storageHolding> | null, string[]][] = [
			['stored choice over the browser', storageHolding('en'), ['it-IT']],
			['stored Italian', storageHolding('it'), ['en-GB']],
			['a stored value of neither language', storageHolding('fr'), ['de-CH', 'it-IT', 'en']],
			['nothing stored: the browser languages', storageHolding(null), ['de-CH', 'it-IT', 'en']],
			['no language of ours', storageHolding(null), ['fr-FR', 'de']],
			['a storage that refuses to be read', storageHolding('it', true), ['en-US']],
			['no storage at all', null, ['it']],
		];
		for (const [what, storage, languages] of cases) {
			const expected = initialLocale(storage, languages);
			const other = expected === 'it' ? 'en' : 'it';
			const lang = { value: '' };
			const loaded = run(script, storage, languages, lang);
			expect(loaded, what).toEqual(files[expected]);
			expect(loaded, what).not.toContain(files[other][0]);
			// and the page is tagged with that language before anything else of the page runs
			expect(lang.value, what).toBe(expected);
		}
	});

	it('takes the place of the marker, and refuses a page without one', () => {
		const page = `<head><title>T</title>${MARKER}<link rel="stylesheet" href="a.css"></head>`;
		expect(withPreload(page, script)).toBe(`<head><title>T</title>${script}<link rel="stylesheet" href="a.css"></head>`);
		expect(() => withPreload('<head></head>', script, 'login.html')).toThrow(/login.html has no catalogue preload marker/);
	});

	it("fails the build when the manifest has no chunk of a language's catalogue", () => {
		const { ['src/lib/i18n/catalogue-en.ts']: _, ...withoutEnglish } = manifest;
		expect(() => catalogueFiles(withoutEnglish)).toThrow(/catalogue-en.ts/);
		const broken = { ...manifest, 'src/lib/i18n/catalogue-it.ts': { file: 'x.js', imports: ['_gone.js'] } };
		expect(() => catalogueFiles(broken)).toThrow(/_gone.js/);
	});
});

describe("the start page's preload of the sign-in screen", () => {
	const app = 'export const dictionary = {\n\t\t"/": [2],\n\t\t"/login": [6],\n\t\t"/login2": [7]\n\t};';
	const built = {
		'.svelte-kit/generated/client-optimized/nodes/6.js': { file: '_app/immutable/nodes/6.AB.js', imports: ['_boot.js', '_small.js'] },
		'.svelte-kit/generated/client-optimized/nodes/7.js': { file: '_app/immutable/nodes/7.CD.js' },
		'_boot.js': { file: '_app/immutable/chunks/BOOT.js' },
		'_small.js': { file: '_app/immutable/chunks/SMALL.js', imports: ['_boot.js'] },
	};

	it("names the route's node and its chunks once, and adds only what the page does not preload yet", () => {
		const files = routeFiles(built, app, '/login');
		expect(files).toEqual(['./_app/immutable/nodes/6.AB.js', './_app/immutable/chunks/BOOT.js', './_app/immutable/chunks/SMALL.js']);
		const page = '<html><head><link href="./_app/immutable/chunks/BOOT.js" rel="modulepreload"></head><body></body></html>';
		const out = withRoutePreload(page, files);
		expect(out.match(/rel="modulepreload"/g)).toHaveLength(3);
		expect(out).toContain('<link href="./_app/immutable/nodes/6.AB.js" rel="modulepreload"><link href="./_app/immutable/chunks/SMALL.js" rel="modulepreload"></head>');
	});

	it('fails the build when the router or the manifest does not have the route', () => {
		expect(() => routeFiles(built, app, '/missing')).toThrow(/no route/);
		expect(() => routeFiles({}, app, '/login')).toThrow(/no page node 6/);
		expect(() => withRoutePreload('<html></html>', [])).toThrow(/no head/);
	});
});
