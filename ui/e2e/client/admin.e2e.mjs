// The staff console in the built interface, against the demo server, in Debian's chromium: access,
// the companies overview and its waiting list (park and undo), the company tabs with their keys and
// memory, an open module's own sidebar (its sections in their groups, back to the company, its
// activations), Ctrl+R reloading the data and not the page, a company's settings with a refused save, a
// member's role, a module activation; a company's sidebar (requests, modules active and not, settings'
// marks) and the companies' waiting marks; the staff's views embedded (requests with a thread, a module
// of blocks, messaging, quotes, the archive), writing to the client about an activation, the console's
// palette, the console in English, a new company refused once; a client meets the no-access page.
// Screenshots in e2e/client/out-admin/.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/admin.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { routeApi, closeRoad, openRoad, signInThroughShop, demoToken } from './harness.mjs';
import * as steps from './steps.mjs';
import * as settings from './admin-steps.mjs';
import { pickLanguage } from './menu-steps.mjs';

const OUT = join(import.meta.dirname, 'out-admin');
const shot = (name) => join(OUT, `${name}.png`);
let web, demo, browser, context, page;
const errors = [];
const step = steps.stepper(() => page, (name) => shot(`failed-${name}`));
const log = () => demo.control('GET', '/__demo/requests');
const road = { control: (m, p, b) => demo.control(m, p, b) };
const tab = (id) => page.locator(`[data-console-tabs] [data-tab="${id}"]`);
const selectedTab = () => page.locator('[data-console-tabs] [role=tab][aria-selected=true]').getAttribute('data-tab');

const signIn = (p, email) => signInThroughShop(p, web.origin, email);
const scratch = mkdtempSync(join(tmpdir(), 'tavlo-admin-road-'));
// What the settings steps need of this run: the API as the staff, files into a file input, pictures.
const admin = {
	get page() {
		return page;
	},
	control: (m, p, b) => demo.control(m, p, b),
	team: async (method, p, body) => {
		const token = await demoToken(demo.base, 'staff@tavlo.studio');
		const r = await fetch(demo.base + p, {
			method,
			headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		return r.json();
	},
	pickLocalFiles: (selector, paths) => page.locator(selector).setInputFiles(paths),
	scratch,
	screen: (name) => page.screenshot({ path: shot(`30-${name}`) })
};

function settingsWalk(lang) {
	const w = settings.WALKS[lang];
	test(`${lang}: the page is tagged with the language it shows`, () => step(`lang-${lang}`, () => settings.languageTag(admin, lang)));
	test(`${lang}: the companies search with its keys, beside the palette`, () => step(`search-${lang}`, () => settings.searchKeys(admin, lang, w.search)));
	test(`${lang}: contacts added with the welcome e-mail, a failed one, the weekly e-mail, a member's modules, a removal`, () =>
		step(`contacts-${lang}`, () => settings.contacts(admin, lang, w.contacts)));
	test(`${lang}: the logo uploaded, served back, removed; a colour that needed darkening saved alone`, () =>
		step(`branding-${lang}`, () => settings.branding(admin, lang, w.branding)));
	test(`${lang}: the name saved alone; image handling refused out of range, saved and read back`, () =>
		step(`identity-${lang}`, () => settings.identity(admin, lang, w.identity)));
	test(`${lang}: parking from a request's thread and from the questions block`, () => step(`parking-${lang}`, () => settings.parking(admin, lang, w.parking)));
	test(`${lang}: the calendar's day names an entry's kind and company`, () => step(`calendar-${lang}`, () => settings.calendarDay(admin, lang)));
	test(`${lang}: a file's size in the files block`, () => step(`size-${lang}`, () => settings.fileSize(admin, lang, w.size)));
	test(`${lang}: the gallery's address answers the not-found page with the way back`, () => step(`preview-${lang}`, () => settings.galleryClosed(admin, lang)));
}

before(async () => {
	({ web, demo, browser, context, page } = await openRoad({ out: OUT, context: { viewport: { width: 1360, height: 860 }, locale: 'it-IT' }, timeout: 8000, errors }));
});

after(async () => {
	await closeRoad({ browser, demo, web });
	rmSync(scratch, { recursive: true, force: true });
});

test('staff sign in to the console: figures, the waiting list and one card per company', () => step('overview', async () => {
	await signIn(page, 'staff@tavlo.studio');
	await page.waitForURL(/\/admin$/, { timeout: 15000 });
	await page.locator('[data-overview]').waitFor({ timeout: 15000 });
	const cards = page.locator('[data-company-card]');
	assert.deepEqual(await cards.evaluateAll((els) => els.map((e) => e.dataset.companyCard)), ['101', '102', '103', '104']);
	assert.equal(await page.locator('[data-figure="no-contacts"] p').nth(1).innerText(), '1');
	// Galli's brand trial ends in 5 days and Neri's project in 20: both companies are ending
	assert.equal(await page.locator('[data-figure="ending"] p').nth(1).innerText(), '2');
	const rows = page.locator('[data-waiting-row]');
	await rows.first().waitFor();
	// oldest first: the 26-hour request, then the 5-hour question, then the 2-hour request
	assert.deepEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.waitingRow)), ['thread:th-w1', 'item:it-w1', 'thread:th-w2']);
	await page.screenshot({ path: shot('1-overview') });
}));

