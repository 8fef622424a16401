// The documents section's filters with 10,000 documents in Debian's chromium: each keystroke in the
// search field is timed from its input event to the end of the frame that shows the filtered list
// (script, style and layout; and to the painted frame), beside the same keystrokes into a bare field of
// the same page (the floor) and the filter alone, in alternating rounds. Figure: the p95 of a keystroke in
// the section against the budget of one frame at 60 Hz, 16 ms (and, for scale, the bare field's p95); the
// run exits non-zero when the budget is missed.
//
//   node bench/archivio/filters/run.mjs   (needs ui/node_modules)
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, existsSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { alternate, median as medianOf, Report, rounds as roundsOf } from '../../support/report.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const ui = join(here, '..', '..', '..', 'ui');
const need = createRequire(join(ui, 'package.json'));
const load = (name) => import(pathToFileURL(need.resolve(name)).href);
const { build } = await load('vite');
const { svelte } = await load('@sveltejs/vite-plugin-svelte');
const tailwindcss = (await load('@tailwindcss/vite')).default;
const playwright = await load('playwright-core');
const chromium = playwright.chromium ?? playwright.default.chromium;

const BUDGET_MS = 16;
const report = new Report('archivio_filters');
const out = mkdtempSync(join(tmpdir(), 'tavlo-filters-bench-'));
// The page is built in a scratch folder that sees the interface's packages, so its entry resolves them.
const root = mkdtempSync(join(tmpdir(), 'tavlo-filters-src-'));
let server, browser;
try {
	for (const f of ['index.html', 'main.ts']) copyFileSync(join(here, f), join(root, f));
	writeFileSync(join(root, 'bench.css'), `@import '${join(ui, 'src', 'app.css')}';\n@source '${join(ui, 'src', 'lib')}';\n`);
	symlinkSync(join(ui, 'node_modules'), join(root, 'node_modules'));
	await build({
		root,
		configFile: false,
		logLevel: 'error',
		plugins: [tailwindcss(), svelte({ configFile: false })],
		// TAVLO_FILTERS_SECTION=file measures another version of the section (a file beside the real
		// one, so that its own imports resolve), for a comparison on the same machine at the same load.
		resolve: {
			alias: [
				...(process.env.TAVLO_FILTERS_SECTION ? [{ find: /^\$lib\/archivio\/DocumentsSection\.svelte$/, replacement: process.env.TAVLO_FILTERS_SECTION }] : []),
				{ find: '$lib', replacement: join(ui, 'src', 'lib') }
			]
		},
		// Not minified, so that the profile below names the functions (the code V8 runs is the same).
		build: { outDir: out, emptyOutDir: true, minify: false }
	});
	const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
	server = createServer((req, res) => {
		const rel = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
		const file = join(out, rel === '/' ? 'index.html' : rel);
		if (!file.startsWith(out) || !existsSync(file)) return res.writeHead(404).end();
		res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(readFileSync(file));
	});
	await new Promise((r) => server.listen(0, '127.0.0.1', r));
	const origin = `http://127.0.0.1:${server.address().port}`;

	browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--host-resolver-rules=MAP * 127.0.0.1', '--no-sandbox'] });
	const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
	page.on('pageerror', (e) => console.error('page error:', e.message));
	const started = Date.now();
	await page.goto(origin + '/', { waitUntil: 'commit' });
	const field = page.getByRole('searchbox');
	await field.waitFor({ timeout: 120_000 });
	console.log(`first render of the list: ${Date.now() - started} ms`);
	await page.evaluate(() => {
		const w = window;
		w.__times = [];
		w.__frames = [];
		let t0 = 0;
		// Capture: the keystroke's start, before the section's own handler.
		window.addEventListener('input', () => {
			t0 = performance.now();
			const start = t0;
			requestAnimationFrame(() => setTimeout(() => w.__frames.push(performance.now() - start), 0));
		}, true);
		// Bubble: after the section's handler, whose update runs in a microtask queued before this one;
		// reading the layout then makes the browser do the style and layout of the new list.
		window.addEventListener('input', () => {
			queueMicrotask(() => {
				// Here the section's script is done (its handler, the derived values, the DOM changes).
				(w.__scripts ??= []).push(performance.now() - t0);
				void document.body.offsetHeight;
				w.__times.push(performance.now() - t0);
				// For the tracer's pass: the same span, named, on the trace's clock.
				if (w.__mark) performance.measure('tavlo-keystroke', { start: t0 });
				(w.__texts ??= []).push(document.activeElement?.value ?? '');
			});
		});
	});
	// Words typed and erased: each keystroke narrows or widens the list.
	const script = ['contratto', 'fattura 2026', 'officina rossi', 'zzz', 'verbale riunione'];
	const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
	const type = async (target) => {
		await page.evaluate(() => ((window.__times = []), (window.__frames = []), (window.__scripts = [])));
		for (const text of script) {
			for (const ch of text) {
				await target.press(ch === ' ' ? 'Space' : ch);
				await settle();
			}
			for (let i = 0; i < text.length; i++) {
				await target.press('Backspace');
				await settle();
			}
		}
	};
	// The floor: the same keystrokes into a bare field of the same page, measured the same way, in rounds
	// that alternate with the section's field.
	const p95 = (xs) => {
		const s = [...xs].sort((a, b) => a - b);
		return s[Math.min(s.length - 1, Math.floor(0.95 * s.length))];
	};
	const fieldP95 = [], floorP95 = [];
	let floorTimes = [], times = [], frames = [], scripts = [];
	await alternate(
		roundsOf(3),
		async () => {
			await type(field);
			times = await page.evaluate(() => window.__times);
			frames = await page.evaluate(() => window.__frames);
			scripts = await page.evaluate(() => window.__scripts);
			fieldP95.push(p95(times));
		},
		async () => {
			await type(page.locator('#floor'));
			floorTimes = await page.evaluate(() => window.__times);
			floorP95.push(p95(floorTimes));
		},
	);
	// Where the time goes: the same keystrokes once more under the CPU profiler, self time per function.
	const cdp = await page.context().newCDPSession(page);
	await cdp.send('Profiler.enable');
	await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
	await cdp.send('Profiler.start');
	await type(field);
	const { profile } = await cdp.send('Profiler.stop');
	// Self time per function of the page's own code, and per kind: the page's code (the section, Svelte),
	// the browser's natives (DOM, style, layout, the garbage collector), the driver's injected script.
	const self = new Map();
	const kinds = { page: 0, native: 0, driver: 0 };
	const dt = new Map(profile.nodes.map((n) => [n.id, 0]));
	for (let i = 0; i < profile.samples.length; i++) dt.set(profile.samples[i], dt.get(profile.samples[i]) + (profile.timeDeltas[i] ?? 0) / 1000);
	for (const n of profile.nodes) {
		const c = n.callFrame;
		if (['(idle)', '(program)', '(root)'].includes(c.functionName)) continue;
		const kind = c.url.startsWith(origin) ? 'page' : c.scriptId === '0' || c.url === '' && c.functionName.startsWith('(') ? 'native' : 'driver';
		kinds[kind] += dt.get(n.id);
		if (kind !== 'driver') {
			const name = `${c.functionName || '(anonymous)'}${kind === 'page' ? ` ${c.url.split('/').pop()}:${c.lineNumber + 1}` : ''}`;
			self.set(name, (self.get(name) ?? 0) + dt.get(n.id));
		}
	}
	// Where a slow keystroke's wall time goes: the same keystrokes once more under the tracer. Each
	// keystroke's span on the page's main thread, its wall time beside the thread's own CPU time in the
	// tasks of that span (the difference is the thread waiting for a core of the loaded machine), and the
	// garbage collector's, style's and layout's shares.
	const traced = [];
	cdp.on('Tracing.dataCollected', (e) => traced.push(...e.value));
	const traceDone = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
	await cdp.send('Tracing.start', {
		categories: 'toplevel,devtools.timeline,disabled-by-default-devtools.timeline,v8,blink.user_timing',
		transferMode: 'ReportEvents'
	});
	await page.evaluate(() => (window.__mark = true));
	await type(field);
	await page.evaluate(() => (window.__mark = false));
	await cdp.send('Tracing.end');
	await traceDone;
	const spans = traceSpans(traced);
	// For a closer look in the browser's DevTools: TAVLO_FILTERS_DUMP=folder keeps the profile and the trace.
	const dump = process.env.TAVLO_FILTERS_DUMP;
	if (dump) {
		writeFileSync(join(dump, 'filters.cpuprofile'), JSON.stringify(profile));
		writeFileSync(join(dump, 'filters-trace.json'), JSON.stringify({ traceEvents: traced }));
	}
	const busy = kinds.page + kinds.native;
	const top = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 10);
	// The texts of the keystrokes in their order, typed on and erased.
	const texts = script.flatMap((t) => [...[...t].map((_, i) => t.slice(0, i + 1)), ...[...t].map((_, i) => t.slice(0, t.length - 1 - i))]);
	const filterOnly = await page.evaluate((texts) => texts.map((t) => window.filterOnly(t)), texts);
	const plainOnly = await page.evaluate((texts) => texts.map((t) => window.plainFilter(t)), texts);
	const indexMs = await page.evaluate(() => window.indexMs);
	const rows = await page.locator('[data-document]').count();
	const stats = (xs) => {
		const s = [...xs].sort((a, b) => a - b);
		const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
		return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
	};
	const whole = stats(times);
	const painted = stats(frames);
	const floor = stats(floorTimes);
	const filter = stats(filterOnly);
	const plain = stats(plainOnly);
	const f = (x) => x.toFixed(2).padStart(7);
	console.log(`documents: 10000, rows shown at the end: ${rows}`);
	console.log(`keystroke, script + style + layout (ms): n=${whole.n} median ${f(whole.median)} p95 ${f(whole.p95)} max ${f(whole.max)}`);
	console.log(`keystroke to the painted frame (ms):     n=${painted.n} median ${f(painted.median)} p95 ${f(painted.p95)} max ${f(painted.max)}  (includes the wait for the display's next frame)`);
	const sc = stats(scripts);
	console.log(`  of which the section's script (ms):    n=${sc.n} median ${f(sc.median)} p95 ${f(sc.p95)} max ${f(sc.max)}  (the rest: style and layout)`);
	console.log(`profile of the same keystrokes: page code ${kinds.page.toFixed(0)} ms, browser natives ${kinds.native.toFixed(0)} ms, the driver ${kinds.driver.toFixed(0)} ms`);
	console.log(`  most self time of page and natives: ${top.map(([n, ms]) => `${n} ${((100 * ms) / busy).toFixed(0)}%`).join(', ')}`);
	console.log(`floor, a bare field (ms):                n=${floor.n} median ${f(floor.median)} p95 ${f(floor.p95)} max ${f(floor.max)}`);
	if (spans.length > 0) {
		const wall = stats(spans.map((x) => x.wall));
		const cpu = stats(spans.map((x) => x.cpu));
		console.log(`traced keystrokes, wall (ms):            n=${wall.n} median ${f(wall.median)} p95 ${f(wall.p95)} max ${f(wall.max)}`);
		console.log(`  the main thread's CPU in them (ms):    n=${cpu.n} median ${f(cpu.median)} p95 ${f(cpu.p95)} max ${f(cpu.max)}  (wall minus CPU: waiting for a core)`);
		const worst = [...spans].sort((a, b) => b.wall - a.wall).slice(0, 6);
		console.log(`  slowest traced: ${worst.map((x) => `${x.wall.toFixed(1)} wall / ${x.cpu.toFixed(1)} cpu (gc ${x.gc.toFixed(1)}, style ${x.style.toFixed(1)}, layout ${x.layout.toFixed(1)}, script ${x.script.toFixed(1)})`).join('; ')}`);
	} else console.log('traced keystrokes: the trace held no keystroke spans');
	const typed = (await page.evaluate(() => window.__texts)).slice(-times.length);
	const slow = times.map((x, i) => [x, typed[i]]).sort((a, b) => b[0] - a[0]).slice(0, 6);
	console.log(`slowest keystrokes (ms, text after the key): ${slow.map(([x, t]) => `${x.toFixed(1)} "${t}"`).join(', ')}`);
	console.log(`filter alone, the list's index (ms):     n=${filter.n} median ${f(filter.median)} p95 ${f(filter.p95)} max ${f(filter.max)}  (index made once: ${indexMs.toFixed(1)} ms)`);
	console.log(`plain filter of the whole list (ms):     n=${plain.n} median ${f(plain.median)} p95 ${f(plain.p95)} max ${f(plain.max)}`);
	console.log(`p95 of a keystroke per round: section ${fieldP95.map((x) => x.toFixed(1)).join(' ')} ms, bare field ${floorP95.map((x) => x.toFixed(1)).join(' ')} ms (median ${medianOf(floorP95).toFixed(2)})`);
	report.figure(`keystroke p95 with 10,000 documents, against ${BUDGET_MS} ms`, 'ms', fieldP95, [BUDGET_MS], 'lower', 1.0);
} catch (e) {
	report.failed('keystrokes in the documents section', e instanceof Error ? e.message : String(e));
} finally {
	await browser?.close();
	server?.close();
	rmSync(out, { recursive: true, force: true });
	rmSync(root, { recursive: true, force: true });
}

