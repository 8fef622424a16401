// The keyboard roads: the main jobs done with the keyboard alone, in Debian's chromium on an X screen of
// this run's own, against the demo server. A request sent with an attachment, a catalogue product added
// to a quote, a kanban card moved on the board, a company tab opened and closed in the console, a day
// picked in the team calendar with an event added to it. Each control is reached by Tab from where the
// focus was (a step fails when Tab never reaches it); whole-screen pictures of the focus at each step
// go to e2e/client/out-keyboard/. What a job did is read back from the demo server. Each job starts from
// a known place (its account's home, no dialog open, the focus on the skip link), so that one that fails
// leaves the next ones their own start.
//
//   cd ui && node e2e/client/build.mjs /tmp/a && TAVLO_UI_OUT=/tmp/a node --test e2e/client/keyboard.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { serveBuild, startDemo, routeApi, signInThroughShop, openScreen, demoToken } from './harness.mjs';
import { seen, stepper } from './steps.mjs';

const OUT = join(import.meta.dirname, 'out-keyboard');
let web, demo, screen, browser, page;
// the signed-in pages of the client and of the staff member, made when a job first needs them
const pages = {};
const errors = [];
const step = stepper(() => page, (name) => join(OUT, `failed-${name}.png`));
const road = { control: (m, p, b) => demo.control(m, p, b) };
const log = () => demo.control('GET', '/__demo/requests');
let shots = 0;
const shot = (name) => screen.shot(join(OUT, `${String(++shots).padStart(2, '0')}-${name}.png`));

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	web = await serveBuild();
	demo = await startDemo();
	screen = await openScreen({ width: 1360, height: 860 });
	browser = await screen.launch();
});

after(async () => {
	for (const p of Object.values(pages)) await p?.context().close().catch(() => {});
	await browser?.close();
	await screen?.stop();
	await demo?.stop();
	await web?.close();
});

async function signedIn(email, landing) {
	const context = await browser.newContext({ viewport: null, locale: 'it-IT' });
	await routeApi(context, demo.base);
	const p = await context.newPage();
	p.setDefaultTimeout(10000);
	p.on('pageerror', (e) => errors.push(e.message));
	// The driver intercepts file dialogs only while the page has a listener for them, and turns that on
	// without waiting for the browser: a listener added just before the key that opens the dialog can
	// come too late, and the browser's own file dialog opens on the screen and takes the keys of every
	// later step. One listener for the page's whole life keeps the interception on from its first step;
	// the jobs wait for their dialog with waitForEvent beside it.
	p.on('filechooser', () => {});
	await signInThroughShop(p, web.origin, email, landing);
	await p.bringToFront();
	return p;
}

// What holds the focus: a short description for failures, and the element for checks.
const focused = (p) => p.evaluate(() => {
	const el = document.activeElement;
	return el ? `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''} "${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 40)}"` : 'nothing';
});

/**
 * Presses Tab (Shift+Tab with `back`) until the focused element passes `test` (run in the page on the
 * focused element, with `arg`); fails after `max` presses. Answers the number of presses.
 */
async function tabTo(p, test, arg, { back = false, max = 80 } = {}) {
	const check = () => p.evaluate(([src, a]) => {
		const el = document.activeElement;
		return !!el && el !== document.body && new Function('el', 'arg', `return (${src})(el, arg)`)(el, a);
	}, [test.toString(), arg]);
	for (let i = 1; i <= max; i++) {
		await p.keyboard.press(back ? 'Shift+Tab' : 'Tab');
		if (await check()) return i;
	}
	assert.fail(`Tab never reached ${test} (${arg ?? ''}); the focus is on ${await focused(p)}`);
}
const byData = (el, sel) => el.matches(sel);
const byText = (el, text) => el.matches('button, a, [role=button], [role=tab]') && el.textContent.trim() === text;

// Waits for the focus to be on an element matching `sel`.
const focusOn = (p, sel) => p.waitForFunction((s) => document.activeElement?.matches(s), sel);

const ACCOUNTS = {
	client: ['demo@tavlo.studio', /\/app/, '[data-todo]'],
	staff: ['staff@tavlo.studio', /\/admin/, '[data-overview]']
};

/**
 * The start of a job: the account's page (signed in on first use), no dialog or menu open, its home
 * shown, and the focus on the skip link, the page's first Tab stop. Answers the page, also left in `page`.
 */
async function start(who) {
	const [email, landing, home] = ACCOUNTS[who];
	pages[who] ??= await signedIn(email, landing);
	page = pages[who];
	await page.bringToFront();
	for (let i = 0; i < 4 && (await page.locator('[role=dialog], [role=menu], [role=listbox]').count()); i++) await page.keyboard.press('Escape');
	// a click of the page's own, not of the pointer: a pointer left over the button would show its tooltip
	// in the pictures
	const homeButton = who === 'client' ? page.locator('[data-module-nav]').getByRole('button', { name: 'Home', exact: true }) : page.locator('[data-console-home]');
	await homeButton.evaluate((el) => el.click());
	await page.locator(home).waitFor({ timeout: 15000 });
	await page.locator('[data-skip-link]').focus();
	return page;
}

