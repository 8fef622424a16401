// The archive's viewer in Debian's chromium: from the choice of a one-page PDF to its first page drawn
// on screen (pixels of the page's text in the canvas, read after the frame that shows them), each round
// in a freshly loaded page: once the page has settled, as a user meets the list (the measure the target
// is for), and once the moment it loaded, while the PDF library and its worker still load. Its peer, in
// alternate rounds of the same run: the same PDF's first page drawn by the same library straight into a
// canvas of a fresh page, with no dialog around it, the library loading at the call. Also the viewer's
// size against the window's and the page's drawn width. Targets: the first page within 1,000 ms (median);
// the viewer at least 90 % of the window each way. Exits 1 on a miss.
//
//   node bench/archivio/viewer/run.mjs [rounds]   (needs ui/node_modules)
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, existsSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { alternate, median, Report, rounds as roundsOf } from '../../support/report.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const ui = join(here, '..', '..', '..', 'ui');
const need = createRequire(join(ui, 'package.json'));
const load = (name) => import(pathToFileURL(need.resolve(name)).href);
const { build } = await load('vite');
const { svelte } = await load('@sveltejs/vite-plugin-svelte');
const tailwindcss = (await load('@tailwindcss/vite')).default;
const playwright = await load('playwright-core');
const chromium = playwright.chromium ?? playwright.default.chromium;

const TARGET_MS = 1000;
const ROUNDS = process.argv[2] ? Math.max(3, Number(process.argv[2])) : roundsOf(7);
const report = new Report('archivio_viewer');

