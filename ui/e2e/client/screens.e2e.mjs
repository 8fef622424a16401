// The client screens as a new user meets them, in Debian's chromium against the demo server: the
// request thread's own scrolling, the calendar date field, drafts kept across sections, the offline
// state, dialogs that take one click, the board at the smallest window, the PDF viewer, flags, file
// icons and module illustrations, and the small marks around them. Every mended screen leaves a
// screenshot in e2e/client/out-screens/.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/screens.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { serveBuild, startDemo, launch, routeApi, closeRoad, signInThroughShop } from './harness.mjs';
import * as steps from './steps.mjs';
import { openLanguages, openProfile, openUserMenu, pickLanguage } from './menu-steps.mjs';

const OUT = join(import.meta.dirname, 'out-screens');
const shot = (name) => join(OUT, `${name}.png`);
let web, demo, browser, context, page;
let serverDown = false;
const errors = [];
const step = steps.stepper(() => page, (name) => join(OUT, `failed-${name}.png`));
const toast = steps.toast;
const log = () => demo.control('GET', '/__demo/requests');
const home = () => page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
const openModule = async () => {
	await home();
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	await page.locator('[data-module-header]').waitFor();
};

async function newContext(viewport = { width: 1360, height: 860 }) {
	const c = await browser.newContext({ viewport, locale: 'it-IT' });
	await routeApi(c, demo.base);
	// Registered last, so asked first: while the server is "down" no request reaches it.
	await c.route(/^https?:\/\/localhost:8787\//, (route) => (serverDown ? route.abort('connectionrefused') : route.fallback()));
	return c;
}

const signIn = (p, email) => signInThroughShop(p, web.origin, email, /\/(app|admin)/);

const inside = (inner, outer) => inner.x >= outer.x - 1 && inner.y >= outer.y - 1 && inner.x + inner.width <= outer.x + outer.width + 1 && inner.y + inner.height <= outer.y + outer.height + 1;
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	web = await serveBuild();
	demo = await startDemo();
	browser = await launch();
	context = await newContext();
	page = await context.newPage();
	page.setDefaultTimeout(8000);
	page.on('pageerror', (e) => errors.push(e.message));
	// A block view that broke while drawing reports itself on the console.
	page.on('console', (m) => m.type() === 'error' && m.text().startsWith('block ') && errors.push(m.text()));
	await signIn(page, 'demo@tavlo.studio');
	await page.getByRole('heading', { name: /Giulia!/ }).waitFor();
});

after(() => closeRoad({ browser, demo, web }));

test('home: every module card carries its illustration; the language menu marks the current language', () => step('home', async () => {
	const cards = page.locator('[data-module-card]');
	await cards.first().waitFor();
	const ids = await page.locator('[data-module-card]').evaluateAll((els) => els.map((e) => e.querySelector('[data-card-art]')?.getAttribute('data-card-art') ?? null));
	assert.ok(ids.includes('progetto') && ids.includes('brand'), JSON.stringify(ids));
	await openLanguages(page);
	const italian = page.getByRole('menuitemradio', { name: 'Italiano' });
	await italian.locator('[data-current-mark]').waitFor();
	assert.equal(await page.getByRole('menuitemradio', { name: 'English' }).locator('[data-current-mark]').count(), 0);
	await page.screenshot({ path: shot('language-menu') });
	await page.keyboard.press('Escape');
	await page.keyboard.press('Escape');
	await page.screenshot({ path: shot('home-cards') });
}));

test('requests: the thread scrolls in its own pane, the reply box stays in view and the list follows a long reply', () => step('thread', async () => {
	await page.locator('[data-nav-requests]').click();
	await page.locator('[data-thread="Fatturazione di novembre"]').click();
	const view = page.locator('[data-thread-view]');
	await view.getByRole('heading', { name: 'Fatturazione di novembre' }).waitFor();
	const reply = view.locator('textarea');
	const long = Array.from({ length: 120 }, (_, i) => `Riga ${i + 1} della risposta lunga.`).join('\n');
	await reply.fill(long);
	await view.getByRole('button', { name: 'Rispondi' }).click();
	await view.getByText('Riga 120 della risposta lunga.').waitFor();
	await page.waitForFunction(() => {
		const list = document.querySelector('[data-thread-view] [data-message]')?.parentElement;
		return list && list.scrollHeight > list.clientHeight && list.scrollTop + list.clientHeight >= list.scrollHeight - 2;
	});
	const sizes = await page.evaluate(() => ({ doc: document.documentElement.scrollHeight, win: innerHeight }));
	assert.ok(sizes.doc <= sizes.win, `the page overflows the window: ${JSON.stringify(sizes)}`);
	const viewport = { x: 0, y: 0, width: 1360, height: 860 };
	assert.ok(inside(await reply.boundingBox(), viewport), 'the reply box is in view');
	assert.ok(inside(await view.getByRole('button', { name: 'Rispondi' }).boundingBox(), viewport), 'the reply button is in view');
	await page.screenshot({ path: shot('thread-long-reply') });
}));

