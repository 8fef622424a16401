// The design gallery in Debian's chromium on an X screen of this run's own: its own build (TAVLO_GALLERY=1)
// opens its sample screens with the API clients answered locally, and the application's build answers
// the same address with the error page. The screens are walked in Italian, the key ones in English too;
// whole-screen pictures of each in ui/e2e/client/out-gallery/.
//
//   cd ui && TAVLO_GALLERY=1 node e2e/client/build.mjs /tmp/g && node e2e/client/build.mjs /tmp/a &&
//   TAVLO_GALLERY_OUT=/tmp/g TAVLO_UI_OUT=/tmp/a node --test e2e/client/gallery.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { serveBuild, openScreen } from './harness.mjs';

const OUT = join(import.meta.dirname, 'out-gallery');
let gallery, app, screen, browser, context, page;
const errors = [];
// What the user sees, the window and all; English pictures carry the language in their name.
let lang = 'it';
const shot = (name) => screen.shot(join(OUT, `${lang === 'it' ? '' : `${lang}-`}${name}.png`));

/** A window of its own in `locale`; the gallery needs no server, so any request that leaves the page is a fault. */
async function openPage(locale, prepare) {
	await context?.close();
	context = await browser.newContext({ viewport: null, locale });
	await context.route((url) => !url.href.startsWith(gallery.origin) && !url.href.startsWith(app.origin), (r) => {
		errors.push(`request to ${r.request().url()}`);
		return r.abort();
	});
	await prepare?.(context);
	page = await context.newPage();
	page.setDefaultTimeout(10000);
	page.on('pageerror', (e) => errors.push(String(e)));
	await page.bringToFront();
	return page;
}

// The texts a step checks, in the two languages.
const TEXT = {
	it: {
		groups: ['Progetti web', 'Messaggistica', 'Amministrazione', 'Integrazioni'],
		unread: '1 richiesta da leggere',
		trial: 'In prova',
		exportBrand: 'Scarica brand.md',
		exported: 'brand.md salvato nella cartella Download.',
		owner: 'Titolare',
		member: 'Collaboratore',
		sees: 'Vede solo questi moduli, e in Richieste le richieste generali o su questi:',
		notFound: 'Pagina non trovata.',
		home: "Torna all'inizio"
	},
	en: {
		groups: ['Web projects', 'Messaging', 'Administration', 'Integrations'],
		unread: '1 request to read',
		trial: 'Trial',
		exportBrand: 'Download brand.md',
		exported: 'brand.md saved in the Downloads folder.',
		owner: 'Owner',
		member: 'Member',
		sees: 'Sees only these modules, and in Requests the general ones or about these:',
		notFound: 'Page not found.',
		home: 'Back to the start'
	}
};

before(async () => {
	assert.ok(process.env.TAVLO_GALLERY_OUT, 'TAVLO_GALLERY_OUT names the gallery build');
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	gallery = await serveBuild(process.env.TAVLO_GALLERY_OUT);
	app = await serveBuild();
	screen = await openScreen({ width: 1440, height: 900 });
	browser = await screen.launch();
	await openPage('it-IT');
});
after(async () => {
	await browser?.close();
	await screen?.stop();
	await gallery?.close();
	await app?.close();
});

/** Waits until a toast with `text` has come fully into view, as a picture would show it. */
async function toastShown(text) {
	const toast = page.locator('[data-sonner-toast]', { hasText: text }).first();
	await toast.waitFor();
	await page.waitForFunction((el) => el.dataset.mounted === 'true' && getComputedStyle(el).opacity === '1', await toast.elementHandle());
}

/** The home page with the sample modules and to-do list, in the application's navigation. */
async function home(T) {
	await page.goto(`${gallery.origin}/preview?module=home&role=client&all`);
	await page.getByRole('heading', { name: /Giulia/ }).waitFor();
	await page.getByText('Quanti mezzi avete?').first().waitFor();
	// the modules in their groups, the requests entry with its unread count
	const nav = page.locator('aside [data-module-nav]');
	assert.equal(await nav.locator('[data-module]').count(), 18);
	for (const heading of T.groups) await nav.locator('p').getByText(heading, { exact: true }).waitFor();
	const badge = nav.locator('[data-nav-requests] [data-nav-badge]');
	assert.equal(await badge.innerText(), '1');
	assert.equal(await nav.locator('[data-nav-requests] [data-badge-label]').textContent(), T.unread);
	assert.equal(await nav.locator('[data-module="tg-1"]').getByText(T.trial).count(), 1, 'the trial badge');
	await shot('home');
}

