// Accessibility of every screen, in Italian and in English: axe-core (WCAG 2.1 A and AA) on each screen
// state the roads and the design gallery reach, dialogs, menus and pop-ups open, against the demo
// server in Debian's chromium. Each language is the system's own (the browser's), as a new user meets
// it. The last test fails on any critical or serious node; moderate and minor ones are printed. The
// findings of the run are in e2e/client/out-a11y/<part>/axe.json, a screenshot of each state beside them.
// TAVLO_A11Y=client runs the client's screens only, TAVLO_A11Y=console the staff console's, TAVLO_A11Y=gallery
// the gallery's (all of them by default): each part takes minutes, and the parts run side by side.
//
//   cd ui && node e2e/client/build.mjs /tmp/a && TAVLO_GALLERY=1 node e2e/client/build.mjs /tmp/g &&
//   TAVLO_UI_OUT=/tmp/a TAVLO_GALLERY_OUT=/tmp/g node --test e2e/client/a11y.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { serveBuild, startDemo, launch, routeApi, signInThroughShop } from './harness.mjs';
import { axeAudit } from './axe.mjs';
import { goTo } from './steps.mjs';

const PART = process.env.TAVLO_A11Y ?? 'all';
const OUT = join(import.meta.dirname, 'out-a11y', PART);
const audit = axeAudit(OUT);
let web, gallery, demo, browser;
const errors = [];
const unreached = [];

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	web = await serveBuild();
	if (process.env.TAVLO_GALLERY_OUT) gallery = await serveBuild(process.env.TAVLO_GALLERY_OUT);
	demo = await startDemo();
	browser = await launch();
});

after(async () => {
	await browser?.close();
	await demo?.stop();
	await web?.close();
	await gallery?.close();
});

const LOCALES = { it: 'it-IT', en: 'en-GB' };

async function open(lang, viewport = { width: 1360, height: 860 }) {
	const context = await browser.newContext({ viewport, locale: LOCALES[lang] });
	await routeApi(context, demo.base);
	const page = await context.newPage();
	page.setDefaultTimeout(10000);
	page.on('pageerror', (e) => errors.push(`${lang}: ${e.message}`));
	return { context, page };
}

// One screen state: reached by `reach`, then scanned and photographed. A state that cannot be reached is
// a failure of the road, and the next states go on from wherever the page is.
async function state(page, lang, name, reach) {
	const id = `${lang}/${name}`;
	try {
		await reach?.();
		// Animations of opening dialogs and menus come to rest before the colours are judged.
		await page.waitForTimeout(350);
		await audit.scan(page, id);
		await page.screenshot({ path: join(OUT, `${lang}-${name}.png`) });
	} catch (e) {
		unreached.push(`${id}: ${e.message.split('\n')[0]}`);
		await page.screenshot({ path: join(OUT, `failed-${lang}-${name}.png`) }).catch(() => {});
	}
}

// Texts of both languages where a control has no mark of its own.
const T = (lang, it, en) => (lang === 'it' ? it : en);
const escape = (page) => page.keyboard.press('Escape');
const closeAll = async (page) => {
	for (let i = 0; i < 3 && (await page.locator('[role=dialog], [role=menu]').count()); i++) await escape(page);
};

