// The quotes road in the built interface, against the demo server, in Debian's chromium: list, paging,
// search, a quote from the catalogue picker with two VAT rates, duplicate, status and figures, the PDF
// as the browser's download, the catalogue's upload password. The steps are in quotes-steps.mjs; the
// real application walks them too, with its own PDF download and the quote draft.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/quotes.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { closeRoad, openRoad, signInThroughShop } from './harness.mjs';
import * as steps from './steps.mjs';
import * as quotes from './quotes-steps.mjs';

const OUT = join(import.meta.dirname, 'out-quotes');
let web, demo, browser, context, page;
const errors = [];
const step = steps.stepper(() => page, (name) => join(OUT, `failed-${name}.png`));

const road = {
	get page() {
		return page;
	},
	control: (method, path, body) => demo.control(method, path, body),
	shot: (name) => join(OUT, `${name}.png`),
	desktop: false
};

before(async () => {
	({ web, demo, browser, context, page } = await openRoad({ out: OUT, context: { viewport: { width: 1440, height: 900 }, locale: 'it-IT', acceptDownloads: true }, timeout: 8000, errors }));
	await signInThroughShop(page, web.origin, 'demo@tavlo.studio', /\/app/);
	await page.getByRole('heading', { name: /Giulia!/ }).waitFor();
});

after(() => closeRoad({ browser, demo, web }));

let ref;
test('the quotes list: first page, figures, only the view request', () => step('open', () => quotes.open(road)));
test('paging, a debounced search that keeps its tools, filter and sort', () => step('search', () => quotes.searchAndPage(road)));
test('the newest list reply wins over a slower older one', () => step('newest', () => quotes.newestWins(road)));
test('a quote from the catalogue with two VAT rates and a visible number warning', () => step('create', async () => {
	ref = await quotes.createFromCatalogue(road);
}));
test('duplicate, then status changes move the figures', () => step('status', () => quotes.duplicateAndStatus(road, ref)));
test('the PDF downloads as a real PDF', () => step('pdf', async () => {
	await page.locator(`[data-quote="${ref}"]`).click();
	const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'PDF' }).click()]);
	const name = `preventivo-${ref.replace('/', '-')}.pdf`;
	assert.equal(download.suggestedFilename(), name);
	const file = join(OUT, name);
	await download.saveAs(file);
	assert.equal(readFileSync(file).subarray(0, 5).toString(), '%PDF-');
	const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
	assert.match(text, new RegExp(`Preventivo ${ref}`));
	assert.match(text, /Hotel Sole/);
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
}));
test('a refused save downloads no PDF', () => step('refused', () => quotes.refusedSaveNoPdf(road, ref)));
test('the settings form', () => step('settings', () => quotes.settings(road)));
test('the catalogue: the upload password once, the search table', () => step('catalogue', () => quotes.cataloguePassword(road)));
test('no page error on the way', () => assert.deepEqual(errors, []));