/** The console's companies and a company's contacts, the second contact a member with two modules. */
async function companiesAndContacts(T) {
	await page.goto(`${gallery.origin}/preview?module=companies&role=admin`);
	await page.locator('[data-company-card]').first().waitFor();
	assert.deepEqual(await page.locator('[data-company-card]').evaluateAll((els) => els.map((e) => e.dataset.companyCard)), ['1', '2']);
	await shot('companies');
	await page.goto(`${gallery.origin}/preview?module=contacts&role=admin`);
	const luca = page.locator('[data-contact="luca@officinarossi.example"]');
	await luca.locator('[data-role]').waitFor();
	assert.equal(await luca.locator('[data-role]').inputValue(), 'member');
	assert.deepEqual(await luca.locator('[data-role] option').allInnerTexts(), [T.owner, T.member]);
	await luca.getByText(T.sees).waitFor();
	assert.equal(await luca.locator('[data-member-module]:checked').count(), 2);
	await shot('contacts');
}

/**
 * The brand module's export. In a plain browser it only says the file was saved; with the shell's door
 * answered here (the page's socket refused, so its commands come as requests) the sample brand file is
 * handed to save_download as brand.md.
 */
async function brandExport(T, locale) {
	await page.goto(`${gallery.origin}/preview?module=brand&role=admin&all`);
	await page.getByRole('button', { name: T.exportBrand }).click();
	await toastShown(T.exported);
	await shot('brand-export');

	const commands = [];
	const shell = `${gallery.origin}/shell`;
	await openPage(locale, async (c) => {
		await c.addInitScript((ipc) => (window.__TAVLO__ = { ipc, token: 'gallery-road', label: 'main' }), shell);
		await c.route(`${shell}/**`, async (r) => {
			const req = r.request();
			const command = decodeURIComponent(new URL(req.url()).pathname.slice('/shell/invoke/'.length));
			commands.push({ command, name: req.headers()['x-file-name'], bytes: req.postDataBuffer() });
			if (command === 'save_download') return r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify('/home/giulia/Download/brand.md') });
			return r.fulfill({ status: 404, contentType: 'text/plain', body: `no ${command} on this road` });
		});
	});
	await page.goto(`${gallery.origin}/preview?module=brand&role=admin&all`);
	const button = page.getByRole('button', { name: T.exportBrand });
	await button.click();
	await toastShown(T.exported);
	// done: the button no longer busy
	await page.waitForFunction((b) => !b.disabled, await button.elementHandle());
	const saved = commands.filter((c) => c.command === 'save_download');
	assert.equal(saved.length, 1, `the shell was asked: ${commands.map((c) => c.command)}`);
	assert.equal(decodeURIComponent(saved[0].name), 'brand.md');
	const text = saved[0].bytes.toString('utf8');
	assert.match(text, /^# Brand di Officina Rossi\n/);
	assert.match(text, /#c2410c/);
	await shot('brand-export-saved');
	await openPage(locale);
}

/** The application's build answers the gallery's address with the not-found page, its reload and the way back. */
async function appNotFound(T) {
	await page.goto(`${app.origin}/preview?module=home`);
	await page.getByRole('heading', { name: T.notFound }).waitFor();
	assert.equal(await page.locator('[data-gallery]').count(), 0);
	assert.equal(await page.locator('[data-error-retry]').count(), 1);
	assert.equal((await page.locator('[data-error-home]').innerText()).trim(), T.home);
	assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
	await shot('app-preview-404');
}

test('the gallery shows the home page with the sample modules and to-do list', () => home(TEXT.it));

test('the gallery shows the quotes sample', async () => {
	await page.goto(`${gallery.origin}/preview?module=quotes&role=admin&brand=%23d04020`);
	await page.locator('[data-quotes-table]').waitFor();
	assert.equal(await page.locator('[data-quotes-table] tbody tr').count(), 6);
	await page.locator('[data-quote="P-40/2026"], [data-quote]').first().waitFor();
	await shot('quotes');
});

test('the gallery shows the connected tools with a form from a schema and, for staff, the setup tab', async () => {
	await page.goto(`${gallery.origin}/preview?module=mcp&role=admin`);
	await page.locator('[data-tool="create_shipment"]').click();
	await page.locator('#tool-address-city').waitFor();
	await shot('tools');
	await page.goto(`${gallery.origin}/preview?module=mcp&role=admin&tab=setup`);
	await page.locator('[data-setup]').waitFor();
	await shot('tools-setup');
	await page.goto(`${gallery.origin}/preview?module=mcp&role=client&tab=prompts`);
	await page.locator('[data-recent-runs] [data-ok="true"]').waitFor();
	await shot('tools-prompts');
});

test('the messaging sample in its three states: live with its activity, paused by the client, empty and not connected', async () => {
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=admin`);
	await page.locator('[data-gallery="whatsapp"] [data-module-header], [data-gallery="whatsapp"] h1').first().waitFor();
	await page.locator('[data-section="overview"]').first().waitFor();
	await shot('messaging-live');
	const sections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.ok(sections.includes('log'), `staff sections: ${sections}`);
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=client&state=paused`);
	await page.locator('[data-section="overview"]').first().waitFor();
	const clientSections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.equal(clientSections.includes('log'), false, 'a client sees the staff log');
	await shot('messaging-paused');
	await page.goto(`${gallery.origin}/preview?module=whatsapp&role=admin&state=empty`);
	await page.locator('[data-section="overview"]').first().waitFor();
	await shot('messaging-empty');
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
	await shot('blocks-info');
	await page.goto(`${gallery.origin}/preview?module=blocks&role=client&tab=kanban`);
	await page.getByText('Pagina servizi').first().waitFor();
	const clientSections = await page.locator('aside [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.equal(clientSections.includes('notes'), false, 'a client sees the internal notes');
	await shot('blocks-kanban');
});

test('the requests, the console companies and contacts, the activations and a generic module', async () => {
	await page.goto(`${gallery.origin}/preview?module=messages&role=client`);
	await page.getByText('Orari estivi sul sito').first().waitFor();
	await page.getByText('Orari estivi sul sito').first().click();
	await page.getByText('Certo: li mettiamo entro venerdì.', { exact: true }).waitFor();
	await shot('requests');
	await companiesAndContacts(TEXT.it);
	await page.goto(`${gallery.origin}/preview?module=activation&role=admin`);
	await page.locator('[data-gallery-activation] [data-activation="sf-1"]').waitFor();
	await page.locator('[data-gallery-activation] [data-activation="wa-1"]').waitFor();
	await shot('activation');
	await activationEditor();
	await page.goto(`${gallery.origin}/preview?module=onboarding&role=client&all`);
	await page.locator('aside [data-section="lavori"]').waitFor();
	assert.equal(await page.locator('aside [data-section="notes"]').count(), 0, 'a client sees the internal notes');
	await shot('generic-onboarding');
	// the sample account's menu, with the client's preferences for a client role
	await page.locator('[data-gallery-menu] [data-user-menu-trigger]').click();
	await page.locator('[data-user-menu-content] [data-menu-emails]:not([data-pending])').waitFor();
	await shot('user-menu');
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
	await shot('activation-edited');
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
	await shot('sidebar-groups');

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
			if (role === 'admin') await shot(`telegram-${tab}`);
		}
	}
	await page.locator('aside [data-section="expenses"]').click();
	await page.locator('[data-claim="ex-1"]').getByRole('button', { name: 'Scontrino' }).click();
	await page.getByRole('dialog').locator('[data-receipt]').waitFor();
	await shot('telegram-receipt');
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
	await shot('files-logo');
	await page.keyboard.press('Escape');
	await viewer.waitFor({ state: 'detached' });
	await open('preventivo.pdf');
	await viewer.locator('[data-pdf-page="1"]').waitFor();
	await page.waitForFunction(() => (document.querySelector('[data-pdf-page="1"]')?.width ?? 0) > 0);
	await shot('files-pdf');
	await page.keyboard.press('Escape');
	await viewer.waitFor({ state: 'detached' });
	await open('listino.csv');
	await viewer.getByText('Filtro olio').first().waitFor();
	await shot('files-csv');
	await page.keyboard.press('Escape');
	assert.deepEqual(errors, []);
});

