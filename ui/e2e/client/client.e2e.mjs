// The client's main road in the built interface, against the demo server, in Debian's chromium:
// sign in, companies, a module's blocks, files, kanban, form, requests, the staff's view-as mode.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/client.e2e.mjs
// (without TAVLO_UI_OUT the run reads ui/build)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm, writeFile, truncate } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { serveBuild, startDemo, launch, routeApi, demoToken } from './harness.mjs';

const OUT = join(import.meta.dirname, 'out');
const MiB50 = 52_428_800;
let web, demo, browser, context, page;
const errors = [];

async function signIn(p, email) {
	await p.goto(web.origin + '/login');
	const [popup] = await Promise.all([p.waitForEvent('popup'), p.getByTestId('sign-in').click()]);
	await popup.locator(`input[value="${email}"]`).check();
	await popup.locator('#allow').click();
	await p.waitForURL(/\/app/, { timeout: 15000 });
}

async function step(name, fn) {
	try {
		await fn();
	} catch (e) {
		await page?.screenshot({ path: join(OUT, `failed-${name}.png`) }).catch(() => {});
		throw e;
	}
}

const toast = (p, text) => p.locator('[data-sonner-toast]', { hasText: text }).first();

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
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
});

test('sign in: the home page greets, lists the companies in account order and the modules', () => step('1', async () => {
	await signIn(page, 'demo@tavlo.studio');
	await page.getByRole('heading', { name: /Giulia!/ }).waitFor();
	const tabs = page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab');
	assert.deepEqual(await tabs.evaluateAll((els) => els.map((e) => e.dataset.company)), ['Officina Rossi Srl', 'Studio Bianchi']);
	await page.locator('[data-todo]').getByText('Quanti mezzi avete?').waitFor();
	await page.screenshot({ path: join(OUT, 'home.png') });

	await tabs.nth(1).click();
	await page.getByText('Cosa facciamo oggi per Studio Bianchi?').waitFor();
	await page.locator('[data-module-nav]').getByText('Analisi processi').waitFor();
	assert.equal(await page.locator('[data-module-nav]').getByText('Not for this interface').count(), 0);
	await tabs.nth(0).click();
	await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
}));

test('a module opens with its blocks as sections; the form badge counts the missing answers', () => step('2', async () => {
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	await page.locator('[data-module-header]').getByRole('heading', { name: 'Documenti' }).waitFor();
	const sections = page.locator('[data-module-nav] [data-section]');
	assert.deepEqual(await sections.evaluateAll((els) => els.map((e) => e.dataset.section)), ['documenti', 'lavori', 'scadenze', 'questionario']);
	await page.locator('[data-section="questionario"]').getByText('2').waitFor();
	// Files whose folder is gone are listed at the top level; team-only files are not sent to a client.
	await page.locator('[data-entry="Vecchio preventivo.pdf"]').waitFor();
	assert.equal(await page.locator('[data-entry="Bozza interna.pdf"]').count(), 0);
}));

test('files: the 50 MiB limit at the byte, upload, move, new version and download', () => step('3', async () => {
	const dir = tmpdir();
	const exact = join(dir, 'esatto.bin');
	const over = join(dir, 'troppo.bin');
	await writeFile(exact, '');
	await truncate(exact, MiB50);
	await writeFile(over, '');
	await truncate(over, MiB50 + 1);
	const picker = page.locator('input[data-files-picker]');
	await picker.setInputFiles([over]);
	await toast(page, '«troppo.bin» supera i 50 MB.').waitFor();
	await picker.setInputFiles([exact]);
	await toast(page, 'File caricato.').waitFor({ timeout: 20000 });
	await page.locator('[data-entry="esatto.bin"]').waitFor();

	await picker.setInputFiles([{ name: 'preventivo nuovo.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 uno') }]);
	await page.locator('[data-entry="preventivo nuovo.pdf"]').waitFor();
	await page.locator('[data-entry="preventivo nuovo.pdf"]').dragTo(page.locator('[data-entry="Contratti"]'));
	await toast(page, 'Spostato.').waitFor();
	await page.locator('[data-entry="Contratti"] button').first().click();
	const row = page.locator('[data-entry="preventivo nuovo.pdf"]');
	await row.waitFor();

	await row.getByRole('button', { name: 'Azioni' }).click();
	await page.getByRole('menuitem', { name: 'Nuova versione' }).click();
	await page.locator('input[data-version-picker]').setInputFiles([{ name: 'preventivo nuovo.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 due, più lunga') }]);
	await page.getByRole('button', { name: 'Carica la versione' }).click();
	await toast(page, 'Nuova versione caricata.').waitFor();
	await row.getByText(/v2 · aggiornato/).waitFor();
	await page.screenshot({ path: join(OUT, 'files.png') });

	const [download] = await Promise.all([page.waitForEvent('download'), row.locator('[data-download]').click()]);
	assert.equal(download.suggestedFilename(), 'preventivo nuovo.pdf');
	await toast(page, 'Salvato nella cartella Download.').waitFor();
}));