/**
 * Checks that the focused element shows where the focus is: an outline or a ring (box-shadow) on it, or
 * on an ancestor within three levels (a field's ring is often its frame's), that goes once the focus
 * leaves. The focus is put back. `what` names the element in a failure.
 */
async function assertFocusRing(p, what) {
	const el = await p.evaluateHandle(() => document.activeElement);
	const look = () => el.evaluate((at) => {
		const out = [];
		for (let e = at, i = 0; e && i < 4; e = e.parentElement, i++) {
			const s = getComputedStyle(e);
			const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 ? `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}` : 'none';
			out.push(`${outline} | ${s.boxShadow}`);
		}
		return out;
	});
	const focused = await look();
	await el.evaluate((e) => e.blur());
	const unfocused = await look();
	await el.evaluate((e) => e.focus());
	assert.ok(focused.some((l, i) => l !== unfocused[i] && l !== 'none | none'),
		`${what} shows no focus indicator: focused ${JSON.stringify(focused)}, not focused ${JSON.stringify(unfocused)}`);
}

// The skip link on a page just signed in: the first Tab reaches it, Enter moves the focus to the content,
// and the next Tab stop lies inside the content, past the navigation.
async function skipsToContent(who, name) {
	const [email, landing, home] = ACCOUNTS[who];
	page = pages[who] = await signedIn(email, landing);
	await page.locator(home).waitFor({ timeout: 15000 });
	await page.keyboard.press('Tab');
	await focusOn(page, '[data-skip-link]');
	await assertFocusRing(page, 'the skip link');
	shot(name);
	await page.keyboard.press('Enter');
	await focusOn(page, 'main#content');
	await page.keyboard.press('Tab');
	assert.equal(await page.evaluate(() => !!document.activeElement?.closest('main#content')), true, await focused(page));
}

test('the first Tab stop skips to the content', () => step('skip', () => skipsToContent('client', 'skip-link')));

test('a request with an attachment, sent by keyboard', () => step('request', async () => {
	await start('client');
	await tabTo(page, byData, '[data-nav-requests]');
	shot('requests-entry');
	await page.keyboard.press('Enter');
	await page.locator('[data-thread]').first().waitFor();
	await tabTo(page, byText, 'Nuova richiesta');
	await page.keyboard.press('Enter');
	const dialog = page.locator('[data-new-request]');
	await dialog.waitFor();
	await focusOn(page, '[data-new-request] [name=subject]');
	await page.keyboard.type('Foto del furgone');
	await tabTo(page, byData, '[data-new-request] [name=body]');
	await page.keyboard.type('La foto per il preventivo.');
	await tabTo(page, byData, '[data-new-request] [data-attach]');
	shot('attach-focused');
	const bytes = Buffer.from('una foto, per finta');
	const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Enter')]);
	await chooser.setFiles([{ name: 'furgone.txt', mimeType: 'text/plain', buffer: bytes }]);
	await dialog.locator('[data-attachment="furgone.txt"]').waitFor();
	// the focus is back on the button that opened the file dialog
	await focusOn(page, '[data-new-request] [data-attach]');
	shot('attached');
	await tabTo(page, byText, 'Invia');
	shot('send-focused');
	await page.keyboard.press('Enter');
	await page.locator('[data-thread-view]').getByRole('heading', { name: 'Foto del furgone' }).waitFor();
	const writes = (await log()).filter((r) => r.path.startsWith('/app/messages/101') && r.method !== 'GET');
	assert.deepEqual(writes.slice(-2).map((r) => `${r.method} ${r.path}${r.query}`), ['PUT /app/messages/101/files?name=furgone.txt', 'POST /app/messages/101']);
	assert.equal(writes.at(-2).headers['content-length'], String(bytes.length));
	shot('request-sent');
}));

test('a thread reply reaches its attachment button too', () => step('reply', async () => {
	await start('client');
	await tabTo(page, byData, '[data-nav-requests]');
	await page.keyboard.press('Enter');
	await tabTo(page, byData, '[data-thread="Fatturazione di novembre"]');
	await page.keyboard.press('Enter');
	await page.locator('[data-thread-view]').getByRole('heading', { name: 'Fatturazione di novembre' }).waitFor();
	await tabTo(page, byData, '[data-thread-view] textarea');
	await tabTo(page, byData, '[data-thread-view] [data-attach]');
	shot('reply-attach-focused');
	const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
	await chooser.setFiles([{ name: 'seconda.txt', mimeType: 'text/plain', buffer: Buffer.from('due') }]);
	await page.locator('[data-thread-view] [data-attachment="seconda.txt"]').waitFor();
}));

