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
	// the application's navigation: the modules in their groups, the requests entry with its unread count
	const nav = page.locator('aside [data-module-nav]');
	assert.equal(await nav.locator('[data-module]').count(), 18);
	for (const heading of ['Progetti web', 'Messaggistica', 'Amministrazione', 'Integrazioni']) await nav.locator('p').getByText(heading, { exact: true }).waitFor();
	const badge = nav.locator('[data-nav-requests] [data-nav-badge]');
	assert.equal(await badge.innerText(), '1');
	assert.equal(await nav.locator('[data-nav-requests] [data-badge-label]').textContent(), '1 richiesta da leggere');
	assert.equal(await nav.locator('[data-module="tg-1"]').getByText('In prova').count(), 1, 'the trial badge');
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
	// a made-up site (".example"): the gallery never frames it, so nothing leaves the page
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&site=${encodeURIComponent('https://prova.rossi.example/')}`);
	await page.locator('aside [data-section]').first().waitFor();
	const sections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	for (const key of ['report', 'info', 'feedback', 'kanban', 'timeline', 'form', 'files']) assert.ok(sections.includes(key), `no ${key} in ${sections}`);
	assert.ok(sections.includes('notes'), 'the staff see their internal notes');
	await page.locator('aside [data-section="info"]').click();
	await page.getByText('prova.rossi.example').first().waitFor();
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
	await activationEditor();
	await page.goto(`${gallery.origin}/preview?module=onboarding&role=client&all`);
	await page.locator('aside [data-section="lavori"]').waitFor();
	assert.equal(await page.locator('aside [data-section="notes"]').count(), 0, 'a client sees the internal notes');
	await page.screenshot({ path: join(OUT, 'generic-onboarding.png'), fullPage: true });
	// the sample account's menu, with the client's preferences for a client role
	await page.locator('[data-gallery-menu] [data-user-menu-trigger]').click();
	await page.locator('[data-user-menu-content] [data-menu-emails]').waitFor();
	await page.screenshot({ path: join(OUT, 'user-menu.png'), fullPage: true });
	await page.keyboard.press('Escape');
	// home, then a module of the list navigates to its screen
	await page.locator('[data-gallery-home]').click();
	await page.waitForURL(/module=home/);
	await page.locator('aside [data-module="sf-1"]').click();
	await page.waitForURL(/module=blocks/);
	assert.match(page.url(), /role=client/);
	assert.match(page.url(), /all/);
});

// The site review's activation with its blocks, and the WhatsApp one without a manifest.
async function activationEditor() {
	const sf = page.locator('[data-activation="sf-1"]');
	const wa = page.locator('[data-activation="wa-1"]');
	assert.equal(await wa.locator('[data-block-settings]').count(), 0, 'no blocks without a manifest');
	const rows = await sf.locator('[data-block-setting]').evaluateAll((els) => els.map((e) => [e.dataset.blockSetting, e.dataset.enabled]));
	assert.deepEqual(rows, [['report', 'true'], ['info', 'true'], ['feedback', 'true'], ['kanban', 'true'], ['timeline', 'true'], ['notes', 'false'], ['form', 'true'], ['files', 'true']]);
	assert.equal(await sf.locator('[data-save-activation]').count(), 0);
	// a link typed into the info block survives switching the block off and on
	const info = sf.locator('[data-block-setting="info"]');
	await info.locator('[data-add-link]').click();
	await info.locator('input.font-mono').first().fill('https://www.officinarossi.example/');
	await sf.locator('[data-unsaved]').waitFor();
	await info.locator('[data-block-switch]').click();
	assert.equal(await info.locator('[data-visibility]').count(), 0, 'an off block hides its visibility');
	assert.equal(await info.locator('[data-field-setting]').count(), 0, 'an off block hides its fields');
	await info.locator('[data-block-switch]').click();
	assert.equal(await info.locator('input.font-mono').first().inputValue(), 'https://www.officinarossi.example/');
	// the team's notes switched on, shown to the client
	const notes = sf.locator('[data-block-setting="notes"]');
	await notes.locator('[data-block-switch]').click();
	await notes.locator('[data-visibility-choice="client_read"]').click();
	assert.equal(await notes.locator('[data-visibility-choice="client_read"]').getAttribute('aria-checked'), 'true');
	// a form question added
	const form = sf.locator('[data-block-setting="form"]');
	await form.locator('[data-add-question]').click();
	await form.locator('[data-question] input').first().fill('Avete già un dominio?');
	// the status "disabled" hides the blocks, the description stays for an existing activation
	await wa.locator('[data-status-choice="disabled"]').click();
	await wa.locator('[data-activation-body]').waitFor();
	await page.screenshot({ path: join(OUT, 'activation-edited.png'), fullPage: true });
	await sf.locator('[data-save-activation]').click();
	await page.getByText('Salvato.').first().waitFor();
	await sf.locator('[data-open-activation]').waitFor();
	assert.equal(await sf.locator('[data-block-setting="notes"]').getAttribute('data-enabled'), 'true', 'the saved configuration stays');
}

test('the sidebar groups the sections with their badges; a Telegram bot has its own tabs with samples', async () => {
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=admin`);
	await page.locator('aside [data-section="overview"]').waitFor();
	const groups = () => page.locator('aside [data-section-group]').evaluateAll((els) => els.map((e) => [e.dataset.sectionGroup, e.querySelector('p').innerText]));
	assert.deepEqual(await groups(), [['general', 'Generale'], ['client', 'Solo cliente'], ['admin', 'Solo admin']]);
	assert.equal(await page.locator('aside [data-section-group="admin"] [data-section="log"]').count(), 1);
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin`);
	// the questionnaire has three questions and two answers: its badge counts the one left
	const formBadge = page.locator('aside [data-section="form"] [data-section-badge]');
	await formBadge.waitFor();
	assert.equal(await formBadge.innerText(), '1');
	assert.equal(await page.locator('aside [data-section="form"] [data-badge-label]').textContent(), '1 domanda senza risposta');
	assert.deepEqual((await groups()).map(([g]) => g), ['general', 'admin']);
	assert.equal(await page.locator('aside [data-section-group="admin"] [data-section="notes"]').count(), 1);
	await page.screenshot({ path: join(OUT, 'sidebar-groups.png'), fullPage: true });

	const tabs = [
		['people', 'Sara Gialli'],
		['segnalazioni', 'Ponte 2 perde olio'],
		['approvals', 'Ferie di agosto'],
		['expenses', 'Autogrill A4'],
		['rapportini', 'Sara: 3 tagliandi, 1 revisione'],
		['documenti', 'preventivo.pdf'],
		['telegram', 'officina_rossi_bot']
	];
	for (const role of ['admin', 'client']) {
		await page.goto(`${gallery.origin}/preview?module=telegram&role=${role}`);
		await page.locator('[data-wa-channel="telegram"]').waitFor();
		for (const [tab, text] of tabs) {
			if (tab === 'telegram' && role === 'client') {
				assert.equal(await page.locator('aside [data-section="telegram"]').count(), 0, 'the bot setup is the staff\'s');
				continue;
			}
			await page.locator(`aside [data-section="${tab}"]`).click();
			await page.locator(`[data-wa-tab="${tab}"]`).getByText(text, { exact: false }).first().waitFor();
			if (role === 'admin') await page.screenshot({ path: join(OUT, `telegram-${tab}.png`), fullPage: true });
		}
	}
	await page.locator('aside [data-section="expenses"]').click();
	await page.locator('[data-claim="ex-1"]').getByRole('button', { name: 'Scontrino' }).click();
	await page.getByRole('dialog').locator('[data-receipt]').waitFor();
	await page.screenshot({ path: join(OUT, 'telegram-receipt.png'), fullPage: true });
	await page.keyboard.press('Escape');
});

test('the sample files open in the viewer from their bytes: the logo, the PDF, the CSV', async () => {
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&tab=files`);
	const block = page.locator('[data-block="files"]');
	await block.locator('[data-entry="logo.svg"]').first().waitFor();
	const viewer = page.getByRole('dialog');
	const open = async (name) => {
		await block.locator(`[data-entry="${name}"] button`).first().click();
		await viewer.waitFor();
	};
	await open('logo.svg');
	await page.waitForFunction(() => [...document.querySelectorAll('[role=dialog] img')].some((i) => i.naturalWidth > 0));
	await page.screenshot({ path: join(OUT, 'files-logo.png'), fullPage: true });
	await page.keyboard.press('Escape');
	await viewer.waitFor({ state: 'detached' });
	await open('preventivo.pdf');
	await viewer.locator('[data-pdf-page="1"]').waitFor();
	await page.waitForFunction(() => (document.querySelector('[data-pdf-page="1"]')?.width ?? 0) > 0);
	await page.screenshot({ path: join(OUT, 'files-pdf.png'), fullPage: true });
	await page.keyboard.press('Escape');
	await viewer.waitFor({ state: 'detached' });
	await open('listino.csv');
	await viewer.getByText('Filtro olio').first().waitFor();
	await page.screenshot({ path: join(OUT, 'files-csv.png'), fullPage: true });
	await page.keyboard.press('Escape');
	assert.deepEqual(errors, []);
});