test('a waiting request parked leaves the list, and undo puts it back at its place', () => step('park', async () => {
	await page.locator('[data-waiting-row="thread:th-w1"]').getByRole('button', { name: 'Aspettiamo il cliente: Officina Rossi Srl' }).click();
	await page.locator('[data-waiting-row="thread:th-w1"]').waitFor({ state: 'detached' });
	const parked = steps.toast(page, 'Tolta da «In attesa di noi»');
	await parked.waitFor();
	await page.screenshot({ path: shot('2-parked') });
	await parked.getByRole('button', { name: 'Annulla' }).click();
	await page.locator('[data-waiting-row="thread:th-w1"]').waitFor();
	assert.equal(await page.locator('[data-waiting-row]').first().getAttribute('data-waiting-row'), 'thread:th-w1');
	await steps.seen(road, (r) => r.method === 'PUT' && r.path === '/app/admin/waiting/park', 'park');
	const parks = (await log()).filter((r) => r.path === '/app/admin/waiting/park');
	assert.equal(parks.length, 2);
}));

test('the company search finds a contact by part of the e-mail', () => step('search', async () => {
	await page.locator('[data-company-search]').fill('panificioneri.ex');
	await page.locator('[data-company-card]').first().waitFor();
	assert.deepEqual(await page.locator('[data-company-card]').evaluateAll((els) => els.map((e) => e.dataset.companyCard)), ['104']);
	await page.locator('[data-company-search]').fill('');
}));

test('opening companies gives them tabs; Ctrl+number and Ctrl+Tab move between them', () => step('tabs', async () => {
	await page.locator('[data-company-card="101"]').click();
	await tab('101').waitFor();
	// the first activation in catalogue order opens: the site builder, in its own view
	await page.locator('[data-site-builder]').waitFor();
	assert.equal(await page.locator('[data-module-placeholder]').count(), 0);
	await page.locator('[data-console-home]').click();
	await page.locator('[data-company-card="102"]').click();
	await tab('102').waitFor();
	await page.locator('[data-console-home]').click();
	await page.locator('[data-company-card="104"]').click();
	await tab('104').waitFor();
	const cases = [['Control+1', '101'], ['Control+Tab', '102'], ['Control+Shift+Tab', '101'], ['Control+Shift+Tab', '104'], ['Control+9', '104'], ['Control+2', '102']];
	for (const [keys, want] of cases) {
		await page.keyboard.press(keys);
		await page.waitForFunction((id) => document.querySelector('[data-console-tabs] [aria-selected=true]')?.getAttribute('data-tab') === id, want);
	}
	assert.equal(await selectedTab(), '102');
	await page.getByTitle('Chiudi Studio Bianchi', { exact: true }).click();
	// closing the selected middle tab selects the one now at its place
	await page.waitForFunction(() => document.querySelector('[data-console-tabs] [aria-selected=true]')?.getAttribute('data-tab') === '104');
	await page.screenshot({ path: shot('3-tabs') });
}));

test("an open site builder lists the company's sites under its own heading; without the desktop's project folders only the new site", () => step('sites', async () => {
	await page.keyboard.press('Control+1');
	await page.waitForFunction(() => document.querySelector('[data-console-tabs] [aria-selected=true]')?.getAttribute('data-tab') === '101');
	// the company opens where it was left, its site builder: the sidebar is the instance's own
	const nav = page.locator('[data-console-sidebar] [data-instance-nav="sb-1"]');
	await nav.waitFor();
	// in a plain browser the project list cannot be read: the group offers the new site, which is current
	const sites = nav.getByRole('group', { name: 'Siti' });
	await sites.waitFor();
	assert.equal(await sites.locator('[data-site-heading]').innerText(), 'Siti');
	assert.equal(await sites.locator('[data-site-project]').count(), 0);
	assert.equal(await sites.locator('[data-site-new]').innerText(), 'Nuovo sito');
	assert.equal(await sites.locator('[data-site-new]').getAttribute('aria-current'), 'page');
	await page.locator('[data-site-builder] [data-wizard]').waitFor();
	await page.screenshot({ path: shot('3b-sites') });
	// the group belongs to the open instance only: the activations at the bottom close it
	await nav.locator('[data-nav-module-settings="site_builder"]').click();
	await page.locator('[data-company-editor="module:site_builder"]').waitFor();
	await sites.waitFor({ state: 'detached' });
	assert.equal(await page.locator('[data-site-nav]').count(), 0);
}));