test('a catalogue product added to a quote with the arrows and Enter', () => step('quote', async () => {
	await start('client');
	await tabTo(page, byData, '[data-module-nav] [data-module="q-1"]');
	await page.keyboard.press('Enter');
	await page.locator('[data-quotes-table], [data-quotes-list]').first().waitFor();
	await tabTo(page, byText, 'Nuovo preventivo');
	await page.keyboard.press('Enter');
	const editor = page.locator('[data-quote-editor]');
	await editor.waitFor();
	const quoteId = await editor.getAttribute('data-quote-editor');
	await tabTo(page, byData, '[data-product-picker]');
	await page.keyboard.type('filtro olio');
	await page.locator('[data-product]').first().waitFor();
	await page.keyboard.press('ArrowDown');
	const code = await page.evaluate(() => document.getElementById(document.activeElement.getAttribute('aria-activedescendant') ?? '')?.dataset.product);
	assert.ok(code, 'ArrowDown made no product the active one');
	shot('product-active');
	await page.keyboard.press('Enter');
	await page.locator('[data-quote-lines] tr[data-line]', { hasText: code }).waitFor();
	await focusOn(page, '[data-product-picker]');
	shot('product-added');
	// Tab leaves the field for the next control, the focus is not lost.
	await page.keyboard.press('Tab');
	assert.notEqual(await page.evaluate(() => document.activeElement === document.body), true);
	// The status is a radio group: one Tab stop on the checked status, the arrows check the next one.
	await tabTo(page, byData, '[data-quote-editor] [role=radio]', { back: true });
	assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-checked')), 'true', 'the group is entered at its checked status');
	await page.keyboard.press('ArrowRight');
	await page.waitForFunction(() => document.activeElement?.matches('[role=radio][aria-checked=true]') && document.activeElement.previousElementSibling?.getAttribute('aria-checked') === 'false');
	shot('quote-status-arrow');
	await page.keyboard.press('Shift+Tab');
	assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[role=radiogroup]')), false, 'the status group holds more than one Tab stop');
	await tabTo(page, byText, 'Salva', { back: true });
	await page.keyboard.press('Enter');
	await seen(road, (r) => r.method === 'PATCH' && r.path === `/app/quotes/101/q-1/${quoteId}`, 'the quote saved');
	const token = await demoToken(demo.base, 'demo@tavlo.studio');
	const list = await (await fetch(`${demo.base}/app/quotes/101/q-1/list?sort=recent&limit=50`, { headers: { authorization: `Bearer ${token}` } })).json();
	const saved = (list.quotes ?? list.items ?? []).find((q) => q.id === quoteId);
	assert.ok(saved?.lines?.some((l) => l.code === code), `the saved quote holds no line ${code}: ${JSON.stringify(saved)}`);
	assert.equal(saved.status, 'sent', 'the status checked by the arrows was not saved');
}));

test('a kanban card moved on the board with Ctrl and the arrows', () => step('kanban', async () => {
	await start('client');
	await tabTo(page, byData, '[data-module-nav] [data-module="pr-1"]');
	await page.keyboard.press('Enter');
	await tabTo(page, byData, '[data-section="lavori"]');
	await page.keyboard.press('Enter');
	const title = 'Elenco dei mezzi in officina';
	await page.locator(`[data-card-title="${title}"]`).waitFor();
	const id = await page.locator(`[data-card-title="${title}"]`).evaluate((el) => el.closest('[data-card]').dataset.card);
	const from = await page.locator(`[data-card-title="${title}"]`).evaluate((el) => el.closest('[data-column]').dataset.column);
	await tabTo(page, byData, `[data-card-title="${title}"]`);
	shot('card-focused');
	await page.keyboard.press('Control+ArrowRight');
	await seen(road, (r) => r.method === 'PATCH' && r.path === `/app/blocks/101/pr-1/lavori/items/${id}`, 'the card move');
	const to = await page.locator(`[data-card-title="${title}"]`).evaluate((el) => el.closest('[data-column]').dataset.column);
	assert.notEqual(to, from);
	// the moved card keeps the focus, and the move is announced
	await focusOn(page, `[data-card-title="${title}"]`);
	await page.locator('[data-kanban-announce]').filter({ hasText: /.+/ }).waitFor();
	shot('card-moved');
	const token = await demoToken(demo.base, 'demo@tavlo.studio');
	const block = await (await fetch(`${demo.base}/app/blocks/101/pr-1/lavori`, { headers: { authorization: `Bearer ${token}` } })).json();
	assert.equal(block.items.find((it) => it.id === id)?.data.column, to, 'the server keeps the card in its old column');
}));