/** The traced keystroke spans with the main thread's work inside each: wall and thread time of the
 * tasks, and the time of the garbage collector, style recalculation, layout and script in them. */
function traceSpans(events) {
	const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
	if (!main) return [];
	const on = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number');
	const begins = new Map();
	const spans = [];
	for (const e of events) {
		if (e.name !== 'tavlo-keystroke' || e.cat !== 'blink.user_timing') continue;
		if (e.ph === 'b') begins.set(e.id ?? e.id2?.local, e.ts);
		else if (e.ph === 'e') {
			const from = begins.get(e.id ?? e.id2?.local);
			if (from !== undefined) spans.push([from, e.ts]);
		}
	}
	const GC = /GC|Scavenge|MarkCompact|Sweep/;
	const within = (e, a, b) => e.ts < b && e.ts + e.dur > a;
	return spans.map(([a, b]) => {
		const clip = (e) => (Math.min(b, e.ts + e.dur) - Math.max(a, e.ts)) / 1000;
		// Events nest (a function call inside an event's dispatch, a task inside a task): only the
		// outermost of the matching ones count.
		const outer = (test) => {
			const out = [];
			for (const e of on.filter((e) => within(e, a, b) && test(e)).sort((x, y) => x.ts - y.ts || y.dur - x.dur)) {
				const last = out[out.length - 1];
				if (!last || e.ts >= last.ts + last.dur) out.push(e);
			}
			return out;
		};
		const sum = (test) => outer(test).reduce((t, e) => t + clip(e), 0);
		// The tasks' thread time, scaled to the part of each task inside the span.
		const tasks = outer((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
		const cpu = tasks.reduce((t, e) => t + (typeof e.tdur === 'number' && e.dur > 0 ? (clip(e) * e.tdur) / e.dur : clip(e)), 0);
		const gc = sum((e) => GC.test(e.name) && !e.name.includes('Task'));
		const style = sum((e) => e.name === 'UpdateLayoutTree' || e.name === 'RecalculateStyles');
		const layout = sum((e) => e.name === 'Layout');
		// Script time holds the style and layout it forces and the collections during it.
		const script = sum((e) => e.name === 'FunctionCall' || e.name === 'EventDispatch' || e.name === 'RunMicrotasks');
		return { wall: (b - a) / 1000, cpu, gc, style, layout, script: Math.max(0, script - style - layout - gc) };
	});
}
process.exitCode = report.finish();