async function clientScreens(lang) {
	const { context, page } = await open(lang);
	const s = (name, reach) => state(page, lang, name, reach);
	const home = () => page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	const module = async (id) => {
		await home();
		await page.locator(`[data-module-nav] [data-module="${id}"]`).click();
	};

	await s('login', async () => {
		await page.goto(web.origin + '/login');
		await page.getByTestId('sign-in').waitFor();
	});
	await s('login-language-menu', async () => {
		await page.locator('footer button').last().click();
		await page.getByRole('menuitemradio').first().waitFor();
	});
	await escape(page);
	await s('login-denied', async () => {
		const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByTestId('sign-in').click()]);
		await popup.locator('#deny').click();
		await page.locator('[role=alert]').first().waitFor();
	});
	await s('error-page', async () => {
		await page.goto(web.origin + '/no-such-page');
		await page.locator('h1, h2').first().waitFor();
	});
	await s('home', async () => {
		await signInThroughShop(page, web.origin, 'demo@tavlo.studio', /\/app/);
		await page.locator('[data-todo]').waitFor();
		await page.locator('[data-module-card]').first().waitFor();
	});
	await s('user-menu', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').waitFor();
	});
	await s('user-menu-language', async () => {
		await page.locator('[data-menu-language]').click();
		await page.getByRole('menuitemradio').first().waitFor();
	});
	await closeAll(page);
	const menuDialog = (name, item) =>
		s(name, async () => {
			await closeAll(page);
			await page.locator('[data-user-menu-trigger]').click();
			await page.locator(`[data-user-menu-content] ${item}`).click();
			await page.getByRole('dialog').waitFor();
		});
	await s('profile-dialog', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').getByRole('menuitem', { name: T(lang, 'Profilo', 'Profile') }).click();
		await page.getByRole('dialog').waitFor();
	});
	await s('profile-country-list', async () => {
		await page.getByRole('dialog').locator('button:has(img[data-flag])').first().click();
		await page.locator('[data-popover-content]').waitFor();
	});
	await closeAll(page);
	await menuDialog('phone-apps-dialog', '[data-menu-phone]');
	await menuDialog('claude-dialog', '[data-menu-claude]');
	await menuDialog('about-dialog', '[data-menu-about]');
	await closeAll(page);
	await s('palette', async () => {
		await page.keyboard.press('Control+k');
		await page.locator('[data-command-palette]').waitFor();
	});
	await s('palette-found', async () => {
		await page.keyboard.type(T(lang, 'Lavori', 'Lavori'));
		await page.locator('[data-palette-item="block:pr-1:lavori"]').waitFor();
	});
	await closeAll(page);

	await s('requests', async () => {
		await home();
		await page.locator('[data-nav-requests]').click();
		await page.locator('[data-thread="Fatturazione di novembre"]').waitFor();
	});
	await s('request-thread', async () => {
		await page.locator('[data-thread="Fatturazione di novembre"]').click();
		await page.locator('[data-thread-view] textarea').waitFor();
	});
	await s('new-request-dialog', async () => {
		await page.getByRole('button', { name: T(lang, 'Nuova richiesta', 'New request') }).click();
		await page.locator('[data-new-request]').waitFor();
	});
	await closeAll(page);

	await s('files', async () => {
		await module('pr-1');
		await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
	});
	await s('files-new-folder', async () => {
		await page.getByRole('button', { name: T(lang, 'Nuova cartella', 'New folder') }).click();
		await page.getByRole('textbox').first().waitFor();
	});
	await s('files-new-folder-refused', async () => {
		await page.getByLabel(T(lang, 'Nome della cartella', 'Folder name')).fill('Lavori / Bagno');
		await page.getByRole('alert').first().waitFor();
	});
	await escape(page);
	await s('files-actions-menu', async () => {
		await page.locator('[data-entry="Requisiti.pdf"]').getByRole('button', { name: T(lang, 'Azioni', 'Actions') }).click();
		await page.getByRole('menuitem').first().waitFor();
	});
	await closeAll(page);
	await s('file-viewer-pdf', async () => {
		await page.locator('[data-entry="Requisiti.pdf"]').getByRole('button', { name: 'Requisiti.pdf' }).click();
		await page.getByRole('dialog').locator('[data-pdf-page="1"]').waitFor();
	});
	await closeAll(page);
	await s('write-about-dialog', async () => {
		await page.getByRole('button', { name: T(lang, 'Scrivi a Tavlo su questo', 'Write to Tavlo about this') }).click();
		await page.locator('[data-new-request]').waitFor();
	});
	await closeAll(page);
	await s('tutorial-player', async () => {
		await page.locator('[data-tutorial-card="progetto"]').getByRole('button', { name: T(lang, 'Riproduci', 'Play') }).click();
		await page.locator('[data-tutorial-player="progetto"] [data-chapters] button').first().waitFor({ timeout: 30000 });
	});
	await closeAll(page);
	await s('kanban', async () => {
		await page.locator('[data-section="lavori"]').click();
		await page.locator('[data-card-title="Elenco dei mezzi in officina"]').waitFor();
	});
	await s('kanban-card-dialog', async () => {
		await page.locator('[data-card-title="Accessi al vecchio gestionale"]').click();
		await page.getByRole('dialog').waitFor();
	});
	await closeAll(page);
	await s('timeline', async () => {
		await page.locator('[data-section="scadenze"]').click();
		await page.locator('[data-timeline]').waitFor();
	});
	await s('timeline-calendar', async () => {
		await page.getByRole('button', { name: T(lang, 'Aggiungi una data', 'Add a date') }).click();
		await page.locator('[data-timeline] [data-date-field] button').first().click();
		await page.locator('[data-calendar-root]').waitFor();
	});
	await closeAll(page);
	await s('form', async () => {
		await page.locator('[data-section="questionario"]').click();
		await page.locator('[data-form] textarea').first().waitFor();
	});
	// Every module of both companies, every section of each.
	for (const companyAt of [0, 1]) {
		await home();
		await page.getByRole('tablist').first().getByRole('tab').nth(companyAt).click();
		await page.locator('[data-module-nav] [data-module]').first().waitFor();
		const ids = await page.locator('[data-module-nav] [data-module]').evaluateAll((els) => els.map((e) => e.dataset.module));
		for (const id of ids) {
			await s(`module-${id}`, async () => {
				await module(id);
				await page.locator('main#content, main').first().locator('h1, h2, [data-module-header]').first().waitFor();
			});
			const sections = await page.locator('[data-module-nav] [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
			for (const section of sections.slice(1))
				await s(`module-${id}-${section}`, async () => {
					await page.locator(`[data-module-nav] [data-section="${section}"]`).click();
					await page.waitForTimeout(300);
				});
		}
	}
	await context.close();
}