test("an open module's sidebar: back to the company, the instance, its sections in their groups with their badges, the activations at the bottom", () => step('instance-nav', async () => {
	await page.locator('[data-console-home]').click();
	await page.locator('[data-nav-company="102"]').click();
	// Studio Bianchi opens where it was left, its connected tools, whose view publishes its tabs
	const nav = page.locator('[data-console-sidebar] [data-instance-nav="mcp-1"]');
	await nav.locator('[data-section-group="admin"]').waitFor();
	assert.equal(await nav.locator('[data-nav-back-company]').innerText(), 'Studio Bianchi');
	assert.equal(await nav.locator('[data-nav-open-instance]').innerText(), 'Strumenti collegati');
	const groups = await nav.locator('[data-section-group]').evaluateAll((els) => els.map((e) => [e.getAttribute('aria-label'), [...e.querySelectorAll('[data-section]')].map((b) => b.textContent.trim())]));
	assert.deepEqual(groups, [['Generale', ['Strumenti', 'Prompt', 'Cronologia']], ['Solo admin', ['Server Solo team', 'Scrivi prompt Solo team']]]);
	// a badge without a label of its own is read as it shows
	assert.deepEqual(await nav.locator('[data-section-badge]:not([aria-hidden])').evaluateAll((els) => els.map((e) => e.textContent)), ['Solo team', 'Solo team']);
	assert.equal(await nav.locator('[data-section="tools"]').getAttribute('aria-current'), 'page');
	assert.equal(await nav.locator('[aria-current="page"]').count(), 1);
	// the company's modules are not listed beside the open instance
	assert.equal(await page.locator('[data-console-sidebar] [data-nav-instance]').count(), 0);
	assert.equal(await nav.locator('[data-nav-module-settings="mcp"]').innerText(), 'Attivazioni');
	await page.screenshot({ path: shot('3c-instance-nav') });
	// a section picked in the sidebar is the view's tab, and the mark follows it
	await nav.locator('[data-section="history"]').click();
	await page.locator('main').getByText('Nessuno strumento è stato ancora avviato.').waitFor();
	await nav.locator('[data-section="history"][aria-current="page"]').waitFor();
	await nav.locator('[data-section="setup"]').click();
	await page.locator('[data-setup]').waitFor();
	// the company's row closes the instance: the company's page of the module, and its modules in the sidebar
	await nav.locator('[data-nav-back-company]').click();
	await page.locator('[data-company-editor="module:mcp"]').waitFor();
	await nav.waitFor({ state: 'detached' });
	await page.locator('[data-nav-instance="mcp-1"]').click();
	await nav.waitFor();
	// the row at the bottom opens the module's activations
	await nav.locator('[data-nav-module-settings="mcp"]').click();
	await page.locator('[data-company-editor="module:mcp"] [data-activation="mcp-1"]').waitFor();
	await nav.waitFor({ state: 'detached' });
	await page.getByTitle('Chiudi Studio Bianchi', { exact: true }).click();
	await tab('102').waitFor({ state: 'detached' });
}));

test('Ctrl+R reloads the data without reloading the page', () => step('refresh', async () => {
	await page.evaluate(() => ((window).__stillHere = true));
	const mark = Date.now();
	await page.keyboard.press('Control+r');
	await steps.seen(road, (r) => r.path === '/app/admin/companies' && r.at >= mark, 'the companies reloaded');
	await steps.seen(road, (r) => r.path === '/app/admin/manifests' && r.at >= mark, 'the manifests reloaded');
	assert.equal(await page.evaluate(() => (window).__stillHere), true, 'the page was reloaded');
}));

test('company settings: the name goes alone; a refused save puts the list back and keeps the typed name', () => step('settings', async () => {
	await page.keyboard.press('Control+1');
	await page.waitForFunction(() => document.querySelector('[data-console-tabs] [aria-selected=true]')?.getAttribute('data-tab') === '101');
	await page.locator('[data-nav-section="identity"]').click();
	const nameField = page.locator('[data-field="name"]');
	const save = page.locator('[data-save-name]');
	const bodies = [];
	const keep = (r) => {
		if (r.method() === 'PATCH' && r.url().endsWith('/app/admin/companies/101')) bodies.push(r.postDataJSON());
	};
	page.on('request', keep);
	assert.equal(await save.isDisabled(), true, 'saving offered before a change');
	await nameField.fill('Officina Rossi SpA');
	await demo.control('POST', '/__demo/faults', { method: 'PATCH', path: '/app/admin/companies/101', status: 500, body: { error: { message: 'Salvataggio non riuscito' } } });
	await save.click();
	await steps.toast(page, 'Salvataggio non riuscito').waitFor();
	await tab('101').getByText('Officina Rossi Srl').waitFor();
	assert.equal(await nameField.inputValue(), 'Officina Rossi SpA');
	await page.screenshot({ path: shot('4-refused-save') });
	await save.click();
	await tab('101').getByText('Officina Rossi SpA').waitFor();
	// the tab shows the change before the request is out: the toast comes after the server's answer
	await steps.toast(page, 'Salvato.').first().waitFor();
	page.off('request', keep);
	// the name alone, never with the colour
	assert.deepEqual(bodies, [{ name: 'Officina Rossi SpA' }, { name: 'Officina Rossi SpA' }]);
	// the image card of the company below the name
	await page.locator('[data-image-settings="ready"]').waitFor();
}));