test('requests: a long inbox draws only the rows in view, loads more as it scrolls and counts the whole list', () => step('long-inbox', async () => {
	await demo.control('POST', '/__demo/requests/seed', { company: '101', threads: 1000 });
	try {
		await home();
		await page.locator('[data-nav-requests]').click();
		const rows = page.locator('[data-thread-list] > li');
		await rows.first().waitFor();
		// Counts of the whole list, though one page is loaded: 334 open, 666 closed.
		await page.getByRole('tab', { name: /Tutte\s+1000/ }).waitFor();
		await page.getByRole('tab', { name: /Aperte\s+334/ }).waitFor();
		const drawn = await rows.count();
		assert.ok(drawn > 3 && drawn < 40, `rows in the document: ${drawn}`);
		// The last of 334 open requests is the first one made; scrolling to it loads the pages before it.
		const scroller = page.locator('[data-thread-scroll]');
		// Each scroll to the end waits for the list to change: a page more loaded, rows measured, or the row there.
		const first = '[data-thread="Richiesta 1: preventivo del cliente"]';
		for (let i = 0; i < 300 && (await page.locator(first).count()) === 0; i++) {
			const height = await scroller.evaluate((el) => (el.scrollTo(0, el.scrollHeight), el.scrollHeight));
			await page.waitForFunction(([h, sel]) => document.querySelector('[data-thread-scroll]').scrollHeight !== h || document.querySelector(sel), [height, first]);
		}
		await page.locator('[data-thread="Richiesta 1: preventivo del cliente"]').waitFor();
		const after = await rows.count();
		assert.ok(after < 40, `rows in the document at the end: ${after}`);
		const pages = (await log()).filter((r) => r.path === '/app/messages/101' && r.query.includes('limit='));
		assert.ok(pages.some((r) => r.query.includes('after=')), 'no later page was asked for');
		await page.locator('[data-thread="Richiesta 1: preventivo del cliente"]').click();
		await page.locator('[data-thread-view]').getByRole('heading', { name: 'Richiesta 1: preventivo del cliente' }).waitFor();
		await page.screenshot({ path: shot('requests-long-inbox') });
	} finally {
		await demo.control('POST', '/__demo/requests/seed', { company: '101' });
	}
}));

test('date field: a calendar in Italian, weeks from Monday, and the date shown the Italian way', () => step('date', async () => {
	await openModule();
	await page.locator('[data-section="scadenze"]').click();
	await page.getByRole('button', { name: 'Aggiungi una data' }).click();
	assert.equal(await page.locator('input[type=date]').count(), 0);
	const field = page.locator('[data-timeline] [data-date-field] button').first();
	await field.click();
	const calendar = page.locator('[data-calendar-root]');
	await calendar.waitFor();
	const heads = await calendar.locator('th').allInnerTexts();
	assert.equal(heads[0].toLowerCase(), 'lu', heads.join(','));
	const months = await calendar.locator('select').first().locator('option').allInnerTexts();
	assert.ok(months.map((m) => m.toLowerCase()).includes('dicembre'), months.join(','));
	await page.screenshot({ path: shot('date-calendar') });
	await steps.pickDate(page, '2027-03-15');
	await page.locator('[data-timeline] [data-date-field]').getByText('15 mar 2027').waitFor();
	await page.getByPlaceholder('Consegna dei testi, messa online…').fill('Collaudo finale');
	await page.locator('[data-timeline] form').getByRole('button', { name: 'Aggiungi una data' }).click();
	await page.locator('[data-timeline]').getByText('Collaudo finale').waitFor();
	await steps.seen({ control: demo.control }, (r) => r.method === 'POST' && r.path === '/app/blocks/101/pr-1/scadenze/items', 'adding the date');
}));