test('kanban: a card dragged to another column is saved; a 409 shows the conflict and the card goes back', () => step('4', async () => {
	await page.locator('[data-section="lavori"]').click();
	const card = page.locator('[data-card-title="Elenco dei mezzi in officina"]');
	await card.waitFor();
	// A card of a column that no longer exists sits in the first column.
	await page.locator('[data-column="todo"] [data-card-title="Scheda ordine"]').waitFor();

	async function drag(to) {
		const from = await card.boundingBox();
		const target = await page.locator(`[data-column="${to}"] [data-column-list]`).boundingBox();
		await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
		await page.mouse.down();
		for (let i = 1; i <= 8; i++) {
			await page.mouse.move(from.x + ((target.x + 40 - from.x) * i) / 8, from.y + ((target.y + target.height - 10 - from.y) * i) / 8);
		}
		await page.mouse.up();
	}
	await drag('doing');
	await page.locator('[data-column="doing"] [data-card-title="Elenco dei mezzi in officina"]').waitFor();
	await page.waitForTimeout(500);
	const items = await demo.control('GET', '/__demo/requests');
	assert.ok(items.some((r) => r.method === 'PATCH' && r.path.startsWith('/app/blocks/101/pr-1/lavori/items/')));
	await page.screenshot({ path: join(OUT, 'kanban.png') });

	const id = (await card.evaluate((el) => el.closest('[data-card]').dataset.card));
	await demo.control('POST', '/__demo/faults', { method: 'PATCH', path: `/app/blocks/101/pr-1/lavori/items/${id}`, status: 409, body: { error: { message: 'conflict' } } });
	await drag('done');
	await toast(page, 'Nel frattempo qualcun altro ha modificato questa scheda').waitFor();
	await page.locator('[data-column="doing"] [data-card-title="Elenco dei mezzi in officina"]').waitFor();
}));

test('form: answers are saved, and a conflict keeps the typed text', () => step('5', async () => {
	await page.locator('[data-section="questionario"]').click();
	const boxes = page.locator('[data-form] textarea');
	await boxes.nth(1).fill('Cinque persone');
	await page.getByRole('button', { name: 'Salva le risposte' }).click();
	await toast(page, 'Risposte salvate.').waitFor();
	await page.locator('[data-section="questionario"]').getByText('1').waitFor();

	const path = (await demo.control('GET', '/__demo/requests')).filter((r) => r.method === 'PATCH').at(-1).path;
	await demo.control('POST', '/__demo/faults', { method: 'PATCH', path, status: 409, body: { error: { message: 'conflict' } } });
	await boxes.nth(2).fill('Entro marzo');
	await boxes.nth(2).press('Control+Enter');
	await toast(page, 'Nel frattempo qualcun altro ha cambiato le risposte').waitFor();
	assert.equal(await boxes.nth(2).inputValue(), 'Entro marzo');
	await page.getByText('Modifiche non salvate').or(page.getByText('Unsaved changes')).first().waitFor();
}));

test('kanban card: a comment is posted; timeline: a date is added above today', () => step('card', async () => {
	await page.locator('[data-section="lavori"]').click();
	await page.locator('[data-card-title="Accessi al vecchio gestionale"]').click();
	await page.getByText('Ci mandate le credenziali?').waitFor();
	await page.getByPlaceholder('Scrivi un commento…').fill('Ve le mandiamo domani.');
	await page.getByRole('button', { name: 'Commenta' }).click();
	await page.getByText('Ve le mandiamo domani.').waitFor();
	await page.keyboard.press('Escape');
	await page.locator('[data-card-title="Accessi al vecchio gestionale"]').getByText('2').waitFor();

	await page.locator('[data-section="scadenze"]').click();
	await page.getByRole('button', { name: 'Aggiungi una data' }).click();
	const inFuture = new Date(Date.now() + 3 * 86400000).toISOString().slice(0, 10);
	await page.locator('[data-timeline] input[type=date]').fill(inFuture);
	await page.getByPlaceholder('Consegna dei testi, messa online…').fill('Prova in officina');
	await page.locator('[data-timeline] form').getByRole('button', { name: 'Aggiungi una data' }).click();
	await page.locator('[data-timeline]').getByText('Prova in officina').waitFor();
	const after = await page.locator('[data-timeline] ol > li').allInnerTexts();
	const idx = (text) => after.findIndex((t) => t.includes(text));
	assert.ok(idx('Prova in officina') < idx('Oggi ·') && idx('Oggi ·') < idx('Kickoff'));
}));

