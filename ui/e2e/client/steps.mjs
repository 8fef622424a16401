// The steps of the client's main road, walked by both end-to-end runs: the built interface in a plain
// Debian chromium (ui/e2e/client/client.e2e.mjs) and the real application under Xvfb
// (tests/e2e/client_road.test.mjs). Each run brings its own playwright-core and passes its page in;
// this module imports nothing but node's own modules, so that it resolves from either side.
//
// A step takes a `road`, what differs between the two runs:
//   page                  the signed-in page (a playwright-core Page)
//   control(m, path, b)   a call to the demo server's control routes, answering the parsed JSON
//   teamRequest(m, path, body)   a request to the API as a staff member: {status, text}
//   pickLocalFiles(selector, paths)   files of this machine into a file input, as its dialog gives them
//   shot(name)            the path of the road's screenshot called `name`
//   scratch               a folder of the run's own for the files it writes
//   desktop               true in the application, whose shell shows texts a plain browser does not
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openUserMenu, pickLanguage } from './menu-steps.mjs';

const MiB50 = 52_428_800;
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const toast = (page, text) => page.locator('[data-sonner-toast]', { hasText: text }).first();

// A toast at rest: mounted, and the transitions of its entrance over, so that where it is drawn is
// where it stays.
export async function toastAtRest(shown) {
	await shown.evaluate((el) => new Promise((resolve) => {
		const look = () => (el.dataset.mounted === 'true' ? resolve() : requestAnimationFrame(look));
		look();
	}));
	await shown.evaluate((el) => Promise.allSettled(el.getAnimations({ subtree: true }).map((a) => a.finished)));
}

// Every timer the page set so far with a delay up to `ms` has run: the page's own timer of `ms`, set after
// them, runs after them however busy the machine is. For the check that a debounced request was not sent.
export const afterPageTimers = (page, ms) => page.evaluate((ms) => new Promise((resolve) => setTimeout(resolve, ms)), ms);

// A runner of named steps that keeps a screenshot of what a failed step looked like.
export function stepper(getPage, failedShot) {
	return async (name, fn) => {
		try {
			await fn();
		} catch (e) {
			await getPage()?.screenshot({ path: failedShot(name) }).catch(() => {});
			throw e;
		}
	};
}

// Waits until the demo server logged a request that `pred` accepts.
export async function seen(road, pred, what = String(pred)) {
	for (let i = 0; i < 200; i++) {
		if ((await road.control('GET', '/__demo/requests')).some(pred)) return;
		await sleep(50);
	}
	const log = (await road.control('GET', '/__demo/requests')).map((r) => `${r.method} ${r.path}${r.query}`);
	assert.fail(`the demo server saw no request ${what}; it saw:\n${log.slice(-12).join('\n')}`);
}

// A move inside the page, as a click on a link does it: a full load would lose a plain browser's
// in-memory session.
export const goTo = (page, href) =>
	page.evaluate((href) => {
		const a = document.createElement('a');
		a.href = href;
		document.body.append(a);
		a.click();
		a.remove();
	}, href);

// The home page in Italian: the companies in account order in their tabs, the to-do list, and a
// company switch that changes the greeting and the modules.
export async function companies({ page, shot }) {
	await page.getByRole('heading', { name: /Giulia!/ }).waitFor();
	const tabs = page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab');
	assert.deepEqual(await tabs.evaluateAll((els) => els.map((e) => e.dataset.company)), ['Officina Rossi Srl', 'Studio Bianchi']);
	await page.locator('[data-todo]').getByText('Quanti mezzi avete?').waitFor();
	await page.screenshot({ path: shot('home') });

	await tabs.nth(1).click();
	await page.getByText('Cosa facciamo oggi per Studio Bianchi?').waitFor();
	await page.locator('[data-module-nav]').getByText('Analisi processi').waitFor();
	assert.equal(await page.locator('[data-module-nav]').getByText('Not for this interface').count(), 0);
	await tabs.nth(0).click();
	await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
}