// A PDF of one page in Helvetica, as the archive's road adds it.
function onePagePdf(text) {
	const content = `BT /F1 14 Tf 40 700 Td (${text}) Tj ET`;
	const objects = [
		'<< /Type /Catalog /Pages 2 0 R >>',
		'<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
		'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
		'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
		`<< /Length ${content.length} >>\nstream\n${content}\nendstream`
	];
	let out = '%PDF-1.4\n';
	const offsets = objects.map((o, i) => {
		const at = out.length;
		out += `${i + 1} 0 obj\n${o}\nendobj\n`;
		return at;
	});
	const xref = out.length;
	out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
	return Buffer.from(out + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`, 'latin1');
}

const out = mkdtempSync(join(tmpdir(), 'tavlo-viewer-bench-'));
const root = mkdtempSync(join(tmpdir(), 'tavlo-viewer-src-'));
let server, browser;
try {
	for (const f of ['index.html', 'main.svelte.ts', 'bridge-stub.ts']) copyFileSync(join(here, f), join(root, f));
	writeFileSync(join(root, 'bench.css'), `@import '${join(ui, 'src', 'app.css')}';\n@source '${join(ui, 'src', 'lib')}';\n`);
	symlinkSync(join(ui, 'node_modules'), join(root, 'node_modules'));
	const stub = join(root, 'bridge-stub.ts');
	await build({
		root,
		configFile: false,
		logLevel: 'error',
		plugins: [
			tailwindcss(),
			svelte({ configFile: false }),
			// The viewer's load asks the stand-in bridge; everything else is the interface's own code.
			{ name: 'bridge-stub', enforce: 'pre', resolveId: (source, importer) => (source === './bridge' && importer?.endsWith('viewer.svelte.ts') ? stub : null) }
		],
		resolve: { alias: [{ find: '$lib', replacement: join(ui, 'src', 'lib') }] },
		build: { outDir: out, emptyOutDir: true }
	});
	const pdf = onePagePdf('Contratto di fornitura tra Officina Rossi e Studio Bianchi per la manutenzione annuale.');
	const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
	server = createServer((req, res) => {
		const rel = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
		const file = join(out, rel === '/' ? 'index.html' : rel);
		if (!file.startsWith(out) || !existsSync(file)) return res.writeHead(404).end();
		res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
	});
	await new Promise((r) => server.listen(0, '127.0.0.1', r));
	const origin = `http://127.0.0.1:${server.address().port}`;

	browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--host-resolver-rules=MAP * 127.0.0.1', '--no-sandbox'] });
	const viewport = { width: 1600, height: 1000 };
	const page = await browser.newPage({ viewport });
	page.on('pageerror', (e) => console.error('page error:', e.message));
	// A fresh page; `settled`: as a user meets the archive, who opens a document once the list is on
	// screen and the page is idle (the screen readies the PDF library meanwhile), else at once.
	const fresh = async (settled) => {
		await page.goto(origin + '/', { waitUntil: settled ? 'networkidle' : 'load' });
		await page.waitForFunction(() => typeof window.open === 'function' && typeof window.floor === 'function');
		await page.evaluate((bytes) => (window.__pdf = new Uint8Array(bytes)), [...pdf]);
		if (settled) await page.waitForTimeout(300);
	};
	// From the call to the end of the frame after the canvas first holds dark pixels.
	const timed = (selector, start) =>
		page.evaluate(
			({ selector, start }) =>
				new Promise((resolve) => {
					const t0 = performance.now();
					window[start]();
					const look = () => {
						const c = document.querySelector(selector);
						if (c && c.width) {
							const d = c.getContext('2d').getImageData(0, 0, c.width, Math.min(c.height, Math.ceil(c.height / 3))).data;
							for (let i = 0; i < d.length; i += 4) if (d[i] < 100 && d[i + 3] > 0) return requestAnimationFrame(() => resolve(performance.now() - t0));
						}
						requestAnimationFrame(look);
					};
					look();
				}),
			{ selector, start }
		);
	// The viewer's own marks (files/PdfView.svelte), from the opening of the PDF to its first page drawn.
	const STEPS = ['pdf-open', 'pdf-lib', 'pdf-doc', 'pdf-page', 'pdf-drawn'];
	const steps = () =>
		page.evaluate((names) => names.map((n) => performance.getEntriesByName(n, 'mark').at(-1)?.startTime ?? NaN), STEPS);
	const viewerSteps = [];
	const coldSteps = [];
	const viewerTimes = [];
	const coldTimes = [];
	const floorTimes = [];
	let sizes = null;
	const viewerRound = async () => {
		await fresh(true);
		viewerTimes.push(await timed('[data-archivio-pdf] [data-pdf-page="1"]', 'open'));
		viewerSteps.push(await steps());
		sizes ??= await page.evaluate(() => {
			const d = document.querySelector('[role="dialog"]').getBoundingClientRect();
			const p = document.querySelector('[data-pdf-page="1"]').getBoundingClientRect();
			const frame = document.querySelector('[data-archivio-pdf]').getBoundingClientRect();
			return { dialog: [d.width, d.height], window: [innerWidth, innerHeight], page: p.width, frame: frame.width };
		});
		await fresh(false);
		coldTimes.push(await timed('[data-archivio-pdf] [data-pdf-page="1"]', 'open'));
		coldSteps.push(await steps());
	};
	const floorRound = async () => {
		await fresh(true);
		floorTimes.push(await timed('#floor', 'floor'));
	};
	// Alternating which side goes first, so neither always meets a warmer machine.
	await alternate(ROUNDS, viewerRound, floorRound);
	const f = (x) => `${x.toFixed(0)} ms`;
	const list = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
	report.note(`rounds: ${ROUNDS}, each in a freshly loaded page (the PDF library and its worker load every time)`);
	report.note(`chosen the moment the page loaded (the library still loading): median ${f(median(coldTimes))} (all: ${list(coldTimes)})`);
	// Median of each step (library ready, document read, page 1 fetched, page 1 drawn), from the mark before.
	const split = (rows) =>
		STEPS.slice(1)
			.map((name, i) => `${name.slice(4)} ${f(median(rows.map((r) => r[i + 1] - r[i])))}`)
			.join(', ');
	report.note(`the viewer's steps (median, each from the one before): settled: ${split(viewerSteps)}; at load: ${split(coldSteps)}`);
	report.note(`the page drawn ${sizes.page.toFixed(0)} px wide in a frame of ${sizes.frame.toFixed(0)} px (${((100 * sizes.page) / 612).toFixed(0)} % of the page's own size)`);
	report.note(`floor, the same page drawn straight into a canvas (library loaded at the call): median ${f(median(floorTimes))} (all: ${list(floorTimes)}); viewer over floor ${(median(viewerTimes) / median(floorTimes)).toFixed(2)}`);
	report.figure('viewer, choice to first page, against 1,000 ms', 'ms', viewerTimes, [TARGET_MS], 'lower', 1.0);
	report.figure('viewer width, share of the window', 'px', [sizes.dialog[0]], [sizes.window[0]], 'higher', 0.9);
	report.figure('viewer height, share of the window', 'px', [sizes.dialog[1]], [sizes.window[1]], 'higher', 0.9);
} catch (e) {
	report.failed('the viewer in chromium', e instanceof Error ? e.message : String(e));
} finally {
	await browser?.close();
	server?.close();
	rmSync(out, { recursive: true, force: true });
	rmSync(root, { recursive: true, force: true });
}
process.exit(report.finish());
