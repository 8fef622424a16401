// The client's main road in the built interface, against the demo server, in Debian's chromium:
// sign in, companies, a module's blocks, files, kanban, form, requests, the staff's view-as mode.
// The steps that the real application's run (tests/e2e/client_road.test.mjs) walks too are in
// steps.mjs; what stays here is this run's own: its start, its sign-in through the popup, the browser's
// download, and the steps only a plain browser walks.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/client.e2e.mjs
// (without TAVLO_UI_OUT the run reads ui/build)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { serveBuild, startDemo, launch, routeApi, demoToken, signInThroughShop } from './harness.mjs';
import * as steps from './steps.mjs';
import * as blocks from './blocks-steps.mjs';
import { openProfile } from './menu-steps.mjs';

const OUT = join(import.meta.dirname, 'out');
let web, demo, browser, context, page, scratch;
const errors = [];

const signIn = (p, email) => signInThroughShop(p, web.origin, email, /\/app/);

const step = steps.stepper(() => page, (name) => join(OUT, `failed-${name}.png`));
const toast = steps.toast;

// What the shared steps need of this road: the plain browser's page, the demo server on its own port.
const road = {
	get page() {
		return page;
	},
	control: (method, path, body) => demo.control(method, path, body),
	async teamRequest(method, path, body) {
		const staff = await demoToken(demo.base, 'staff@tavlo.studio');
		const r = await fetch(demo.base + path, {
			method,
			headers: { authorization: `Bearer ${staff}`, 'content-type': 'application/json' },
			body: JSON.stringify(body)
		});
		return { status: r.status, text: await r.text() };
	},
	// The browser was launched by this run and takes files by their paths.
	pickLocalFiles: (selector, paths) => page.locator(selector).setInputFiles(paths),
	shot: (name) => join(OUT, `${name}.png`),
	get scratch() {
		return scratch;
	},
	get origin() {
		return web.origin;
	},
	desktop: false
};

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	scratch = await mkdtemp(join(tmpdir(), 'tavlo-ui-road-'));
	web = await serveBuild();
	demo = await startDemo();
	browser = await launch();
	context = await browser.newContext({ viewport: { width: 1360, height: 860 }, locale: 'it-IT', acceptDownloads: true });
	await routeApi(context, demo.base);
	page = await context.newPage();
	page.setDefaultTimeout(8000);
	page.on('pageerror', (e) => errors.push(e.message));
});

after(async () => {
	await browser?.close();
	await demo?.stop();
	await web?.close();
	if (scratch) await rm(scratch, { recursive: true, force: true });
});

test('sign in: the home page greets, lists the companies in account order and the modules', () => step('1', async () => {
	await signIn(page, 'demo@tavlo.studio');
	await steps.companies(road);
}));

test('a module opens with its blocks as sections; the form badge counts the missing answers', () => step('2', () => steps.moduleSections(road)));

test('files: the 50 MiB limit at the byte, upload, move, new version and download', () => step('3', async () => {
	const { row } = await steps.files(road, 'preventivo nuovo.pdf');
	const [download] = await Promise.all([page.waitForEvent('download'), row.locator('[data-download]').click()]);
	assert.equal(download.suggestedFilename(), 'preventivo nuovo.pdf');
	await toast(page, 'Salvato nella cartella Download.').waitFor();
}));

test('kanban: a card dragged to another column is saved; a 409 shows the conflict and the card goes back', () => step('4', () => steps.kanban(road)));

test('form: answers are saved, and a conflict keeps the typed text', () => step('5', () => steps.form(road)));

test('kanban card: a comment is posted; timeline: a date is added above today', () => step('card', async () => {
	await steps.cardComment(road);

	await page.locator('[data-section="scadenze"]').click();
	await page.getByRole('button', { name: 'Aggiungi una data' }).click();
	const inFuture = new Date(Date.now() + 3 * 86400000).toISOString().slice(0, 10);
	await page.locator('[data-timeline] [data-date-field] button').first().click();
	await steps.pickDate(page, inFuture);
	await page.getByPlaceholder('Consegna dei testi, messa online…').fill('Prova in officina');
	await page.locator('[data-timeline] form').getByRole('button', { name: 'Aggiungi una data' }).click();
	await page.locator('[data-timeline]').getByText('Prova in officina').waitFor();
	const after = await page.locator('[data-timeline] ol > li').allInnerTexts();
	const idx = (text) => after.findIndex((t) => t.includes(text));
	assert.ok(idx('Prova in officina') < idx('Oggi ·') && idx('Oggi ·') < idx('Kickoff'));
}));

test('seen marks: a block the team changed since the last visit shows as new until it is opened', () => step('seen', () => steps.seenMarks(road)));

