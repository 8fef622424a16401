// Puts the catalogue's preload into every built page: at the page's marker, a script (the interface's own
// `preloadCatalogue`, bundled) with the files of each language's catalogue chunk as the build's manifest
// names them. The page then loads its language's catalogue beside the interface's code instead of after it.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');

export const MARKER = '<!--catalogue-preload-->';
const LOCALES = ['it', 'en'];

/** Each language's catalogue chunk and the chunks it imports, as absolute paths, the chunk first. */
export function catalogueFiles(manifest) {
	const files = {};
	for (const locale of LOCALES) {
		const key = `src/lib/i18n/catalogue-${locale}.ts`;
		if (!manifest[key]) throw new Error(`the build's manifest has no ${key}`);
		const out = [];
		const visit = (k) => {
			const entry = manifest[k];
			if (!entry) throw new Error(`the build's manifest has no ${k}`);
			const file = '/' + entry.file;
			if (out.includes(file)) return;
			out.push(file);
			for (const dep of entry.imports ?? []) visit(dep);
		};
		visit(key);
		files[locale] = out;
	}
	return files;
}

/** The page's script element that preloads the catalogue of the page's language out of `files`. */
export function preloadScript(files) {
	const { outputFiles } = buildSync({
		stdin: {
			contents: `import { preloadCatalogue } from './catalogue-preload';\npreloadCatalogue(${JSON.stringify(files)});\n`,
			resolveDir: join(ui, 'src', 'lib', 'i18n'),
			loader: 'ts',
		},
		bundle: true,
		minify: true,
		format: 'iife',
		target: 'es2020',
		write: false,
		logLevel: 'silent',
	});
	const code = outputFiles[0].text.trim();
	if (code.includes('</script')) throw new Error('the preload script would end its own element');
	// An id of its own: the page's other inline scripts are told apart from this one.
	return `<script id="catalogue-preload">${code}</script>`;
}

/** The page with its marker replaced by the script; a page without the marker is a fault of the build. */
export function withPreload(html, script, name = 'page') {
	const at = html.indexOf(MARKER);
	if (at < 0) throw new Error(`${name} has no catalogue preload marker`);
	return html.slice(0, at) + script + html.slice(at + MARKER.length);
}

// The start page leads a new user to the sign-in screen once its questions are answered; that screen's
// code was asked for only when the start page had mounted (its page, the root layout and the catalogue in
// and run), a round of the browser's connections after them. The start page's own file names it to the
// browser instead, so it arrives with the first page's code.
export const FIRST_ROUTES = { 'index.html': '/login' };

/** The route's page node and what it imports, as the page's links name files; from the router's table. */
export function routeFiles(manifest, appSource, route) {
	const m = new RegExp(`"${route.replace(/[/]/g, '\\/')}":\\s*\\[(\\d+)`).exec(appSource);
	if (!m) throw new Error(`the router has no route ${route}`);
	const key = Object.keys(manifest).find((k) => k.endsWith(`/generated/client-optimized/nodes/${m[1]}.js`));
	if (!key) throw new Error(`the build's manifest has no page node ${m[1]} of ${route}`);
	const out = [];
	const visit = (k) => {
		const entry = manifest[k];
		if (!entry) throw new Error(`the build's manifest has no ${k}`);
		const file = './' + entry.file;
		if (out.includes(file)) return;
		out.push(file);
		for (const dep of entry.imports ?? []) visit(dep);
	};
	visit(key);
	return out;
}

/** The page with module preloads of `files` it does not name yet, at the end of its head. */
export function withRoutePreload(html, files, name = 'page') {
	const at = html.indexOf('</head>');
	if (at < 0) throw new Error(`${name} has no head`);
	const links = files.filter((f) => !html.includes(`href="${f}"`)).map((f) => `<link href="${f}" rel="modulepreload">`);
	return html.slice(0, at) + links.join('') + html.slice(at);
}

if (import.meta.url === `file://${process.argv[1]}`) {
	const out = resolve(ui, process.env.TAVLO_UI_OUT || 'build');
	const manifest = JSON.parse(readFileSync(join(ui, '.svelte-kit', 'output', 'client', '.vite', 'manifest.json'), 'utf8'));
	const script = preloadScript(catalogueFiles(manifest));
	const appSource = readFileSync(join(ui, '.svelte-kit', 'generated', 'client-optimized', 'app.js'), 'utf8');
	const pages = readdirSync(out, { recursive: true }).filter((f) => f.endsWith('.html'));
	if (!pages.length) throw new Error(`no built pages in ${out}`);
	for (const page of pages) {
		const file = join(out, page);
		let html = withPreload(readFileSync(file, 'utf8'), script, page);
		if (FIRST_ROUTES[page]) html = withRoutePreload(html, routeFiles(manifest, appSource, FIRST_ROUTES[page]), page);
		writeFileSync(file, html);
	}
}