test("a member's role changes; a module's activation is edited, refused once, saved, and a further one added and removed", () => step('roles', async () => {
	await page.locator('[data-nav-section="contacts"]').click();
	await page.locator('[data-contact="luca@officinarossi.example"] [data-role]').selectOption('owner');
	// addressed by the contact's customer id, as the server finds contacts
	await steps.seen(road, (r) => r.method === 'PUT' && r.path === `/app/admin/companies/101/contacts/${encodeURIComponent('gid://shopify/Customer/9101')}/role`, 'the role change');
	await page.screenshot({ path: shot('5-contacts') });
	await page.locator('[data-nav-module="quotes"]').click();
	const q1 = page.locator('[data-activation="q-1"]');
	const name = q1.locator('[data-field="label"]');
	await name.waitFor();
	assert.equal(await q1.locator('[data-save-activation]').count(), 0, 'nothing to save before a change');
	// a refused save puts the list back and keeps what was typed
	await demo.control('POST', '/__demo/faults', { method: 'PUT', path: '/app/admin/companies/101/modules/q-1', status: 400, body: { error: { message: 'Data non valida' } } });
	await name.fill('Preventivi officina');
	await q1.locator('[data-status-choice="active"]').click();
	await q1.locator('[data-unsaved]').waitFor();
	await q1.locator('[data-save-activation]').click();
	await steps.toast(page, 'Data non valida').waitFor();
	assert.equal(await name.inputValue(), 'Preventivi officina');
	assert.equal(await q1.locator('[data-status-choice="active"]').getAttribute('aria-checked'), 'true');
	const saved = Date.now();
	await q1.locator('[data-save-activation]').click();
	await steps.seen(road, (r) => r.method === 'PUT' && r.path === '/app/admin/companies/101/modules/q-1' && r.at >= saved, 'the activation change');
	await q1.locator('[data-open-activation]').waitFor();
	await page.locator('[data-nav-instance="q-1"]').getByText('Preventivi officina').waitFor();
	await page.screenshot({ path: shot('6-activation') });
	// the refresh rebuilds the content area: once the old editor is gone, the new one shows what the server kept
	const shown = await q1.elementHandle();
	await page.keyboard.press('Control+r');
	await page.waitForFunction((el) => !el.isConnected, shown);
	await page.waitForFunction(() => document.querySelector('[data-activation="q-1"] [data-status-choice="active"]')?.getAttribute('aria-checked') === 'true');
	assert.equal(await name.inputValue(), 'Preventivi officina');

	// a further activation: a draft that cancels without a request, then one saved and removed again
	const before = (await log()).length;
	await page.locator('[data-add-activation]').click();
	const draft = page.locator('[data-activation-draft]');
	assert.equal(await draft.locator('[data-status-choice="active"]').getAttribute('aria-checked'), 'true');
	await draft.locator('[data-cancel-activation]').click();
	await draft.waitFor({ state: 'detached' });
	assert.equal((await log()).slice(before).some((r) => r.path.startsWith('/app/admin/companies/101/modules')), false, 'a cancelled draft sends nothing');
	await page.locator('[data-add-activation]').click();
	await draft.locator('[data-field="label"]').fill('Preventivi negozio');
	await draft.locator('[data-save-activation]').click();
	await steps.seen(road, (r) => r.method === 'POST' && r.path === '/app/admin/companies/101/modules', 'the new activation');
	// the temporary activation gives way to the server's after the reload
	const added = page.locator('[data-nav-instance^="quotes-n"]').filter({ hasText: 'Preventivi negozio' });
	await added.waitFor();
	const id = await added.getAttribute('data-nav-instance');
	await page.screenshot({ path: shot('6b-activation-added') });
	await page.locator(`[data-activation="${id}"] [data-remove-activation]`).click();
	await page.locator('[data-confirm-remove]').click();
	await steps.seen(road, (r) => r.method === 'DELETE' && r.path === `/app/admin/companies/101/modules/${id}`, 'the removal');
	await added.waitFor({ state: 'detached' });
}));

test("notifications: the webhook tested and saved, the team Telegram linked through the bot's chat, the notices sent to one admin", () => step('notifications', async () => {
	await page.locator('[data-nav-section="notifications"]').click();
	const field = page.locator('[data-field="webhook"]');
	await field.waitFor();
	// a refused test shows its message only; the field keeps its text
	await field.fill('http://hooks.example.test/rossi');
	await page.locator('[data-webhook-test]').click();
	await steps.toast(page, 'Il webhook deve essere un indirizzo https').waitFor();
	await field.fill('  https://hooks.example.test/rossi ');
	await page.locator('[data-webhook-test]').click();
	await steps.toast(page, 'Messaggio di prova inviato.').waitFor();
	await page.locator('[data-webhook-save]').click();
	await steps.seen(road, (r) => r.method === 'PATCH' && r.path === '/app/admin/companies/101', 'the webhook save');
	const sent = (await demo.control('GET', '/__demo/notices')).sent;
	assert.deepEqual(sent.map((n) => [n.channel, n.url, n.name]), [['webhook', 'https://hooks.example.test/rossi', 'Officina Rossi SpA']]);
	await page.locator('[data-telegram-lead]').getByText('Questa company ha un webhook: le notifiche vanno lì.', { exact: false }).waitFor();
	assert.equal(await page.locator('[data-webhook-save]').isDisabled(), true);

	// linking: the bot's chat opens; the card waits with the start code until Start is pressed there
	const [chat] = await Promise.all([context.waitForEvent('page'), page.locator('[data-telegram-link]').click()]);
	await page.locator('[data-telegram-waiting]').getByText('@tavlo_team_bot', { exact: false }).waitFor();
	assert.match(await page.locator('[data-telegram-code]').innerText(), /^\/start [0-9a-f]{12}$/);
	await page.bringToFront();
	await page.screenshot({ path: shot('12-telegram-waiting') });
	await chat.waitForLoadState();
	await chat.locator('#start').click();
	await chat.locator('#linked').waitFor();
	await chat.close();
	await steps.toast(page, 'Telegram collegato.').waitFor({ timeout: 10000 });
	await page.locator('[data-telegram-linked]').waitFor();
	// the notices go to one linked admin
	const chose = Date.now();
	await page.locator('[data-telegram-to]').selectOption({ label: 'Sara Conti' });
	await steps.seen(road, (r) => r.method === 'PATCH' && r.path === '/app/admin/companies/101' && r.at >= chose, 'the admin choice');
	await steps.toast(page, 'Salvato.').first().waitFor();
	await page.locator('[data-telegram-test]').click();
	await steps.toast(page, 'Messaggio di prova inviato su Telegram.').waitFor();
	await page.screenshot({ path: shot('13-telegram-linked') });
	const companies = await demo.control('GET', '/__demo/notices');
	assert.deepEqual(companies.sent.map((n) => n.channel), ['webhook', 'telegram']);
	await page.locator('[data-telegram-unlink]').click();
	await page.locator('[data-telegram-link]').waitFor();
	// back where the company's memory is checked later
	await page.locator('[data-nav-module="quotes"]').click();
	await page.locator('[data-company-editor="module:quotes"]').waitFor();
}));