test('form: typed answers survive a trip to another section and back', () => step('draft', async () => {
	await page.locator('[data-section="questionario"]').click();
	const boxes = page.locator('[data-form] textarea');
	await boxes.nth(0).fill('Tre furgoni e un camion');
	await page.getByText('Modifiche non salvate').first().waitFor();
	await page.locator('[data-section="documenti"]').click();
	await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
	await home();
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	await page.locator('[data-section="questionario"]').click();
	await page.getByText('Modifiche non salvate').first().waitFor();
	assert.equal(await page.locator('[data-form] textarea').nth(0).inputValue(), 'Tre furgoni e un camion');
	await page.screenshot({ path: shot('form-draft-kept') });
}));

test('new folder: a double click makes one folder, double spaces go, a slash is refused', () => step('folder', async () => {
	await page.locator('[data-section="documenti"]').click();
	await page.getByRole('button', { name: 'Nuova cartella' }).click();
	const name = page.getByLabel('Nome della cartella');
	await name.fill('Lavori / Bagno');
	await page.getByRole('alert').getByText('Un nome non può contenere «/».').waitFor();
	assert.equal(await page.getByRole('button', { name: 'Crea' }).isDisabled(), true);
	await page.screenshot({ path: shot('folder-slash') });
	await name.fill('Foto   cantiere ');
	await demo.control('DELETE', '/__demo/requests');
	await page.getByRole('button', { name: 'Crea' }).dblclick();
	await page.locator('[data-entry="Foto cantiere"]').waitFor();
	await steps.seen({ control: demo.control }, (r) => r.method === 'GET' && r.path === '/app/blocks/101/pr-1/documenti');
	const posts = (await log()).filter((r) => r.method === 'POST' && r.path === '/app/blocks/101/pr-1/documenti/items');
	assert.equal(posts.length, 1);
	assert.equal(await page.locator('[data-entry="Foto cantiere"]').count(), 1);
}));

