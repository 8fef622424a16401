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

test('the messaging sample in its three states: live with its activity, paused by the client, empty and not connected', async () => {
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=admin`);
	await page.locator('[data-gallery="whatsapp"] [data-module-header], [data-gallery="whatsapp"] h1').first().waitFor();
	await page.locator('[data-section="overview"]').first().waitFor();
	await page.screenshot({ path: join(OUT, 'messaging-live.png'), fullPage: true });
	const sections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.ok(sections.includes('log'), `staff sections: ${sections}`);
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=client&state=paused`);
	await page.locator('[data-section="overview"]').first().waitFor();
	const clientSections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.equal(clientSections.includes('log'), false, 'a client sees the staff log');
	await page.screenshot({ path: join(OUT, 'messaging-paused.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=admin&state=empty`);
	await page.locator('[data-section="overview"]').first().waitFor();
	await page.screenshot({ path: join(OUT, 'messaging-empty.png'), fullPage: true });
	const texts = [];
	for (const state of ['live', 'paused', 'empty']) {
		await page.goto(`${gallery.origin}/preview?module=whatsapp&role=admin&state=${state}`);
		await page.locator('[data-section="overview"]').first().waitFor();
		await page.locator('main [data-overview], main section, main [data-callout]').first().waitFor();
		texts.push(await page.locator('main').innerText());
	}
	assert.equal(new Set(texts).size, 3, 'the three states look the same');
});

test('the site-review blocks with their samples; `site` replaces the first site address', async () => {
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&site=${encodeURIComponent('https://prova.example.org/')}`);
	await page.locator('aside [data-section]').first().waitFor();
	const sections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	for (const key of ['report', 'info', 'feedback', 'kanban', 'timeline', 'form', 'files']) assert.ok(sections.includes(key), `no ${key} in ${sections}`);
	assert.ok(sections.includes('notes'), 'the staff see their internal notes');
	await page.locator('aside [data-section="info"]').click();
	await page.getByText('prova.example.org').first().waitFor();
	await page.screenshot({ path: join(OUT, 'blocks-info.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=blocks&role=client&tab=kanban`);
	await page.getByText('Pagina servizi').first().waitFor();
	const clientSections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.equal(clientSections.includes('notes'), false, 'a client sees the internal notes');
	await page.screenshot({ path: join(OUT, 'blocks-kanban.png'), fullPage: true });
});

test('the requests, the console companies and contacts, the activations and a generic module', async () => {
	await page.goto(`${gallery.origin}/preview?module=messages&role=client`);
	await page.getByText('Orari estivi sul sito').first().waitFor();
	await page.getByText('Orari estivi sul sito').first().click();
	await page.getByText('Certo: li mettiamo entro venerdì.', { exact: true }).waitFor();
	await page.screenshot({ path: join(OUT, 'requests.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=companies&role=admin`);
	await page.locator('[data-company-card]').first().waitFor();
	assert.deepEqual(await page.locator('[data-company-card]').evaluateAll((els) => els.map((e) => e.dataset.companyCard)), ['1', '2']);
	await page.screenshot({ path: join(OUT, 'companies.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=contacts&role=admin`);
	await page.locator('[data-contact="luca@officinarossi.example"] [data-role]').waitFor();
	assert.equal(await page.locator('[data-contact="luca@officinarossi.example"] [data-role]').inputValue(), 'member');
	await page.screenshot({ path: join(OUT, 'contacts.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=activation&role=admin`);
	await page.locator('[data-gallery-activation] [data-activation="sf-1"]').waitFor();
	await page.locator('[data-gallery-activation] [data-activation="wa-1"]').waitFor();
	await page.screenshot({ path: join(OUT, 'activation.png'), fullPage: true });
	await page.goto(`${gallery.origin}/preview?module=onboarding&role=client&all`);
	await page.locator('aside [data-section="lavori"]').waitFor();
	assert.equal(await page.locator('aside [data-section="notes"]').count(), 0, 'a client sees the internal notes');
	await page.screenshot({ path: join(OUT, 'generic-onboarding.png'), fullPage: true });
	// the sample account's menu, with the client's preferences for a client role
	await page.locator('[data-gallery-menu] [data-user-menu-trigger]').click();
	await page.locator('[data-user-menu-content] [data-menu-emails]').waitFor();
	await page.screenshot({ path: join(OUT, 'user-menu.png'), fullPage: true });
	await page.keyboard.press('Escape');
	// a module of the list navigates to its screen
	await page.locator('[data-gallery-module="site_feedback"]').first().click();
	await page.waitForURL(/module=blocks/);
	assert.match(page.url(), /role=client/);
	assert.match(page.url(), /all/);
});

test("the application's build answers the gallery's address with the error page", async () => {
	await page.goto(`${app.origin}/preview?module=home`);
	await page.getByRole('heading', { name: /Page not found|Pagina non trovata/ }).waitFor();
	assert.equal(await page.locator('[data-gallery]').count(), 0);
	await page.screenshot({ path: join(OUT, 'app-preview-404.png'), fullPage: true });
	assert.deepEqual(errors, []);
});