test('the daily recap: the open count, one notice per push, and a tick', () => step('today', async () => {
	await page.locator('[data-console-home]').click();
	await page.locator('[data-nav-today]').click();
	await page.locator('[data-today] [data-recap-item="r-1"]').waitFor();
	await page.locator('[data-nav-today]').getByText('3').waitFor();
	const notified = await page.evaluate(() => localStorage.getItem('tavlo:daily-recap-notified'));
	assert.match(notified ?? '', /^\d+$/, 'the morning push was not taken as notified');
	await page.locator('[data-recap-item="r-1"] input[type=checkbox]').check();
	await steps.seen(road, (r) => r.method === 'POST' && r.path === '/app/admin/today/done', 'the tick');
	await page.locator('[data-nav-today]').getByText('2').waitFor();
	await page.screenshot({ path: shot('8-today') });
	const mark = Date.now();
	await page.keyboard.press('Control+r');
	await steps.seen(road, (r) => r.path === '/app/admin/companies' && r.at >= mark, 'the reload');
	assert.equal(await page.evaluate(() => localStorage.getItem('tavlo:daily-recap-notified')), notified, 'the same push counted again');
}));

test('the team calendar shows the month in Rome time, three entries a day and the count of the rest', () => step('calendar', async () => {
	await page.locator('[data-nav-calendar]').click();
	const today = new Date().toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' });
	const cell = page.locator(`[data-team-calendar] [data-day="${today}"]`);
	await cell.locator('[data-entry]').first().waitFor();
	assert.equal(await cell.locator('[data-entry]').count(), 3);
	assert.equal(await cell.locator('[data-more]').innerText(), 'altri 2');
	assert.equal(await page.locator('[data-team-calendar] [data-day]').count(), 42);
	const ask = (await log()).filter((r) => r.path === '/app/admin/calendar').at(-1);
	const q = new URLSearchParams(ask.query);
	assert.equal(Number(q.get('to')) - Number(q.get('from')) >= 42 * 86400 - 3600, true);
	await page.screenshot({ path: shot('9-calendar') });
	await cell.click();
	await page.getByRole('dialog').getByText('Riunione di team').waitFor();
	// the call held in the application cannot be removed; the team meeting can
	assert.equal(await page.getByRole('dialog').getByRole('button', { name: 'Rimuovi' }).count(), 4);
	await page.screenshot({ path: shot('10-calendar-day') });
	await page.keyboard.press('Escape');
}));

test('the console keeps its tabs and each company its last place when it opens again', () => step('memory', async () => {
	// through the client page, which sends staff back: the console mounts anew and reads its memory
	await page.evaluate(() => ((window).__oldConsole = document.querySelector('[data-admin-console]')));
	await steps.goTo(page, '/app');
	await page.waitForFunction(() => {
		const c = document.querySelector('[data-admin-console]');
		return c && c !== (window).__oldConsole && c.querySelector('[data-console-tabs] [data-tab="104"]');
	}, null, { timeout: 15000 });
	assert.deepEqual(await page.locator('[data-console-tabs] [role=tab]').evaluateAll((els) => els.map((e) => e.dataset.tab)), ['101', '104']);
	await tab('101').click();
	await page.locator('[data-company-editor="module:quotes"]').waitFor();
	const viewAs = (await log()).filter((r) => r.path.startsWith('/app/admin/') && r.headers['x-tavlo-as-client']);
	assert.deepEqual(viewAs, [], 'the console sent the view-as header');
}));

const sidebar = () => page.locator('[data-console-sidebar]');
const title = () => page.locator('[data-section-title]').innerText();