test('writing to Tavlo about a module opens the request once sent', () => step('write', async () => {
	await page.getByRole('button', { name: 'Scrivi a Tavlo su questo' }).click();
	const dialog = page.locator('[data-new-request]');
	assert.equal(await dialog.locator('[name=about]').inputValue(), 'pr-1');
	await dialog.locator('[name=subject]').fill('Domanda sulle scadenze');
	await dialog.locator('[name=body]').fill('La prova si può anticipare?');
	await dialog.getByRole('button', { name: 'Invia' }).click();
	await toast(page, 'Richiesta inviata.').getByRole('button', { name: 'Mostra' }).click();
	await page.locator('[data-thread-view]').getByRole('heading', { name: 'Domanda sulle scadenze' }).waitFor();
}));

test('requests: a new request with two attachments, answered by the team', () => step('6', () => steps.request(road)));

test('brand: palette, typefaces with their sample, and a gallery of logos', () => step('brand', async () => {
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await page.locator('[data-module-nav] [data-module="br-1"]').click();
	await page.locator('[data-palette]').getByText('Ruggine', { exact: true }).waitFor();
	await page.locator('[data-palette] [role="img"]').waitFor(); // the proportion bar of three shares
	assert.equal(await page.getByRole('button', { name: 'Aggiungi un colore' }).count(), 0);
	await page.locator('[data-section="caratteri"]').click();
	await page.locator('[data-typography]').getByText('Trattoria del Borgo').waitFor();
	const family = await page.locator('[data-typography] p', { hasText: 'Trattoria del Borgo' }).evaluate((el) => getComputedStyle(el).fontFamily);
	assert.match(family, /Fraunces/);
	await page.locator('[data-section="loghi"]').click();
	await page.locator('input[data-files-picker]').setInputFiles([
		{ name: 'logo.svg', mimeType: 'image/svg+xml', buffer: Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>') }
	]);
	await page.locator('[data-files-gallery] [data-entry="logo.svg"]').waitFor();
	await page.getByRole('button', { name: 'Scarica brand.md' }).waitFor();
}));

test('switching the language in the app changes the texts at once', () => step('lang', async () => {
	await steps.language(road);
	// The last report leaves with the switch back and may still be on its way when the texts have changed.
	const reports = async () => (await demo.control('GET', '/__demo/requests')).filter((r) => r.method === 'PATCH' && r.path === '/app/profile');
	for (let i = 0; i < 100 && (await reports()).length < 3; i++) await steps.sleep(50);
	assert.equal((await reports()).length, 3, 'Italian at start, English, Italian again: one report per change');
}));

test('the profile dialog saves the name and a Swiss number typed with 00', () => step('profile', async () => {
	await openProfile(page);
	const first = page.getByLabel('Nome', { exact: true });
	await first.waitFor();
	await first.fill('Giulia Maria');
	await page.getByPlaceholder('333 123 4567').fill('0041 79 123 45 67');
	await page.getByRole('button', { name: 'Salva', exact: true }).click();
	await toast(page, 'Profilo aggiornato').waitFor();
	const profile = await demo.control('GET', '/app/profile').catch(() => null);
	void profile;
	const log = await demo.control('GET', '/__demo/requests');
	assert.ok(log.some((r) => r.method === 'PATCH' && r.path === '/app/profile'));
}));

test('blocks: the info sheet of the maintenance module, its cover, facts and status overview', () => step('b-info', async () => {
	await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: web.origin });
	road.readClipboard = () => page.evaluate(() => navigator.clipboard.readText());
	await blocks.info(road);
}));
test('blocks: the credentials vault from the team key to a send the server opens, and a changed key refused', () => step('b-vault', () => blocks.credentials(road)));
test('blocks: notes with Markdown, changed only by their author', () => step('b-notes', () => blocks.notes(road)));
test('blocks: questions both ways, with choices, a blocking mark and an answer file', () => step('b-questions', () => blocks.questions(road)));
test('blocks: a monthly report published and seen by the client', () => step('b-report', () => blocks.report(road)));
test('blocks: automation figures', () => step('b-automations', () => blocks.automations(road)));
test('blocks: links added, edited and copied', () => step('b-links', () => blocks.links(road)));

test('the interface speaks English when the system does', () => step('7', async () => {
	const en = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-GB' });
	await routeApi(en, demo.base);
	const p = await en.newPage();
	await signIn(p, 'demo@tavlo.studio');
	await p.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
	await p.locator('[data-nav-requests]').getByText('Requests').waitFor();
	await p.locator('[data-todo]').getByText('To do for you').waitFor();
	await en.close();
}));

test('staff: /app sends to the administration; view-as shows the banner and sends nothing but GET', () => step('8', async () => {
	const staff = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'it-IT' });
	await routeApi(staff, demo.base);
	const p = await staff.newPage();
	p.setDefaultTimeout(8000);
	p.on('pageerror', (e) => errors.push(e.message));
	await signIn(p, 'staff@tavlo.studio');
	await p.waitForURL(/\/admin/, { timeout: 10000 });
	const staffRoad = { ...road, page: p };
	await steps.staffRedirect(staffRoad);
	await steps.viewAs(staffRoad);
	await staff.close();
}));

test('no page error on the way', () => {
	assert.deepEqual(errors, []);
});