async function staffScreens(lang) {
	const { context, page } = await open(lang);
	const s = (name, reach) => state(page, lang, name, reach);
	const sidebar = page.locator('[data-console-sidebar]');
	const tab = (id) => page.locator(`[data-console-tabs] [data-tab="${id}"]`);

	await s('console', async () => {
		await signInThroughShop(page, web.origin, 'staff@tavlo.studio', /\/admin/);
		await page.locator('[data-overview]').waitFor({ timeout: 15000 });
		await page.locator('[data-waiting-row]').first().waitFor();
	});
	await s('console-user-menu', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').waitFor();
	});
	await closeAll(page);
	await s('live-keys-dialog', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content] [data-menu-keys]').click();
		await page.getByRole('dialog').waitFor();
	});
	await closeAll(page);
	await s('console-company-site-builder', async () => {
		await page.locator('[data-company-card="101"]').click();
		await tab('101').waitFor();
		await page.locator('[data-site-builder]').waitFor();
	});
	await s('console-company', async () => {
		await sidebar.locator('[data-nav-back-company]').first().click();
		await sidebar.locator('[data-console-nav="company"]').waitFor();
	});
	await s('console-identity', async () => {
		await page.locator('[data-nav-section="identity"]').click();
		await page.locator('[data-field="name"]').waitFor();
	});
	await s('console-contacts', async () => {
		await page.locator('[data-nav-section="contacts"]').click();
		await page.locator('[data-contact]').first().waitFor();
	});
	await s('console-notifications', async () => {
		await page.locator('[data-nav-section="notifications"]').click();
		await page.locator('[data-field="webhook"]').waitFor();
	});
	await s('console-activations', async () => {
		await page.locator('[data-nav-module="quotes"]').click();
		await page.locator('[data-activation="q-1"]').waitFor();
	});
	await s('console-messaging', async () => {
		await page.locator('[data-nav-instance="wa-1"]').click();
		await page.locator('[data-wa-staff]').first().waitFor();
	});
	await s('console-quotes', async () => {
		await sidebar.locator('[data-nav-back-company]').click();
		await page.locator('[data-nav-instance="q-1"]').click();
		await page.locator('[data-quotes-table], [data-quotes-list]').first().waitFor();
	});
	await s('console-credentials', async () => {
		await sidebar.locator('[data-nav-back-company]').click();
		await page.locator('[data-nav-instance="mn-1"]').click();
		await sidebar.locator('[data-instance-nav="mn-1"] [data-section="accessi"]').click();
		await page.locator('[data-block="accessi"] [data-credentials]').waitFor();
	});
	// Every activation of the first two companies with each of its sections, and each company's settings.
	for (const company of ['101', '102']) {
		await page.locator('[data-console-home]').click();
		await page.locator(`[data-nav-company="${company}"]`).click();
		await sidebar.locator('[data-nav-back-company]').click().catch(() => {});
		await sidebar.locator('[data-console-nav="company"]').waitFor();
		for (const section of ['contacts', 'branding', 'notifications', 'identity'])
			await s(`console-${company}-${section}`, () => sidebar.locator(`[data-nav-section="${section}"]`).click());
		const instances = await sidebar.locator('[data-nav-instance]').evaluateAll((els) => els.map((e) => e.dataset.navInstance));
		for (const id of instances) {
			await s(`console-${company}-${id}`, async () => {
				await sidebar.locator('[data-nav-back-company]').click().catch(() => {});
				await sidebar.locator(`[data-nav-instance="${id}"]`).click();
				await page.waitForTimeout(300);
			});
			const sections = await sidebar.locator(`[data-instance-nav="${id}"] [data-section]`).evaluateAll((els) => els.map((e) => e.dataset.section));
			for (const section of sections.slice(1))
				await s(`console-${company}-${id}-${section}`, async () => {
					await sidebar.locator(`[data-instance-nav="${id}"] [data-section="${section}"]`).click();
					await page.waitForTimeout(300);
				});
		}
	}
	await s('console-today', async () => {
		await page.locator('[data-console-home]').click();
		await page.locator('[data-nav-today]').click();
		await page.locator('[data-today] [data-recap-item]').first().waitFor();
	});
	await s('console-calendar', async () => {
		await page.locator('[data-nav-calendar]').click();
		await page.locator('[data-team-calendar] [data-day] [data-entry]').first().waitFor();
	});
	await s('console-calendar-day', async () => {
		const today = new Date().toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' });
		await page.locator(`[data-team-calendar] [data-day="${today}"]`).click();
		await page.getByRole('dialog').waitFor();
	});
	await closeAll(page);
	await s('console-calendar-new', async () => {
		await page.locator('[data-team-calendar] header').getByRole('button', { name: T(lang, 'Nuovo evento', 'New event') }).click();
		await page.locator('#calendar-new').waitFor();
	});
	await closeAll(page);
	await s('console-requests', async () => {
		await page.locator('[data-console-home]').click();
		await page.locator('[data-waiting-row="thread:th-w2"] button').first().click();
		await page.locator('[data-requests] [data-thread-view]').waitFor();
	});
	await s('console-blocks', async () => {
		await sidebar.locator('[data-nav-instance="pr-4"]').click();
		await sidebar.locator('[data-instance-nav="pr-4"] [data-section="lavori"]').click();
		await page.locator('[data-block="lavori"]').waitFor();
	});
	await s('console-write-about', async () => {
		await page.locator('[data-write-about]').click();
		await page.getByRole('dialog').locator('[data-new-request]').waitFor();
	});
	await closeAll(page);
	await s('console-archivio', async () => {
		await page.locator('[data-console-home]').click();
		await page.locator('[data-nav-company="102"]').click();
		await sidebar.locator('[data-nav-back-company]').click().catch(() => {});
		await sidebar.locator('[data-nav-instance="ar-1"]').click();
		await page.locator('[data-archivio-screen]').waitFor();
	});
	await s('console-tools', async () => {
		await sidebar.locator('[data-nav-back-company]').click().catch(() => {});
		await sidebar.locator('[data-nav-instance="mcp-1"]').click();
		// the tools, their set-up, or the account they wait for
		await page.locator('[data-setup], [data-tool], [data-account]').first().waitFor();
	});
	await s('console-palette', async () => {
		await page.locator('[data-console-home]').click();
		// On the overview the first Ctrl+K is the companies search's, the second the palette's.
		await page.keyboard.press('Control+k');
		await page.waitForFunction(() => document.activeElement?.hasAttribute('data-company-search'));
		await page.keyboard.press('Control+k');
		await page.locator('[data-command-palette]').waitFor();
		await page.locator('[data-command-palette] input').fill('Panificio');
		await page.locator('[data-palette-item="company:104"]').waitFor();
	});
	await closeAll(page);
	await s('console-new-company', async () => {
		await sidebar.locator('[data-nav-new-company]').click();
		await page.locator('[data-field="new-company"]').waitFor();
	});
	await closeAll(page);
	await s('view-as', async () => {
		await goTo(page, '/app?as=101&module=pr-1');
		await page.locator('[data-view-as]').waitFor({ timeout: 15000 });
		await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
	});
	await s('view-as-card', async () => {
		await page.locator('[data-section="lavori"]').click();
		await page.locator('[data-card-title="Analisi dei flussi"]').click();
		await page.getByRole('dialog').waitFor();
	});
	await context.close();
}

