// The requests inbox with 10,000 threads (one in three open) against the same inbox with 1,250, in the
// built interface against the demo server, in Debian's chromium; rounds alternate between the two sizes,
// each in a fresh page:
//   first row: from the click on the requests entry to the first row in the document (ratio <= 1.2, and
//     within a 1 s bound at 10,000);
//   rows in the document once it settled (bounded by the window: ratio <= 1.0);
//   the page's heap after a collection (flat: ratio <= 1.1).
//
//   node bench/requests/inbox_bench.mjs     (needs ui/node_modules and a built interface in ui/build, or
//                                            TAVLO_UI_OUT)
import { alternate, median, Report, rounds } from '../support/report.mjs';
import { launch, routeApi, serveBuild, signInThroughShop, startDemo } from '../../ui/e2e/client/harness.mjs';

const report = new Report('inbox_bench');
const LARGE = 10000, SMALL = 1250;
let web, demo, browser;
try {
	web = await serveBuild();
	demo = await startDemo();
	browser = await launch();
	const context = await browser.newContext({ viewport: { width: 1360, height: 860 }, locale: 'it-IT' });
	await routeApi(context, demo.base);
	// One page for every round (the plain browser keeps the session in the page: another page or a reload
	// starts signed out); each round leaves the inbox for the home page and opens it again.
	const page = await context.newPage();
	page.setDefaultTimeout(120_000);
	await signInThroughShop(page, web.origin, 'demo@tavlo.studio', /\/app/);
	const cdp = await context.newCDPSession(page);

	const runs = { [LARGE]: { firstRow: [], rows: [], heap: [], list: [] }, [SMALL]: { firstRow: [], rows: [], heap: [], list: [] } };
	const round = async (threads) => {
		await demo.control('POST', '/__demo/requests/seed', { company: '101', threads });
		{
			await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
			await page.locator('[data-requests]').waitFor({ state: 'detached' });
			await page.locator('[data-nav-requests]').waitFor();
			const { ms, list } = await page.evaluate(
				() =>
					new Promise((resolve) => {
						const t0 = performance.now();
						const seen = () => document.querySelector('[data-thread-list] > li');
						const observer = new MutationObserver(() => {
							if (!seen()) return;
							observer.disconnect();
							// Where the time went: the list's first page request, from its start to its last byte.
							const asked = performance
								.getEntriesByType('resource')
								.filter((e) => e.startTime >= t0 && /\/messages\/[^/]+\?.*limit=/.test(e.name));
							resolve({ ms: performance.now() - t0, list: asked.length ? asked[0].responseEnd - asked[0].startTime : NaN });
						});
						observer.observe(document.body, { childList: true, subtree: true });
						document.querySelector('[data-nav-requests]').click();
					}),
			);
			// Settled: the list's row count unchanged over half a second.
			let rows = -1;
			for (let i = 0; i < 40; i++) {
				await page.waitForTimeout(250);
				const now = await page.evaluate(() => document.querySelectorAll('[data-thread-list] > li').length);
				if (now === rows) break;
				rows = now;
			}
			await cdp.send('HeapProfiler.collectGarbage');
			const { usedSize } = await cdp.send('Runtime.getHeapUsage');
			runs[threads].firstRow.push(ms);
			runs[threads].list.push(list);
			runs[threads].rows.push(rows);
			runs[threads].heap.push(usedSize / 1048576);
		}
	};
	await round(LARGE);
	await round(SMALL);
	await alternate(rounds(3), () => round(LARGE), () => round(SMALL));
	const large = runs[LARGE], small = runs[SMALL];
	console.log(`the requests inbox, ${large.firstRow.length - 1} alternating rounds of ${LARGE} and ${SMALL} threads (one in three open)`);
	report.figure(`first row, ${LARGE} threads vs ${SMALL}`, 'ms', large.firstRow.slice(1), small.firstRow.slice(1), 'lower', 1.2);
	report.figure(`first row, ${LARGE} threads, against a 1 s bound`, 'ms', large.firstRow.slice(1), [1000], 'lower', 1.0);
	report.figure(`rows in the document, ${LARGE} vs ${SMALL}`, 'rows', large.rows.slice(1), small.rows.slice(1), 'lower', 1.0);
	report.figure(`page heap after a collection, ${LARGE} vs ${SMALL}`, 'MiB', large.heap.slice(1), small.heap.slice(1), 'lower', 1.1);
	report.note(
		`of the first row, the list's first page from the server: ${median(large.list.slice(1)).toFixed(1)} ms at ${LARGE}, ` +
			`${median(small.list.slice(1)).toFixed(1)} ms at ${SMALL} (the rest is the page's own work)`,
	);
	report.note(`median rows drawn: ${median(large.rows)} of ${LARGE} threads, ${median(small.rows)} of ${SMALL}`);
} catch (e) {
	report.failed('the requests inbox', e instanceof Error ? e.message : String(e));
} finally {
	await browser?.close();
	await demo?.stop();
	await web?.close();
}
process.exitCode = report.finish();