test("a company's sidebar: its requests with the unread count, its modules active and not, one entry per module with its activations, the settings' marks", () => step('company-nav', async () => {
	await tab('104').click();
	// Panificio Neri opens at its first activation in catalogue order, a project: back to the company
	await sidebar().locator('[data-instance-nav="pr-4"] [data-nav-back-company]').click();
	const nav = sidebar().locator('[data-console-nav="company"]');
	await nav.waitFor();
	const requests = nav.locator('[data-nav-section="messages"] [data-nav-badge]');
	await requests.waitFor();
	assert.equal(await requests.innerText(), '2');
	assert.equal(await nav.locator('[data-nav-section="messages"] [data-badge-label]').textContent(), '2 richieste da leggere');
	const group = (key) => nav.locator(`[data-module-group="${key}"]`);
	assert.equal(await group('active').getAttribute('aria-label'), 'Moduli attivi');
	assert.equal(await group('inactive').getAttribute('aria-label'), 'Altri moduli');
	// two activations of one module: one entry counting both, and one row for each
	const project = group('active').locator('[data-nav-module="progetto"]');
	assert.equal(await project.locator('[data-nav-count]').innerText(), '2');
	assert.deepEqual(await group('active').locator('[data-nav-instance]').evaluateAll((els) => els.map((e) => [e.dataset.navInstance, e.textContent.trim()])), [['pr-4', 'Sito vetrina'], ['pr-5', 'Negozio online']]);
	// the one activation of a module that is off: muted, among the other modules, its menu on hover
	const content = group('inactive').locator('[data-nav-module-entry="contenuti"]');
	assert.equal(await content.locator('[data-nav-instance="co-4"]').getAttribute('data-muted'), '');
	// a module without activations opens its activations page
	assert.equal(await group('inactive').locator('[data-nav-module="fatture"] [data-nav-count]').count(), 0);
	assert.equal(await nav.locator('[data-nav-section="contacts"] [data-nav-count]').innerText(), '1');
	assert.equal(await nav.locator('[data-nav-section="notifications"] [data-webhook-missing]').getAttribute('aria-label'), 'Nessun webhook');
	await content.hover();
	const menu = content.locator('[data-nav-entry-menu]');
	await page.waitForFunction((el) => getComputedStyle(el).opacity === '1', await menu.elementHandle());
	assert.deepEqual(await menu.getByRole('button').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label'))), ["Apri l'attivazione", 'Attivazioni']);
	await page.screenshot({ path: shot('14-company-sidebar') });
	await menu.getByRole('button', { name: 'Attivazioni' }).click();
	await page.locator('[data-company-editor="module:contenuti"] [data-activation="co-4"]').waitFor();
	assert.equal(await title(), 'Contenuti');
	await project.click();
	await page.locator('[data-company-editor="module:progetto"] [data-activation="pr-5"]').waitFor();
	await group('active').locator('[data-nav-instance="pr-5"]').click();
	await sidebar().locator('[data-instance-nav="pr-5"]').waitFor();
}));

test('without a company the sidebar marks a request waiting on us for days with a clock and unread requests with a dot; a tab shows the dot while not selected', () => step('companies-nav', async () => {
	await page.locator('[data-console-home]').click();
	const row = (id) => sidebar().locator(`[data-nav-company="${id}"]`);
	await row('104').locator('[data-nav-waiting]').waitFor();
	assert.match(await row('104').locator('[data-nav-waiting]').getAttribute('aria-label'), /^Una richiesta aspetta la nostra risposta da \d+ ore lavorative$/);
	assert.equal(await row('104').locator('[data-nav-unread]').count(), 0, 'the clock takes the place of the dot');
	assert.equal(await row('102').locator('[data-nav-unread]').getAttribute('aria-label'), '1 richiesta da leggere');
	assert.equal(await row('101').locator('[data-nav-unread], [data-nav-waiting]').count(), 0);
	assert.equal(await tab('104').locator('[data-tab-unread]').getAttribute('aria-label'), '2 richieste da leggere');
	await page.screenshot({ path: shot('15-companies-sidebar') });
}));

test("a request on the waiting list opens in the company's requests with its thread; the thread read, the counts go down", () => step('requests', async () => {
	await page.locator('[data-waiting-row="thread:th-w2"] button').first().click();
	const thread = page.locator('[data-requests] [data-thread-view]');
	await thread.getByText('Da lunedì apriamo alle 6:30', { exact: false }).waitFor();
	assert.equal(await title(), 'Richieste');
	assert.equal(await page.locator('[data-section-lead]').innerText(), 'Le richieste dei clienti e le vostre risposte.');
	assert.equal(await sidebar().locator('[data-nav-section="messages"]').getAttribute('aria-current'), 'page');
	await sidebar().locator('[data-nav-section="messages"] [data-nav-badge]').getByText('1').waitFor();
	assert.equal(await tab('104').locator('[data-tab-unread]').count(), 0, 'the selected tab has no dot');
	await page.screenshot({ path: shot('16-requests') });
	// a thread about an activation opens it
	await page.locator('[data-thread="Foto per il sito"]').click();
	await thread.getByText('Vi mando le foto del negozio', { exact: false }).waitFor();
}));

test("a module of blocks in its staff form: its blocks as the sidebar's sections with their visibility, the current one as title and lead", () => step('blocks', async () => {
	await tab('104').click();
	await sidebar().locator('[data-nav-instance="pr-4"]').click();
	const nav = sidebar().locator('[data-instance-nav="pr-4"]');
	await nav.locator('[data-section="documenti"]').waitFor();
	assert.deepEqual(await nav.locator('[data-section]').evaluateAll((els) => els.map((e) => e.dataset.section)), ['documenti', 'lavori', 'scadenze', 'questionario']);
	assert.equal(await title(), 'Documenti');
	assert.equal(await page.locator('[data-section-lead]').innerText(), 'I file del progetto, condivisi con il team.');
	assert.equal((await page.locator('[data-trail]').textContent()).replace(/\s+/g, ' ').trim(), 'Tutte le company › Panificio Neri › Sito vetrina');
	await nav.locator('[data-section="lavori"]').click();
	await page.locator('[data-block="lavori"]').getByText('Foto del negozio').waitFor();
	assert.equal(await title(), 'Lavori');
	// the staff see who sees each block
	await page.locator('[data-block="lavori"]').getByText('Il cliente scrive').waitFor();
	await page.screenshot({ path: shot('17-blocks') });
}));

test('writing to the client about the open activation: the dialog carries it, and the new thread opens from the notice', () => step('write-about', async () => {
	await page.locator('[data-write-about]').click();
	const dialog = page.getByRole('dialog');
	await dialog.locator('[data-new-request]').waitFor();
	assert.equal(await dialog.locator('select[name="about"]').inputValue(), 'pr-4');
	// the company's active and trial activations only
	assert.deepEqual(await dialog.locator('select[name="about"] option').evaluateAll((els) => els.map((e) => e.value)), ['none', 'pr-4', 'pr-5']);
	await dialog.locator('input[name="subject"]').fill('Testi della home');
	await dialog.locator('textarea[name="body"]').fill('Vi mandiamo la bozza dei testi: ditemi se va bene.');
	const send = dialog.getByRole('button', { name: 'Invia' });
	await page.waitForFunction((b) => !b.disabled && getComputedStyle(b).opacity === '1', await send.elementHandle());
	await page.screenshot({ path: shot('18-write-about') });
	await send.click();
	const sent = steps.toast(page, 'Richiesta inviata.');
	await sent.waitFor();
	await sent.getByRole('button', { name: 'Mostra' }).click();
	await page.locator('[data-requests] [data-thread-view]').getByText('Vi mandiamo la bozza dei testi', { exact: false }).waitFor();
	assert.equal(await title(), 'Richieste');
	const made = (await log()).find((r) => r.method === 'POST' && r.path === '/app/messages/104');
	assert.ok(made, 'the request was not sent');
}));

test("the staff's messaging view: the staff's tabs beside the client's in the sidebar", () => step('messaging', async () => {
	await tab('101').click();
	await page.locator('[data-nav-instance="wa-1"]').click();
	const nav = sidebar().locator('[data-instance-nav="wa-1"]');
	await nav.locator('[data-section-group="admin"]').waitFor();
	await page.locator('[data-wa-staff]').first().waitFor();
	assert.equal(await title(), await nav.locator('[data-section][aria-current="page"]').innerText());
	await page.screenshot({ path: shot('19-messaging') });
}));

test("the staff's quotes view", () => step('quotes', async () => {
	await sidebar().locator('[data-nav-back-company]').click();
	await page.locator('[data-nav-instance="q-1"]').click();
	await page.locator('[data-quotes-table], [data-quotes-list]').first().waitFor();
	await sidebar().locator('[data-instance-nav="q-1"] [data-section]').first().waitFor();
	await page.screenshot({ path: shot('20-quotes') });
}));

test("the staff's side of a credentials block, in a module of blocks", () => step('credentials', async () => {
	await sidebar().locator('[data-nav-back-company]').click();
	await page.locator('[data-nav-instance="mn-1"]').click();
	await sidebar().locator('[data-instance-nav="mn-1"] [data-section="accessi"]').click();
	await page.locator('[data-block="accessi"] [data-credentials]').waitFor();
	assert.equal(await title(), 'Accessi');
	await page.screenshot({ path: shot('20b-credentials') });
}));

test("the staff's archive screen", () => step('archivio', async () => {
	await page.locator('[data-console-home]').click();
	await page.locator('[data-nav-company="102"]').click();
	await sidebar().locator('[data-nav-back-company]').click().catch(() => {});
	await sidebar().locator('[data-nav-instance="ar-1"]').click();
	const screen = page.locator('[data-archivio-screen][data-role="admin"]');
	await screen.waitFor();
	await page.screenshot({ path: shot('21-archivio') });
}));

test('the palette finds a company, a module of any company and a block, and opens the module at the block', () => step('palette', async () => {
	await page.locator('[data-console-home]').click();
	const palette = page.locator('[data-command-palette]');
	const search = palette.locator('input');
	// on the overview the first Ctrl+K is the companies search's, the second the palette's
	await page.keyboard.press('Control+k');
	await page.waitForFunction(() => document.activeElement?.hasAttribute('data-company-search'));
	await page.keyboard.press('Control+k');
	await palette.waitFor();
	assert.equal(await palette.locator('[data-palette-item^="block:"]').count(), 0, 'block items are listed before typing');
	await search.fill('Panificio');
	await palette.locator('[data-palette-item="company:104"]').waitFor();
	await search.fill('Negozio online');
	await palette.locator('[data-palette-item="module:104:pr-5"]').waitFor();
	await search.fill('Sito vetrina Lavori');
	await palette.locator('[data-palette-item="block:104:pr-4:lavori"]').waitFor();
	await page.screenshot({ path: shot('22-palette') });
	await palette.locator('[data-palette-item="block:104:pr-4:lavori"]').click();
	await palette.waitFor({ state: 'detached' });
	await sidebar().locator('[data-instance-nav="pr-4"] [data-section="lavori"][aria-current="page"]').waitFor();
	assert.equal(await selectedTab(), '104');
	// with an instance open, its sections and the company's own come first
	await page.keyboard.press('Control+k');
	await palette.waitFor();
	const first = await palette.locator('[data-palette-item]').evaluateAll((els) => els.slice(0, 5).map((e) => e.dataset.paletteItem));
	assert.deepEqual(first, ['tab:documenti', 'tab:lavori', 'tab:scadenze', 'tab:questionario', 'section:messages']);
	await page.keyboard.press('Escape');
	await palette.waitFor({ state: 'detached' });
}));

test('the console in English: the company sidebar, a module of blocks and the palette', () => step('english', async () => {
	await pickLanguage(page, 'English');
	await page.locator('[data-section-title]').getByText('Work').waitFor();
	assert.equal(await page.locator('[data-write-about]').innerText(), 'Write to the client about this');
	await page.screenshot({ path: shot('23-blocks-en') });
	await sidebar().locator('[data-nav-back-company]').click();
	await sidebar().locator('[data-module-group="active"]').getByText('Active modules').waitFor();
	await page.screenshot({ path: shot('24-company-sidebar-en') });
	await page.keyboard.press('Control+k');
	await page.locator('[data-command-palette] input').fill('Write');
	await page.locator('[data-command-palette] [data-palette-item="action:messages"]').getByText('Write to the client').waitFor();
	await page.screenshot({ path: shot('25-palette-en') });
	await page.keyboard.press('Escape');
	await pickLanguage(page, 'Italiano');
	await page.locator('[data-module-group="active"]').getByText('Moduli attivi').waitFor();
}));

settingsWalk('it');
test('the console switched to English', () => step('to-english', async () => {
	await pickLanguage(page, 'English');
	await page.locator('[data-console-sidebar]').getByText('All companies').first().waitFor();
}));
settingsWalk('en');
test('the console back in Italian', () => step('to-italian', async () => {
	await pickLanguage(page, 'Italiano');
	await page.locator('[data-console-sidebar]').getByText('Tutte le company').first().waitFor();
}));

test('the sidebar folds away and back; a new company from the sidebar, refused once, keeps its name in the reopened dialog, then is made and selected', () => step('new-company', async () => {
	await page.locator('[data-console-home]').click();
	await page.locator('[data-sidebar-toggle]').click();
	await sidebar().waitFor({ state: 'detached' });
	assert.equal(await page.locator('[data-sidebar-toggle]').getAttribute('aria-expanded'), 'false');
	await page.locator('[data-sidebar-toggle]').click();
	await sidebar().locator('[data-nav-new-company]').click();
	const field = page.locator('[data-field="new-company"]');
	await field.fill('Cantina Verdi');
	await demo.control('POST', '/__demo/faults', { method: 'POST', path: '/app/admin/companies', status: 500, times: 1, body: { error: { message: 'Creazione non riuscita' } } });
	await page.getByRole('dialog').getByRole('button', { name: 'Crea' }).click();
	await steps.toast(page, 'Creazione non riuscita').waitFor();
	await field.waitFor();
	assert.equal(await field.inputValue(), 'Cantina Verdi');
	assert.equal(await sidebar().locator('[data-nav-company^="tmp-"]').count(), 0, 'the temporary company stayed in the list');
	await page.getByRole('dialog').getByRole('button', { name: 'Crea' }).click();
	await steps.toast(page, 'Salvato.').first().waitFor();
	const made = page.locator('[data-console-tabs] [role=tab][aria-selected=true]');
	await made.getByText('Cantina Verdi').waitFor();
	assert.match(await made.getAttribute('data-tab'), /^\d+$/);
	// a company without activations opens at its identity
	assert.equal(await title(), 'Identità');
}));

test('a client: the command palette finds a block, and the console shows the no-access page', () => step('client', async () => {
	const c = await browser.newContext({ viewport: { width: 1100, height: 700 }, locale: 'it-IT' });
	await routeApi(c, demo.base);
	const p = await c.newPage();
	p.on('pageerror', (e) => errors.push(e.message));
	await signIn(p, 'demo@tavlo.studio');
	await p.waitForURL(/\/app/, { timeout: 15000 });
	// the command palette finds a block of a module that is not open, and opens the module at it
	await p.locator('[data-module-nav]').waitFor();
	await p.keyboard.press('Control+k');
	await p.locator('[data-command-palette]').waitFor();
	assert.equal(await p.locator('[data-palette-item^="block:"]').count(), 0, 'block items are listed before typing');
	await p.keyboard.type('Lavori');
	await p.locator('[data-palette-item="block:pr-1:lavori"]').waitFor();
	await p.screenshot({ path: shot('7-palette') });
	await p.keyboard.press('Enter');
	await p.locator('[data-command-palette]').waitFor({ state: 'detached' });
	await p.locator('[data-section="lavori"][aria-current="page"]').waitFor();
	// Ctrl+K twice opens and closes; reopened, the search is empty
	await p.keyboard.press('Control+k');
	await p.locator('[data-command-palette]').waitFor();
	await p.keyboard.press('Control+k');
	await p.locator('[data-command-palette]').waitFor({ state: 'detached' });
	await p.keyboard.press('Control+k');
	assert.equal(await p.locator('[data-command-palette] input').inputValue(), '');
	await p.keyboard.press('Escape');
	await steps.goTo(p, '/admin');
	await p.locator('[data-no-access]').getByText('Questa sezione è solo per il team Tavlo.').waitFor();
	await p.screenshot({ path: shot('11-no-access') });
	await c.close();
	assert.deepEqual(errors, []);
}));