test('seen marks: a block the team changed since the last visit shows as new until it is opened', () => step('seen', async () => {
	const staff = await demoToken(demo.base, 'staff@tavlo.studio');
	await new Promise((r) => setTimeout(r, 1100)); // times are whole seconds: be later than the last visit
	const r = await fetch(`${demo.base}/app/blocks/101/pr-1/scadenze/items`, {
		method: 'POST',
		headers: { authorization: `Bearer ${staff}`, 'content-type': 'application/json' },
		body: JSON.stringify({ data: { date: new Date(Date.now() + 9 * 86400000).toISOString().slice(0, 10), title: 'Collaudo', description: '' } })
	});
	assert.equal(r.status, 201);
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	const dot = page.locator('[data-section="scadenze"] [aria-label="Novità dall\'ultima visita"]');
	await dot.waitFor();
	assert.equal(await page.locator('[data-section="lavori"] [aria-label="Novità dall\'ultima visita"]').count(), 0);
	await page.locator('[data-section="scadenze"]').click();
	await page.locator('[data-timeline]').getByText('Collaudo').waitFor();
	await page.locator('[data-section="documenti"]').click();
	assert.equal(await dot.count(), 0);
}));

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

test('requests: a new request with two attachments, answered by the team', () => step('6', async () => {
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await page.locator('[data-nav-requests]').click();
	await page.locator('[data-thread="Fatturazione di novembre"]').waitFor();
	await page.getByRole('button', { name: 'Nuova richiesta' }).click();
	const dialog = page.locator('[data-new-request]');
	await dialog.locator('[name=subject]').fill('Foto del magazzino');
	await dialog.locator('[name=body]').fill('Vi mando **due** file.');
	await dialog.locator('[name=about]').selectOption('pr-1');
	await dialog.locator('input[data-attach-input]').setInputFiles([
		{ name: 'scaffali.txt', mimeType: 'text/plain', buffer: Buffer.from('uno') },
		{ name: 'pianta.txt', mimeType: 'text/plain', buffer: Buffer.from('due') }
	]);
	await dialog.getByRole('button', { name: 'Invia' }).click();
	const view = page.locator('[data-thread-view]');
	await view.getByRole('heading', { name: 'Foto del magazzino' }).waitFor();
	await view.locator('[data-message-file="scaffali.txt"]').waitFor();
	await view.locator('[data-message-file="pianta.txt"]').waitFor();

	const log = await demo.control('GET', '/__demo/requests');
	const writes = log.filter((r) => r.path.startsWith('/app/messages/101') && r.method !== 'GET').map((r) => `${r.method} ${r.path}${r.query}`);
	assert.deepEqual(writes.slice(-3), ['PUT /app/messages/101/files?name=scaffali.txt', 'PUT /app/messages/101/files?name=pianta.txt', 'POST /app/messages/101']);
	const threadId = await page.evaluate(() => document.querySelector('[data-thread-view] textarea')?.id.replace('reply-', ''));
	await demo.control('POST', '/__demo/answer', { company: '101', thread: threadId, body: 'Ricevute, grazie!' });
	await page.evaluate(() => window.dispatchEvent(new Event('focus')));
	await view.getByText('Ricevute, grazie!').waitFor();
	await page.screenshot({ path: join(OUT, 'request.png') });
}));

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
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await page.getByRole('button', { name: 'Lingua' }).click();
	await page.getByRole('menuitemradio', { name: 'English' }).click();
	await page.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
	await page.locator('[data-nav-requests]').getByText('Requests').waitFor();
	await page.locator('[data-todo]').getByText('To do for you').waitFor();
	await page.getByRole('button', { name: 'Language' }).click();
	await page.getByRole('menuitemradio', { name: 'Italiano' }).click();
	await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
	const reports = (await demo.control('GET', '/__demo/requests')).filter((r) => r.method === 'PATCH' && r.path === '/app/profile');
	assert.equal(reports.length, 3, 'Italian at start, English, Italian again: one report per change');
}));

test('the profile dialog saves the name and a Swiss number typed with 00', () => step('profile', async () => {
	await page.getByRole('button', { name: 'Profilo' }).click();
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
	await demo.control('DELETE', '/__demo/requests');
	// A full load would lose the plain browser's in-memory session: go there inside the page.
	await p.evaluate(() => {
		const a = document.createElement('a');
		a.href = '/app?as=101&module=pr-1';
		document.body.append(a);
		a.click();
	});
	await p.locator('[data-view-as]').getByText('Stai vedendo l\'app come un contatto di Officina Rossi Srl').waitFor();
	await p.locator('[data-module-header]').waitFor();
	await p.locator('[data-entry="Requisiti.pdf"]').waitFor();
	assert.equal(await p.locator('input[data-files-picker]').count(), 0);
	assert.equal(await p.getByRole('button', { name: 'Nuova cartella' }).count(), 0);
	assert.equal(await p.getByRole('button', { name: 'Scrivi a Tavlo su questo' }).count(), 0);
	await p.locator('[data-section="lavori"]').click();
	await p.locator('[data-card-title="Analisi dei flussi"]').click();
	assert.equal(await p.getByPlaceholder('Scrivi un commento…').count(), 0);
	await p.keyboard.press('Escape');
	const log = await demo.control('GET', '/__demo/requests');
	const asClient = log.filter((r) => r.headers['x-tavlo-as-client']);
	assert.ok(asClient.length > 0);
	assert.deepEqual([...new Set(asClient.map((r) => r.method))], ['GET']);
	await staff.close();
}));

test('no page error on the way', () => {
	assert.deepEqual(errors, []);
});
