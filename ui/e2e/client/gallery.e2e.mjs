// The design gallery in Debian's chromium: its own build (TAVLO_GALLERY=1) opens its sample screens with the
// API clients answered locally, and the application's build answers the same address with the error page.
// Screenshots of each screen in ui/e2e/client/out-gallery/.
//
//   cd ui && TAVLO_GALLERY=1 node e2e/client/build.mjs /tmp/g && node e2e/client/build.mjs /tmp/a &&
//   TAVLO_GALLERY_OUT=/tmp/g TAVLO_UI_OUT=/tmp/a node --test e2e/client/gallery.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { serveBuild, launch } from './harness.mjs';

const OUT = join(import.meta.dirname, 'out-gallery');
let gallery, app, browser, page;
const errors = [];

before(async () => {
	assert.ok(process.env.TAVLO_GALLERY_OUT, 'TAVLO_GALLERY_OUT names the gallery build');
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	gallery = await serveBuild(process.env.TAVLO_GALLERY_OUT);
	app = await serveBuild();
	browser = await launch();
	const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'it-IT' });
	// The gallery needs no server: any request that leaves the page is a fault.
	await context.route((url) => !url.href.startsWith(gallery.origin) && !url.href.startsWith(app.origin), (r) => {
		errors.push(`request to ${r.request().url()}`);
		return r.abort();
	});
	page = await context.newPage();
	page.setDefaultTimeout(10000);
	page.on('pageerror', (e) => errors.push(String(e)));
});
after(async () => {
	await browser?.close();
	await gallery?.close();
	await app?.close();
});

test('the gallery shows the home page with the sample modules and to-do list', async () => {
	await page.goto(`${gallery.origin}/preview?module=home&role=client&all`);
	await page.getByRole('heading', { name: /Giulia/ }).waitFor();
	await page.getByText('Quanti mezzi avete?').first().waitFor();
	assert.equal(await page.locator('[data-gallery-module]').count(), 18);
	await page.screenshot({ path: join(OUT, 'home.png'), fullPage: true });
});

test('the gallery shows the quotes sample', async () => {
	await page.goto(`${gallery.origin}/preview?module=quotes&role=admin&brand=%23d04020`);
	await page.locator('[data-quotes-table]').waitFor();
	assert.equal(await page.locator('[data-quotes-table] tbody tr').count(), 6);
	await page.locator('[data-quote="P-40/2026"], [data-quote]').first().waitFor();
	await page.screenshot({ path: join(OUT, 'quotes.png'), fullPage: true });
});

test('the gallery shows the connected tools with a form from a schema and, for staff, the setup tab', async () => {
	await page.goto(`${gallery.origin}/preview?module=mcp&role=admin`);
	await page.locator('[data-tool="create_shipment"]').click();
	await page.locator('#tool-address-city').waitFor();
	await page.screenshot({ path: join(OUT, 'tools.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=mcp&role=admin&tab=setup`);
	await page.locator('[data-setup]').waitFor();
	await page.screenshot({ path: join(OUT, 'tools-setup.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=mcp&role=client&tab=prompts`);
	await page.locator('[data-recent-runs] [data-ok="true"]').waitFor();
	await page.screenshot({ path: join(OUT, 'tools-prompts.png'), fullPage: true });
});

test("the application's build answers the gallery's address with the error page", async () => {
	await page.goto(`${app.origin}/preview?module=home`);
	await page.getByRole('heading', { name: /Page not found|Pagina non trovata/ }).waitFor();
	assert.equal(await page.locator('[data-gallery]').count(), 0);
	await page.screenshot({ path: join(OUT, 'app-preview-404.png'), fullPage: true });
	assert.deepEqual(errors, []);
});