test('file icons: archives, sheets, audio and video each get their own; an empty file says so', () => step('icons', async () => {
	await page.locator('input[data-files-picker]').setInputFiles([
		{ name: 'foto.zip', mimeType: 'application/zip', buffer: Buffer.from('PK') },
		{ name: 'conti.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('x') },
		{ name: 'messaggio.mp3', mimeType: 'audio/mpeg', buffer: Buffer.from('ID3') },
		{ name: 'giro.mp4', mimeType: 'video/mp4', buffer: Buffer.from('mp4') },
		{ name: 'vuoto.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) }
	]);
	await toast(page, 'File caricati.').or(toast(page, '5 file caricati.')).first().waitFor({ timeout: 15000 }).catch(() => {});
	const icon = async (name) => page.locator(`[data-entry="${name}"] svg`).first().getAttribute('class');
	for (const name of ['foto.zip', 'conti.xlsx', 'messaggio.mp3', 'giro.mp4', 'vuoto.txt']) await page.locator(`[data-entry="${name}"][draggable=true]`).waitFor({ timeout: 15000 });
	const classes = { zip: await icon('foto.zip'), xlsx: await icon('conti.xlsx'), mp3: await icon('messaggio.mp3'), mp4: await icon('giro.mp4'), pdf: await icon('Requisiti.pdf') };
	assert.match(classes.zip, /lucide-file-archive/);
	assert.match(classes.xlsx, /lucide-file-spreadsheet/);
	assert.match(classes.mp3, /lucide-file-music/);
	assert.match(classes.mp4, /lucide-file-play/);
	assert.match(classes.pdf, /lucide-file-text/);
	// No pending row stays beside a stored one.
	const names = await page.locator('[data-entry]').evaluateAll((els) => els.map((e) => e.dataset.entry));
	for (const name of ['foto.zip', 'vuoto.txt']) assert.equal(names.filter((n) => n === name).length, 1, names.join(','));
	await page.screenshot({ path: shot('file-icons') });
	await page.locator('[data-entry="vuoto.txt"]').getByRole('button', { name: 'vuoto.txt' }).click();
	await page.locator('[data-viewer-empty]').getByText('Questo file è vuoto (0 byte).').waitFor();
	await page.screenshot({ path: shot('viewer-empty-file') });
	await page.keyboard.press('Escape');
}));

test('PDF viewer: a real PDF drawn in the dialog, titled with the file name; Escape closes it after a click inside', () => step('pdf', async () => {
	await page.locator('[data-entry="Requisiti.pdf"]').getByRole('button', { name: 'Requisiti.pdf' }).click();
	const dialog = page.getByRole('dialog');
	await dialog.getByRole('heading', { name: 'Requisiti.pdf' }).waitFor();
	const pageOne = dialog.locator('[data-pdf-page="1"]');
	await pageOne.waitFor();
	await dialog.locator('[data-pdf-page="2"]').waitFor();
	// The page was drawn: dark text pixels on white.
	await page.waitForFunction(() => {
		const c = document.querySelector('[data-pdf-page="1"]');
		if (!c || !c.width) return false;
		const d = c.getContext('2d').getImageData(0, 0, c.width, Math.min(c.height, 400)).data;
		for (let i = 0; i < d.length; i += 4) if (d[i] < 100 && d[i + 3] > 0) return true;
		return false;
	});
	assert.equal(await dialog.locator('iframe, embed, object').count(), 0);
	await page.screenshot({ path: shot('pdf-viewer') });
	await pageOne.click();
	await page.keyboard.press('Escape');
	await dialog.waitFor({ state: 'detached' });
}));

test('file viewer: a long sheet says how much of it shows, its counts with thousands separators; a file that cannot be opened says so; in both languages', () => step('viewer-texts', async () => {
	const csv = 'Codice;Articolo\n' + Array.from({ length: 1500 }, (_, i) => `A${i + 1};Articolo ${i + 1}`).join('\n') + '\n';
	await page.locator('input[data-files-picker]').setInputFiles([
		{ name: 'righe.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) },
		{ name: 'rotto.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 nothing more') },
	]);
	for (const name of ['righe.csv', 'rotto.pdf']) await page.locator(`[data-entry="${name}"][draggable=true]`).waitFor({ timeout: 15000 });
	const dialog = page.getByRole('dialog');
	const view = async (name) => {
		await page.locator(`[data-entry="${name}"]`).getByRole('button', { name }).click();
		await dialog.getByRole('heading', { name }).waitFor();
	};
	const close = async () => {
		await page.keyboard.press('Escape');
		await dialog.waitFor({ state: 'detached' });
	};
	const texts = {
		it: ['Vedi le prime 1.000 righe su 1.500 e 2 colonne su 2: per il resto scarica il file.', 'Non riusciamo ad aprire il file: '],
		en: ["You're seeing the first 1,000 of 1,500 rows and 2 of 2 columns: download the file for the rest.", "We can't open the file: "],
	};
	for (const lang of ['it', 'en']) {
		if (lang === 'en') await pickLanguage(page, 'English');
		await view('righe.csv');
		await dialog.getByTestId('sheet-cut').getByText(texts[lang][0], { exact: true }).waitFor();
		await page.screenshot({ path: shot(`viewer-sheet-cut-${lang}`) });
		await close();
		await view('rotto.pdf');
		const failed = dialog.getByText(texts[lang][1]);
		await failed.waitFor();
		assert.ok((await failed.innerText()).length > texts[lang][1].length, 'the cause follows');
		await page.screenshot({ path: shot(`viewer-failed-${lang}`) });
		await close();
	}
	await pickLanguage(page, 'Italiano');
}));

test('kanban at the smallest window: every column fits, or the board says more wait to the right', () => step('kanban', async () => {
	const small = await newContext({ width: 1200, height: 800 });
	const p = await small.newPage();
	p.setDefaultTimeout(8000);
	p.on('pageerror', (e) => errors.push(e.message));
	await signIn(p, 'demo@tavlo.studio');
	await p.locator('[data-module-nav] [data-module="pr-1"]').click();
	await p.locator('[data-section="lavori"]').click();
	const board = p.locator('[data-board]');
	await board.locator('[data-column]').first().waitFor();
	const box = await board.boundingBox();
	const columns = await board.locator('[data-column]').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
	const cut = columns.filter((c) => c.right > box.x + box.width + 1);
	if (cut.length) await p.locator('[data-board-more]').waitFor();
	assert.equal(cut.length, 0, `columns cut at 1200 px: ${JSON.stringify(cut)}`);
	await p.screenshot({ path: shot('kanban-1200') });

	// A toast never covers the send button of an open dialog.
	await p.getByRole('button', { name: 'Scrivi a Tavlo su questo' }).click();
	const dialog = p.locator('[data-new-request]');
	await dialog.locator('[name=subject]').fill('Una domanda');
	await dialog.locator('[name=body]').fill('Il testo');
	await demo.control('POST', '/__demo/faults', { method: 'POST', path: '/app/messages/101', status: 500, body: { error: { message: 'Errore di prova' } } });
	await dialog.getByRole('button', { name: 'Invia' }).click();
	const shown = toast(p, 'Errore di prova');
	await shown.waitFor();
	await steps.toastAtRest(shown);
	assert.ok(!overlap(await shown.boundingBox(), await dialog.getByRole('button', { name: 'Invia' }).boundingBox()), 'the toast covers the send button');
	await p.screenshot({ path: shot('toast-beside-dialog') });
	await small.close();
}));

test('phone field: the flags are images of the flag set', () => step('flags', async () => {
	await home();
	await openProfile(page);
	const trigger = page.getByTitle('Paese', { exact: true });
	await trigger.locator('img[data-flag]').waitFor();
	await page.waitForFunction(() => document.querySelector('img[data-flag]')?.naturalWidth > 0);
	await trigger.click();
	await page.locator('[data-popover-content] img[data-flag="IT"]').first().waitFor();
	await page.waitForFunction(() => [...document.querySelectorAll('[data-popover-content] img[data-flag]')].slice(0, 5).every((i) => i.complete && i.naturalWidth > 0));
	await page.screenshot({ path: shot('phone-flags') });
	await page.keyboard.press('Escape');
	await page.keyboard.press('Escape');
}));

test('server down: one offline state in Italian, no raw transport text, and the requests come back by themselves', () => step('offline', async () => {
	await home();
	await page.locator('[data-todo]').getByText('Quanti mezzi avete?').waitFor();
	serverDown = true;
	// Switching company meanwhile shows nothing of the first company's to-do list.
	await page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab').nth(1).click();
	await page.getByText('Cosa facciamo oggi per Studio Bianchi?').waitFor();
	await page.locator('[data-offline]').waitFor();
	assert.equal(await page.getByText('Quanti mezzi avete?').count(), 0);
	await page.screenshot({ path: shot('offline-company-switch') });
	await page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab').nth(0).click();

	await page.locator('[data-nav-requests]').click();
	const banner = page.locator('[data-offline]');
	await banner.getByText('Sei offline: il server non risponde.').waitFor();
	await banner.getByText(/Riprovo/).waitFor();
	const body = await page.locator('body').innerText();
	for (const raw of ['Failed to fetch', 'Failed to connect', 'Empty reply', 'net::']) assert.ok(!body.includes(raw), raw);
	await banner.getByText('Dettagli').click();
	await page.screenshot({ path: shot('offline-banner') });
	// Back online: the banner goes and the list loads with no focus and no click.
	serverDown = false;
	await banner.waitFor({ state: 'detached', timeout: 20000 });
	await page.locator('[data-thread="Fatturazione di novembre"]').waitFor({ timeout: 10000 });
	await page.screenshot({ path: shot('back-online') });
}));

test('staff: the console still loading offers sign-out; a look-only card does not invite writing', () => step('staff', async () => {
	const staff = await newContext({ width: 1280, height: 800 });
	const p = await staff.newPage();
	p.setDefaultTimeout(8000);
	p.on('pageerror', (e) => errors.push(e.message));
	await signIn(p, 'staff@tavlo.studio');
	await p.waitForURL(/\/admin/, { timeout: 10000 });
	// while loading, the sign-out button; once loaded, the account menu that holds it
	await p.locator('[data-admin-sign-out]').getByText('Esci').or(p.locator('[data-user-menu-trigger]')).first().waitFor();
	await p.screenshot({ path: shot('admin-loading-sign-out') });
	await steps.goTo(p, '/app?as=101&module=pr-1');
	await p.locator('[data-view-as]').waitFor({ timeout: 15000 });
	await p.locator('[data-section="lavori"]').click();
	await p.locator('[data-card-title="Analisi dei flussi"]').click();
	await p.locator('[data-no-comments]').getByText('Nessun commento.', { exact: true }).waitFor();
	assert.equal(await p.getByText('Scrivi qui', { exact: false }).count(), 0);
	await p.screenshot({ path: shot('view-as-card') });
	await p.keyboard.press('Escape');
	await goToAdminAndSignOut(p);
	await staff.close();
}));

async function goToAdminAndSignOut(p) {
	await steps.goTo(p, '/admin');
	await p.waitForURL(/\/admin/);
	await openUserMenu(p);
	await p.locator('[data-sign-out]').click();
	await p.waitForURL((u) => !/\/admin/.test(u.pathname), { timeout: 10000 });
}

// The maintenance module: its sheet, shared notes, credentials and questions.
const section = (key) => page.locator(`[data-module-nav] [data-section="${key}"]`);
const openMaintenance = async () => {
	await home();
	await page.locator('[data-module-nav] [data-module="mn-1"]').click();
	await page.locator('[data-info]').waitFor();
};
const openBlock = async (key) => {
	await section(key).click();
	await page.locator(`[role="tabpanel"][data-block="${key}"]`).waitFor();
};

test('info sheet: a status tile writes its figure once; the questions’ badge names the questions waiting, in both languages', () => step('tiles', async () => {
	await openMaintenance();
	const tile = page.locator('[data-tile="domande"]');
	await tile.getByText(/^domand[ae] per te$/).waitFor();
	const figure = (await tile.innerText()).match(/\d+/)[0];
	assert.equal((await tile.innerText()).split(/\s+/).filter((w) => w === figure).length, 1, await tile.innerText());
	const badge = section('domande').locator('[data-badge-label]');
	assert.match(await badge.textContent(), new RegExp(`^${figure} domand[ae] ti aspett`));
	await page.screenshot({ path: shot('info-tiles-it') });
	await pickLanguage(page, 'English');
	await tile.getByText(/^questions? for you$/).waitFor();
	assert.match(await badge.textContent(), new RegExp(`^${figure} questions? waits? for you$`));
	await page.screenshot({ path: shot('info-tiles-en') });
	await pickLanguage(page, 'Italiano');
	await tile.getByText(/^domand[ae] per te$/).waitFor();
}));

test('shared notes: a half-typed note is there after leaving the module; one over 20,000 characters is refused with a message', () => step('notes', async () => {
	await openBlock('appunti');
	const field = page.locator('[data-notes] form textarea');
	await field.fill('Bozza: le foto del cortile arrivano lunedì');
	await openBlock('link');
	await openMaintenance();
	await openBlock('appunti');
	assert.equal(await field.inputValue(), 'Bozza: le foto del cortile arrivano lunedì');
	await page.screenshot({ path: shot('notes-draft-kept') });
	await demo.control('DELETE', '/__demo/requests');
	await field.fill('Una nota lunghissima. '.repeat(1000));
	const add = page.locator('[data-notes]').getByRole('button', { name: 'Aggiungi una nota' });
	await page.locator('[data-note-too-long]').getByText('La nota supera i 20.000 caratteri: accorciala, o condividi il testo come file.').waitFor();
	assert.equal(await add.isDisabled(), true);
	await page.screenshot({ path: shot('notes-too-long-it') });
	await pickLanguage(page, 'English');
	await page.locator('[data-note-too-long]').getByText('The note is over 20,000 characters: shorten it, or share the text as a file.').waitFor();
	await page.screenshot({ path: shot('notes-too-long-en') });
	await pickLanguage(page, 'Italiano');
	await field.press('Control+Enter');
	assert.equal((await log()).filter((r) => r.method === 'POST' && r.path.endsWith('/mn-1/appunti/items')).length, 0, 'nothing sent');
	await field.fill('');
}));

test('credentials: every field has a visible label, and what was typed is there after leaving the block', () => step('credentials', async () => {
	await openBlock('accessi');
	const form = page.locator('[data-send-form]');
	await form.waitFor();
	const labels = form.locator('[data-field-label] > span');
	assert.deepEqual(await labels.allInnerTexts(), ['A cosa serve', 'Indirizzo', 'Utente', 'Password', 'Note']);
	for (const l of await labels.all()) assert.ok(await l.isVisible());
	const typed = { 'A cosa serve': 'Pannello hosting', Indirizzo: 'https://hosting.example', Utente: 'officina', Password: 'non si perde', Note: 'PIN 1357' };
	for (const [label, value] of Object.entries(typed)) await form.getByLabel(label, { exact: true }).fill(value);
	await openBlock('link');
	await home();
	await page.locator('[data-module-nav] [data-module="mn-1"]').click();
	await openBlock('accessi');
	for (const [label, value] of Object.entries(typed)) assert.equal(await form.getByLabel(label, { exact: true }).inputValue(), value, label);
	await page.screenshot({ path: shot('credentials-labels-draft') });
	// In English the labels are the English ones, and what was typed stays through the switch.
	await pickLanguage(page, 'English');
	const english = ['What it is for', 'Address', 'User', 'Password', 'Notes'];
	await form.getByText('What it is for', { exact: true }).waitFor();
	assert.deepEqual(await labels.allInnerTexts(), english);
	for (const l of await labels.all()) assert.ok(await l.isVisible());
	const values = Object.values(typed);
	for (const [i, label] of english.entries()) assert.equal(await form.getByLabel(label, { exact: true }).inputValue(), values[i], label);
	await page.screenshot({ path: shot('credentials-labels-en') });
	await pickLanguage(page, 'Italiano');
	await form.getByText('A cosa serve', { exact: true }).waitFor();
	for (const label of Object.keys(typed)) await form.getByLabel(label, { exact: true }).fill('');
}));

test('an empty block offers the module’s video, in both languages', () => step('empty-video', async () => {
	await home();
	await page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab').nth(1).click();
	await page.locator('[data-module-nav] [data-module="an-1"]').click();
	await openBlock('report');
	const offer = page.locator('[role="tabpanel"][data-block="report"] [data-empty-state] [data-tutorial-button="analisi"]');
	await offer.getByText('Guarda come funziona').waitFor({ timeout: 20000 });
	await page.screenshot({ path: shot('empty-state-video-it') });
	await pickLanguage(page, 'English');
	await offer.getByText('See how it works').waitFor();
	await page.screenshot({ path: shot('empty-state-video-en') });
	await pickLanguage(page, 'Italiano');
	await offer.click();
	await page.locator('[data-tutorial-player="analisi"]').waitFor();
	await page.keyboard.press('Escape');
	await page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab').nth(0).click();
}));

test('the logos gallery marks a team-only file for the staff, and names a pending upload “Invio…”', () => step('gallery', async () => {
	await demo.control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: true });
	try {
		await home();
		await page.locator('[data-module-nav] [data-module="br-1"]').click();
		await openBlock('loghi');
		const block = page.locator('[data-files-block]');
		await block.getByLabel(/^Carica come «solo team»/).check();
		const png = readFileSync(join(import.meta.dirname, '..', '..', '..', 'static', 'stores', 'play-it.png'));
		await demo.control('POST', '/__demo/faults', { method: 'PUT', path: '/app/blocks/101/br-1/loghi/files', delayMs: 1500 });
		await block.locator('input[data-files-picker]').setInputFiles([{ name: 'logo-riservato.png', mimeType: 'image/png', buffer: png }]);
		await block.locator('[data-entry="logo-riservato.png"]').getByRole('status', { name: 'Invio…' }).waitFor();
		const card = block.locator('[data-files-gallery] [data-entry="logo-riservato.png"]');
		await card.locator('[data-team-only]').getByText('Solo team').waitFor({ timeout: 15000 });
		await page.waitForFunction(() => [...document.querySelectorAll('[data-files-gallery] img')].every((i) => i.complete));
		await page.screenshot({ path: shot('gallery-team-only') });
		await pickLanguage(page, 'English');
		await card.locator('[data-team-only]').getByText('Team only', { exact: true }).waitFor();
		await page.screenshot({ path: shot('gallery-team-only-en') });
		await pickLanguage(page, 'Italiano');
		await card.locator('[data-team-only]').getByText('Solo team').waitFor();
	} finally {
		await demo.control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: false });
	}
}));

test('below 768 px the open sidebar lies over a backdrop that closes it', () => step('backdrop', async () => {
	const narrow = await newContext({ width: 700, height: 800 });
	const p = await narrow.newPage();
	p.setDefaultTimeout(8000);
	p.on('pageerror', (e) => errors.push(e.message));
	await signIn(p, 'demo@tavlo.studio');
	await p.getByRole('heading', { name: /Giulia!/ }).waitFor();
	assert.equal(await p.locator('[data-module-nav]').count(), 0, 'closed at first');
	await p.keyboard.press('Control+b');
	await p.locator('[data-module-nav]').waitFor();
	await p.locator('[data-sidebar-backdrop]').waitFor();
	await p.screenshot({ path: shot('sidebar-backdrop-700') });
	await p.mouse.click(650, 400);
	await p.locator('[data-module-nav]').waitFor({ state: 'detached' });
	assert.equal(await p.locator('[data-sidebar-backdrop]').count(), 0);
	await narrow.close();
}));

test('no page error on the way', () => {
	assert.deepEqual(errors, []);
});