// A module opens with its blocks as sections; the form's badge counts the missing answers.
export async function moduleSections({ page }) {
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	await page.locator('[data-module-header]').getByRole('heading', { name: 'Documenti' }).waitFor();
	const sections = page.locator('[data-module-nav] [data-section]');
	assert.deepEqual(await sections.evaluateAll((els) => els.map((e) => e.dataset.section)), ['documenti', 'lavori', 'scadenze', 'questionario']);
	await page.locator('[data-section="questionario"] [data-section-badge]').getByText('2').waitFor();
	// Files whose folder is gone are listed at the top level; team-only files are not sent to a client.
	await page.locator('[data-entry="Vecchio preventivo.pdf"]').waitFor();
	assert.equal(await page.locator('[data-entry="Bozza interna.pdf"]').count(), 0);
}

// Files: the 50 MiB limit at the byte, an upload of `name`, its move into a folder and a new version.
// Answers the file's row and the new version's bytes, for the road's own download.
export async function files(road, name) {
	const { page, control } = road;
	const exact = path.join(road.scratch, 'esatto.bin');
	const over = path.join(road.scratch, 'troppo.bin');
	// Printable bytes: a driver attached to a browser sees the upload's body as text, and a body of
	// zero bytes, escaped six times over, is more than its connection to the browser carries.
	fs.writeFileSync(exact, Buffer.alloc(MiB50, 'a'));
	fs.writeFileSync(over, Buffer.alloc(MiB50 + 1, 'a'));
	const picker = page.locator('input[data-files-picker]');
	await road.pickLocalFiles('input[data-files-picker]', [over]);
	await toast(page, '«troppo.bin» supera i 50 MB.').waitFor();
	await road.pickLocalFiles('input[data-files-picker]', [exact]);
	await toast(page, 'File caricato.').waitFor({ timeout: 150000 });
	await page.locator('[data-entry="esatto.bin"]').waitFor();
	const uploads = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'PUT' && r.path === '/app/blocks/101/pr-1/documenti/files');
	assert.deepEqual(uploads.map((r) => [r.query, r.headers['content-length']]), [['?name=esatto.bin', String(MiB50)]]);

	const second = Buffer.from('%PDF-1.4 due, più lunga');
	await picker.setInputFiles([{ name, mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 uno') }]);
	const entry = `[data-entry="${name}"]`;
	await page.locator(entry).waitFor();
	await seen(road, (r) => r.method === 'PUT' && r.query.includes('preventivo'));
	// An upload still under way is not draggable yet.
	await page.locator(`${entry}[draggable=true]`).waitFor();
	await page.locator(entry).dragTo(page.locator('[data-entry="Contratti"]'));
	await toast(page, 'Spostato.').waitFor();
	await page.locator('[data-entry="Contratti"] button').first().click();
	const row = page.locator(entry);
	await row.waitFor();

	await row.getByRole('button', { name: 'Azioni' }).click();
	await page.getByRole('menuitem', { name: 'Nuova versione' }).click();
	await page.locator('input[data-version-picker]').setInputFiles([{ name, mimeType: 'application/pdf', buffer: second }]);
	await page.getByRole('button', { name: 'Carica la versione' }).click();
	await toast(page, 'Nuova versione caricata.').waitFor();
	const version = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'PUT' && /\/items\/[^/]+\/file$/.test(r.path)).at(-1);
	assert.equal(version?.headers['content-length'], String(second.length));
	await row.getByText(/v2 · aggiornato/).waitFor();
	await page.screenshot({ path: road.shot('files') });
	return { row, second };
}

// Kanban: a card dragged to another column is saved; a 409 shows the conflict and the card goes back.
export async function kanban(road) {
	const { page, control } = road;
	await page.locator('[data-section="lavori"]').click();
	const card = page.locator('[data-card-title="Elenco dei mezzi in officina"]');
	await card.waitFor();
	// A card of a column that no longer exists sits in the first column.
	await page.locator('[data-column="todo"] [data-card-title="Scheda ordine"]').waitFor();

	const drag = async (to) => {
		const from = await card.boundingBox();
		const target = await page.locator(`[data-column="${to}"] [data-column-list]`).boundingBox();
		await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
		await page.mouse.down();
		for (let i = 1; i <= 8; i++) {
			await page.mouse.move(from.x + ((target.x + 40 - from.x) * i) / 8, from.y + ((target.y + target.height - 10 - from.y) * i) / 8);
		}
		await page.mouse.up();
	};
	await drag('doing');
	await page.locator('[data-column="doing"] [data-card-title="Elenco dei mezzi in officina"]').waitFor();
	const id = await card.evaluate((el) => el.closest('[data-card]').dataset.card);
	const itemPath = `/app/blocks/101/pr-1/lavori/items/${id}`;
	await seen(road, (r) => r.method === 'PATCH' && r.path === itemPath);
	await page.screenshot({ path: road.shot('kanban') });

	await control('POST', '/__demo/faults', { method: 'PATCH', path: itemPath, status: 409, body: { error: { message: 'conflict' } } });
	await drag('done');
	await toast(page, 'Nel frattempo qualcun altro ha modificato questa scheda').waitFor();
	await page.locator('[data-column="doing"] [data-card-title="Elenco dei mezzi in officina"]').waitFor();
}

// A comment on a kanban card, counted on the card once the dialog closes.
export async function cardComment({ page }) {
	await page.locator('[data-section="lavori"]').click();
	await page.locator('[data-card-title="Accessi al vecchio gestionale"]').click();
	await page.getByText('Ci mandate le credenziali?').waitFor();
	await page.getByPlaceholder('Scrivi un commento…').fill('Ve le mandiamo domani.');
	await page.getByRole('button', { name: 'Commenta' }).click();
	await page.getByText('Ve le mandiamo domani.').waitFor();
	await page.keyboard.press('Escape');
	await page.locator('[data-card-title="Accessi al vecchio gestionale"]').getByText('2').waitFor();
}

// Form: the answers are saved; a conflict keeps the typed text.
export async function form({ page, control }) {
	await page.locator('[data-section="questionario"]').click();
	const boxes = page.locator('[data-form] textarea');
	await boxes.nth(1).fill('Cinque persone');
	await page.getByRole('button', { name: 'Salva le risposte' }).click();
	await toast(page, 'Risposte salvate.').waitFor();
	await page.locator('[data-section="questionario"] [data-section-badge]').getByText('1').waitFor();
	const patch = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'PATCH').at(-1);
	assert.match(patch.path, /^\/app\/blocks\/101\/pr-1\/questionario\//);

	// Someone else changed the answers meanwhile: the typed text stays, marked as not saved.
	await control('POST', '/__demo/faults', { method: 'PATCH', path: patch.path, status: 409, body: { error: { message: 'conflict' } } });
	await boxes.nth(2).fill('Entro marzo');
	await boxes.nth(2).press('Control+Enter');
	await toast(page, 'Nel frattempo qualcun altro ha cambiato le risposte').waitFor();
	assert.equal(await boxes.nth(2).inputValue(), 'Entro marzo');
	await page.getByText('Modifiche non salvate').first().waitFor();
}

// Seen marks: a block the team changed since the last visit shows as new until it is opened.
export async function seenMarks({ page, teamRequest }) {
	// Times are whole seconds, and the seen mark is the newest item the block held when it was last shown:
	// the team's change must come in a later second than every item there now, or it would not be newer.
	const held = await teamRequest('GET', '/app/blocks/101/pr-1/scadenze');
	assert.equal(held.status, 200, held.text);
	const newest = Math.max(0, ...JSON.parse(held.text).items.flatMap((i) => [Number(i.createdAt) || 0, Number(i.updatedAt) || 0]));
	await page.waitForFunction((t) => Math.floor(Date.now() / 1000) > t, newest, { timeout: 5000 });
	const r = await teamRequest('POST', '/app/blocks/101/pr-1/scadenze/items', {
		data: { date: new Date(Date.now() + 9 * 86400000).toISOString().slice(0, 10), title: 'Collaudo', description: '' }
	});
	assert.equal(r.status, 201, r.text);
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	const dot = page.locator('[data-section="scadenze"] [aria-label="Novità dall\'ultima visita"]');
	await dot.waitFor();
	assert.equal(await page.locator('[data-section="lavori"] [aria-label="Novità dall\'ultima visita"]').count(), 0);
	await page.locator('[data-section="scadenze"]').click();
	await page.locator('[data-timeline]').getByText('Collaudo').waitFor();
	await page.locator('[data-section="documenti"]').click();
	assert.equal(await dot.count(), 0);
}

// Requests: a new request with two attachments, answered by the team.
export async function request({ page, control, shot }) {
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

	const log = await control('GET', '/__demo/requests');
	const writes = log.filter((r) => r.path.startsWith('/app/messages/101') && r.method !== 'GET').map((r) => `${r.method} ${r.path}${r.query}`);
	assert.deepEqual(writes.slice(-3), ['PUT /app/messages/101/files?name=scaffali.txt', 'PUT /app/messages/101/files?name=pianta.txt', 'POST /app/messages/101']);
	// The attachments' bytes reached the server whole.
	const puts = log.filter((r) => r.method === 'PUT' && r.path === '/app/messages/101/files').slice(-2);
	assert.deepEqual(puts.map((r) => r.headers['content-length']), ['3', '3']);
	const threadId = await page.evaluate(() => document.querySelector('[data-thread-view] textarea')?.id.replace('reply-', ''));
	assert.ok(threadId);
	await control('POST', '/__demo/answer', { company: '101', thread: threadId, body: 'Ricevute, grazie!' });
	await page.evaluate(() => window.dispatchEvent(new Event('focus')));
	await view.getByText('Ricevute, grazie!').waitFor();
	await page.screenshot({ path: shot('request') });
}

// Switching the language changes the texts at once: the home page's, the shell's own (none of the
// Italian ones is left on the screen) and a module's blocks'; then back to Italian.
export async function language({ page, desktop }) {
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await pickLanguage(page, 'English');
	await page.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
	await page.locator('[data-nav-requests]').getByText('Requests').waitFor();
	await page.locator('[data-todo]').getByText('To do for you').waitFor();
	await openUserMenu(page);
	const body = await page.locator('body').innerText();
	await page.keyboard.press('Escape');
	// The notifications setting is the desktop's only.
	for (const text of ['Profile', ...(desktop ? ['Notifications on this computer'] : []), 'Sign out']) assert.ok(body.includes(text), text);
	for (const text of ['Cosa facciamo oggi', 'Richieste', 'Profilo', 'Notifiche sul computer', 'Esci', 'Da fare']) assert.ok(!body.includes(text), text);
	// A module's blocks too (their titles are the server's data and stay as written).
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	await page.getByRole('button', { name: 'Write to Tavlo about this' }).waitFor();
	await page.getByRole('button', { name: 'New folder' }).waitFor();
	const blocks = await page.locator('body').innerText();
	assert.ok(blocks.includes('Drop files here, or'), blocks);
	for (const text of ['Scrivi a Tavlo su questo', 'Nuova cartella', 'Trascina qui i file', 'Scarica']) assert.ok(!blocks.includes(text), text);
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	await pickLanguage(page, 'Italiano');
	await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
}

// A staff member signed in on the administration: the client page sends them back there.
export async function staffRedirect({ page, origin }) {
	await Promise.all([page.waitForURL(`${origin}/app`), goTo(page, '/app')]);
	await page.waitForURL(`${origin}/admin`);
}

// View-as: the banner, the client's page to look at only, and nothing sent but GET.
export async function viewAs({ page, control, origin }) {
	await control('DELETE', '/__demo/requests');
	await goTo(page, '/app?as=101&module=pr-1');
	await page.locator('[data-view-as]').getByText("Stai vedendo l'app come un contatto di Officina Rossi Srl").waitFor({ timeout: 15000 });
	await page.locator('[data-module-header]').waitFor();
	await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
	assert.equal(await page.locator('input[data-files-picker]').count(), 0);
	assert.equal(await page.getByRole('button', { name: 'Nuova cartella' }).count(), 0);
	assert.equal(await page.getByRole('button', { name: 'Scrivi a Tavlo su questo' }).count(), 0);
	await page.locator('[data-section="lavori"]').click();
	await page.locator('[data-card-title="Analisi dei flussi"]').click();
	assert.equal(await page.getByPlaceholder('Scrivi un commento…').count(), 0);
	await page.keyboard.press('Escape');
	const asClient = (await control('GET', '/__demo/requests')).filter((r) => r.headers['x-tavlo-as-client']);
	assert.ok(asClient.length > 0);
	assert.deepEqual([...new Set(asClient.map((r) => r.method))], ['GET']);
	assert.equal(page.url(), `${origin}/app?as=101&module=pr-1`);
}

// A date chosen in an open calendar of the date field: its year and month from the lists, then the day.
export async function pickDate(page, iso) {
	const [year, month] = iso.split('-').map(Number);
	const calendar = page.locator('[data-calendar-root]');
	await calendar.locator('select').nth(1).selectOption(String(year));
	await calendar.locator('select').nth(0).selectOption(String(month));
	await calendar.locator(`[data-calendar-day][data-value="${iso}"]:not([data-outside-month])`).click();
	await calendar.waitFor({ state: 'detached' });
}