test("the console's first Tab stop skips to the content", () => step('console-skip', () => skipsToContent('staff', 'console-skip-link')));

test('console: a company tab opened, walked with the arrows and closed with Delete', () => step('tabs', async () => {
	await start('staff');
	// the companies search, reached by Tab, shows its ring
	await tabTo(page, byData, '[data-company-search]');
	await assertFocusRing(page, 'the companies search field');
	shot('search-focused');
	for (const id of ['101', '102']) {
		await page.locator('[data-company-search]').focus();
		await tabTo(page, byData, `[data-company-card="${id}"]`);
		await page.keyboard.press('Enter');
		await page.locator(`[data-console-tabs] [data-tab="${id}"][aria-selected=true]`).waitFor();
		await page.locator('[data-console-home]').focus();
		await page.keyboard.press('Enter');
		await page.locator('[data-overview]').waitFor();
	}
	// The tab list is one Tab stop; with no tab selected it is the first one.
	await page.locator('[data-console-home]').focus();
	await page.keyboard.press('Tab');
	await focusOn(page, '[data-console-tabs] [data-tab="101"]');
	await assertFocusRing(page, 'the focused company tab');
	shot('tab-focused');
	await page.keyboard.press('ArrowRight');
	await focusOn(page, '[data-console-tabs] [data-tab="102"]');
	shot('tab-arrow');
	await page.keyboard.press('Enter');
	await page.locator('[data-console-tabs] [data-tab="102"][aria-selected=true]').waitFor();
	await page.keyboard.press('Tab');
	assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[data-console-tabs]')), false, 'the tab list holds more than one Tab stop');
	await page.keyboard.press('Shift+Tab');
	await focusOn(page, '[data-console-tabs] [data-tab="102"]');
	await page.keyboard.press('ArrowLeft');
	await focusOn(page, '[data-console-tabs] [data-tab="101"]');
	await page.keyboard.press('Delete');
	await page.locator('[data-console-tabs] [data-tab="101"]').waitFor({ state: 'detached' });
	await focusOn(page, '[data-console-tabs] [data-tab="102"]');
	shot('tab-closed');
	assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('tavlo-admin-tabs'))), ['102']);
}));

test('team calendar: one Tab stop, a day picked with the arrows, an event added to it', () => step('calendar', async () => {
	await start('staff');
	await tabTo(page, byData, '[data-nav-calendar]');
	await page.keyboard.press('Enter');
	await page.locator('[data-team-calendar] [data-day] [data-entry]').first().waitFor();
	const days = await page.locator('[data-team-calendar] button[data-day]').evaluateAll((els) => els.map((e) => e.dataset.day));
	const today = new Date().toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' });
	await tabTo(page, byData, '[data-team-calendar] button[data-day]');
	assert.equal(await page.evaluate(() => document.activeElement.dataset.day), today, 'the grid is entered at today');
	shot('calendar-today');
	// one stop for the whole grid: the next Tab leaves it
	await page.keyboard.press('Tab');
	assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[data-team-calendar] [role=grid]')), false, 'the grid holds more than one Tab stop');
	await page.keyboard.press('Shift+Tab');
	await page.keyboard.press('ArrowRight');
	await page.keyboard.press('ArrowDown');
	const at = days.indexOf(today);
	const right = Math.min(at + 1, days.length - 1);
	const want = days[right + 7 < days.length ? right + 7 : right];
	await focusOn(page, `[data-team-calendar] button[data-day="${want}"]`);
	shot('calendar-day-focused');
	await page.keyboard.press('Enter');
	const dialog = page.getByRole('dialog');
	await dialog.waitFor();
	shot('calendar-day-open');
	await tabTo(page, byText, 'Nuovo evento');
	await page.keyboard.press('Enter');
	await page.locator('#calendar-new').waitFor();
	await page.keyboard.type('Prova da tastiera');
	shot('calendar-new-event');
	await page.keyboard.press('Enter');
	await seen(road, (r) => r.method === 'POST' && r.path === '/app/admin/calendar', 'the new event');
	const token = await demoToken(demo.base, 'staff@tavlo.studio');
	const from = Math.floor(Date.now() / 1000) - 40 * 86400;
	const list = await (await fetch(`${demo.base}/app/admin/calendar?from=${from}&to=${from + 90 * 86400}`, { headers: { authorization: `Bearer ${token}` } })).json();
	const made = list.items.find((e) => e.title === 'Prova da tastiera');
	assert.ok(made, 'the event did not reach the calendar');
	assert.equal(new Date(made.at * 1000).toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' }), want);
	shot('calendar-added');
}));

test('no page error on the way', () => assert.deepEqual(errors, []));