test('`site` shows in a frame when the site may be framed; the made-up sample sites stay a cover', async () => {
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&tab=info`);
	await page.locator('[data-site-cover]').first().waitFor();
	// the gallery answers the frame check at once: two frames after the cover it has been drawn
	await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
	assert.equal(await page.locator('[data-site-cover] iframe').count(), 0, 'an .example site in a frame');
	const site = `${gallery.origin}/tavlo-logo.svg`;
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin&tab=info&site=${encodeURIComponent(site)}`);
	await page.locator(`[data-site-cover] iframe[src="${site}"]`).waitFor();
	// the live frame shows once its page has loaded
	await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-site-cover] iframe')).opacity === '1');
	await shot('blocks-site-frame');
	assert.deepEqual(errors, []);
});

test('the brand module exports its sample brand file', () => brandExport(TEXT.it, 'it-IT'));

test("the application's build answers the gallery's address with the error page and the way back", async () => {
	await appNotFound(TEXT.it);
	assert.deepEqual(errors, []);
});

test('in English: the home page, the companies and contacts, the brand export, the closed address', async () => {
	lang = 'en';
	await openPage('en-GB');
	await home(TEXT.en);
	await companiesAndContacts(TEXT.en);
	await brandExport(TEXT.en, 'en-GB');
	await appNotFound(TEXT.en);
	assert.deepEqual(errors, []);
});