// The gallery's sample screens; its build answers no server.
const GALLERY = [
	['home', 'module=home&role=client&all', '[data-module-nav]'],
	['quotes', 'module=quotes&role=admin', '[data-quotes-table]'],
	['tools', 'module=mcp&role=admin', '[data-tool]'],
	['tools-setup', 'module=mcp&role=admin&tab=setup', '[data-setup]'],
	['tools-prompts', 'module=mcp&role=client&tab=prompts', '[data-recent-runs]'],
	['messaging-live', 'module=whatsapp&role=admin', '[data-section="overview"]'],
	['messaging-paused', 'module=whatsapp&role=client&state=paused', '[data-section="overview"]'],
	['messaging-empty', 'module=whatsapp&role=admin&state=empty', '[data-section="overview"]'],
	['blocks', 'module=blocks&role=admin', 'aside [data-section]'],
	['blocks-kanban', 'module=blocks&role=client&tab=kanban', 'aside [data-section]'],
	['requests', 'module=messages&role=client', '[data-thread]'],
	['companies', 'module=companies&role=admin', '[data-company-card]'],
	['contacts', 'module=contacts&role=admin', '[data-contact]'],
	['activation', 'module=activation&role=admin', '[data-activation]'],
	['onboarding', 'module=onboarding&role=client&all', 'aside [data-section]'],
	['telegram', 'module=telegram&role=admin', '[data-wa-channel="telegram"]']
];