test('`site` shows in a frame when the site may be framed; the made-up sample sites stay a cover', async () => {
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&tab=info`);
	await page.locator('[data-site-cover]').first().waitFor();
	await page.waitForTimeout(300);
	assert.equal(await page.locator('[data-site-cover] iframe').count(), 0, 'an .example site in a frame');
	const site = `${gallery.origin}/tavlo-logo.svg`;
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&tab=info&site=${encodeURIComponent(site)}`);
	await page.locator(`[data-site-cover] iframe[src="${site}"]`).waitFor();
	// the live frame shows once its page has loaded
	await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-site-cover] iframe')).opacity === '1');
	await page.screenshot({ path: join(OUT, 'blocks-site-frame.png'), fullPage: true });
	assert.deepEqual(errors, []);
});

test("the application's build answers the gallery's address with the error page, and offers only the way back", async () => {
	await page.goto(`${app.origin}/preview?module=home`);
	await page.getByRole('heading', { name: /Page not found|Pagina non trovata/ }).waitFor();
	assert.equal(await page.locator('[data-gallery]').count(), 0);
	assert.equal(await page.locator('[data-error-retry]').count(), 0, 'a reload offered on a page that does not exist');
	await page.locator('[data-error-home]').waitFor();
	await page.screenshot({ path: join(OUT, 'app-preview-404.png'), fullPage: true });
	assert.deepEqual(errors, []);
});