async function galleryScreens(lang) {
	const { context, page } = await open(lang, { width: 1440, height: 900 });
	const s = (name, reach) => state(page, lang, `gallery-${name}`, reach);
	for (const [name, query, ready] of GALLERY) {
		await s(name, async () => {
			await page.goto(`${gallery.origin}/preview?${query}`);
			await page.locator(ready).first().waitFor();
		});
	}
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin`);
	for (const key of ['report', 'info', 'feedback', 'timeline', 'form', 'files', 'notes'])
		await s(`blocks-${key}`, () => page.locator(`aside [data-section="${key}"]`).click());
	await page.goto(`${gallery.origin}/preview?module=telegram&role=admin`);
	for (const key of ['people', 'segnalazioni', 'approvals', 'expenses', 'rapportini', 'documenti', 'telegram'])
		await s(`telegram-${key}`, async () => {
			await page.locator(`aside [data-section="${key}"]`).click();
			await page.locator(`[data-wa-tab="${key}"]`).waitFor();
		});
	await s('user-menu', async () => {
		await page.goto(`${gallery.origin}/preview?module=onboarding&role=client&all`);
		await page.locator('[data-gallery-menu] [data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').waitFor();
	});
	await context.close();
}

const only = (part) => ({ skip: PART !== 'all' && PART !== part && `the ${PART} part only` });
const galleryPart = { skip: only('gallery').skip || (!process.env.TAVLO_GALLERY_OUT && 'TAVLO_GALLERY_OUT names no gallery build') };
for (const lang of ['it', 'en']) {
	test(`the client's screens in ${lang}`, only('client'), () => clientScreens(lang));
	test(`the console's screens in ${lang}`, only('console'), () => staffScreens(lang));
	test(`the gallery's screens in ${lang}`, galleryPart, () => galleryScreens(lang));
}

test('every screen state was reached', () => assert.deepEqual(unreached, []));

test('no critical or serious accessibility violation on any screen, in either language', () => {
	audit.report();
	const found = audit.blocking();
	assert.equal(found.length, 0, `${found.length} critical or serious nodes:\n${found.join('\n')}`);
});

// A screen reader reads a page with the rules of the language its root declares: each state declares the
// language it was opened in (the system's own), the sign-in page and the error page too.
test('every screen state declares the language it shows', () => {
	const wrong = audit.states.filter((st) => st.lang !== st.name.split('/')[0]).map((st) => `${st.name}: lang="${st.lang}"`);
	assert.deepEqual(wrong, []);
});

test('no page error on the way', () => assert.deepEqual(errors, []));
