// The account menu, its dialogs, the home page's invitation cards and a tutorial, in the built
// interface against the demo server, in Debian's chromium. As a client: the menu's e-mail switch and
// language, the phone apps' QR code, the Claude connector, a tutorial played through 90 % and marked
// watched once, the release notes without team-only notes. As staff: the live keys (the secret shown
// once, revoking asks twice) and the team-only notes. Screenshots in e2e/client/out-menu/.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/shell-menu.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { routeApi, closeRoad, openRoad, signInThroughShop } from './harness.mjs';
import * as steps from './steps.mjs';
import { openProfile, openUserMenu, pickLanguage } from './menu-steps.mjs';

const OUT = join(import.meta.dirname, 'out-menu');
const shot = (name) => join(OUT, `${name}.png`);
let web, demo, browser, context, page;
const errors = [];
const step = steps.stepper(() => page, (name) => shot(`failed-${name}`));
const road = { control: (m, p, b) => demo.control(m, p, b) };
const log = () => demo.control('GET', '/__demo/requests');
const menu = () => page.locator('[data-user-menu-content]');

const signIn = (p, email) => signInThroughShop(p, web.origin, email);

before(async () => {
	({ web, demo, browser, context, page } = await openRoad({ out: OUT, context: { viewport: { width: 1360, height: 860 }, locale: 'it-IT' }, timeout: 10000, errors }));
});

after(() => closeRoad({ browser, demo, web }));

test('a client: the home page invites to Claude and the phone apps; the QR code is the build’s', () => step('cards', async () => {
	await signIn(page, 'demo@tavlo.studio');
	await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
	await page.locator('[data-claude-card]').waitFor();
	const qr = page.locator('[data-phone-card] img[src="/stores/tavlo-app-qr.svg"]');
	await page.waitForFunction(() => document.querySelector('[data-phone-card] img')?.naturalWidth > 0);
	assert.equal(await qr.getAttribute('alt'), 'Codice QR che apre l’app Tavlo nello store del telefono');
	await page.locator('[data-phone-card] img[alt="App Store"][src="/stores/appstore-it.png"]').waitFor();
	// the store badges are drawn at four times the size they show
	await page.waitForFunction(() => [...document.querySelectorAll('[data-store-badges] img')].every((i) => i.naturalHeight === 160));
	await page.screenshot({ path: shot('1-home-cards') });
	await page.locator('[data-phone-card]').getByRole('button', { name: 'Nascondi' }).click();
	await page.locator('[data-phone-card]').waitFor({ state: 'detached' });
	assert.equal(await page.evaluate(() => localStorage.getItem('tavlo:phone-apps-card:v2')), 'hidden');
}));

test('a client: the menu has the Claude item and the e-mail switch, not the live keys; the switch stays open', () => step('menu', async () => {
	// The e-mail preference is asked for when the menu first opens; answered late here (the seed's
	// value, after 5 s), its row waits in place, disabled, and nothing above it moves when the answer
	// comes (the menu is held by its foot: a row added later pushed the language item from under the
	// pointer).
	await demo.control('POST', '/__demo/faults', { method: 'GET', path: '/app/notices/prefs', status: 200, body: { emails: true, weekly: false }, delayMs: 5000 });
	await openUserMenu(page);
	const pending = menu().locator('[data-menu-emails][data-pending]');
	await pending.waitFor();
	assert.equal(await pending.getAttribute('aria-disabled'), 'true', 'the switch waits disabled for its value');
	const box = () => menu().locator('[data-menu-language]').boundingBox();
	const before = await box();
	const emails = menu().locator('[data-menu-emails]:not([data-pending])');
	await emails.waitFor();
	assert.deepEqual(await box(), before, 'the language item stayed where it was');
	assert.equal(await menu().locator('[data-menu-keys]').count(), 0);
	await menu().locator('[data-menu-claude]').waitFor();
	assert.equal(await emails.getAttribute('aria-checked'), 'true');
	await page.screenshot({ path: shot('2-menu') });
	await emails.click();
	await steps.seen(road, (r) => r.method === 'PUT' && r.path === '/app/notices/prefs', 'e-mail switch');
	await page.waitForFunction(() => document.querySelector('[data-menu-emails]')?.getAttribute('aria-checked') === 'false');
	assert.ok(await menu().isVisible(), 'the menu stayed open');
	await page.keyboard.press('Escape');
}));

test('a client: the Claude dialog shows the connector address on the API origin', () => step('claude', async () => {
	await openUserMenu(page);
	await menu().locator('[data-menu-claude]').click();
	const address = page.locator('[data-connector-address]');
	await address.waitFor();
	assert.match(await address.innerText(), /^https?:\/\/localhost:8787\/client-mcp$/);
	await page.screenshot({ path: shot('3-claude') });
	await page.keyboard.press('Escape');
}));

test('a client: a tutorial plays through 90 % and is marked watched once', () => step('tutorial', async () => {
	await page.locator('[data-module-nav] [data-module="pr-1"]').click();
	await page.locator('[data-tutorial-card="progetto"]').waitFor();
	await page.locator('[data-tutorial-button="progetto"] [data-unseen]').waitFor();
	await page.screenshot({ path: shot('4-tutorial-card') });
	await page.locator('[data-tutorial-card="progetto"]').getByRole('button', { name: 'Riproduci' }).click();
	const player = page.locator('[data-tutorial-player="progetto"]');
	await player.locator('[data-chapters]').getByRole('button').nth(2).waitFor();
	// Each chapter entry shows the very text it is named by, and the large play button is named by the play
	// text and the title, then the duration it shows.
	const chapterNames = ['Benvenuto, a 0:00', 'I documenti, a 0:04', 'La bacheca dei lavori, a 0:08'];
	assert.deepEqual(await player.locator('[data-chapters] button').allInnerTexts(), chapterNames);
	for (const name of chapterNames) await player.locator('[data-chapters]').getByRole('button', { name, exact: true }).waitFor();
	await player.getByRole('button', { name: 'Riproduci: Il modulo Progetto in 12 secondi, 0:12', exact: true }).waitFor();
	assert.equal((await player.locator('[data-big-play]').innerText()).trim(), '0:12');
	await page.screenshot({ path: shot('4b-tutorial-chapters') });
	await player.locator('[data-big-play]').click();
	await page.waitForFunction(() => document.querySelector('[data-tutorial-video]')?.currentTime > 4.2);
	assert.equal(await player.locator('[data-current-chapter]').innerText(), 'I documenti');
	await player.locator('[data-caption]').waitFor();
	await page.screenshot({ path: shot('5-tutorial-playing') });
	// the speed button takes Space for itself
	await player.locator('[data-speed]').focus();
	await page.keyboard.press('Space');
	assert.equal(await player.locator('[data-speed]').innerText(), '1.25×');
	assert.equal(await page.evaluate(() => document.querySelector('[data-tutorial-video]').paused), false);
	await steps.seen(road, (r) => r.method === 'PUT' && r.path === '/app/tutorials/progetto', 'watched mark');
	await page.waitForFunction(() => document.querySelector('[data-tutorial-video]')?.ended, null, { timeout: 20000 });
	const marks = (await log()).filter((r) => r.method === 'PUT' && r.path === '/app/tutorials/progetto');
	assert.equal(marks.length, 1);
	await page.keyboard.press('Escape');
	await player.waitFor({ state: 'detached' });
	await page.locator('[data-tutorial-button="progetto"]').waitFor();
	assert.equal(await page.locator('[data-tutorial-button="progetto"] [data-unseen]').count(), 0);
	assert.equal(await page.locator('[data-tutorial-card="progetto"]').count(), 0);
}));

test('a client: the player’s controls hide while it plays, with the pointer; its bars tell time and chapter, snap to chapters, buffer and set the volume', () => step('player', async () => {
	await page.locator('[data-tutorial-button="progetto"]').click();
	const player = page.locator('[data-tutorial-player="progetto"]');
	await player.locator('[data-big-play]').waitFor();
	await page.waitForFunction(() => document.activeElement?.hasAttribute('data-big-play'));
	await page.keyboard.press('Space');
	await page.waitForFunction(() => document.activeElement?.hasAttribute('data-play-pause'), null, { timeout: 10000 });
	const region = player.locator('[data-controls-shown]');
	const box = await region.boundingBox();
	await page.mouse.move(box.x + box.width / 2, box.y + box.height / 3);
	// still pointer, focus on play/pause: the controls and the pointer go after 2.5 s
	await player.locator('[data-controls-shown="false"]').waitFor({ timeout: 6000 });
	assert.match(await region.getAttribute('class'), /\bcursor-none\b/);
	await page.screenshot({ path: shot('5b-player-controls-hidden') });
	// paused from the keyboard: the controls come back and stay
	await page.keyboard.press('k');
	await player.locator('[data-controls-shown="true"]').waitFor();
	await page.waitForFunction(() => document.querySelector('[data-tutorial-video]').paused);
	await page.waitForFunction(() => parseFloat(document.querySelector('[data-buffered]')?.style.width ?? '0') > 0, null, { timeout: 10000 });
	// the tick of the chapter at 0:04: hovering 4 px beside it names it, a press there lands on it
	const bar = await player.locator('[data-seek-bar]').boundingBox();
	const duration = await page.evaluate(() => document.querySelector('[data-tutorial-video]').duration);
	const tickX = bar.x + (4 / duration) * bar.width;
	await page.mouse.move(tickX + 4, bar.y + bar.height / 2, { steps: 4 });
	await player.locator('[data-seek-bubble]').getByText('0:04 · I documenti').waitFor();
	await page.screenshot({ path: shot('5c-player-seek-bubble') });
	await page.mouse.down();
	await page.mouse.up();
	const at = await page.evaluate(() => document.querySelector('[data-tutorial-video]').currentTime);
	assert.ok(Math.abs(at - 4) < 0.05, `the press landed at ${at}`);
	// the volume slider, revealed by the focus of its mute button
	const volume = player.locator('[data-volume-bar]');
	await player.locator('[data-mute]').focus();
	await volume.focus();
	await page.keyboard.press('ArrowLeft');
	await page.waitForFunction(() => document.querySelector('[data-volume-bar]')?.getAttribute('aria-valuenow') === '90');
	assert.equal(await volume.getAttribute('aria-valuetext'), '90%');
	await player.getByText('Volume 90%').waitFor();
	await page.keyboard.press('End');
	await page.waitForFunction(() => document.querySelector('[data-volume-bar]')?.getAttribute('aria-valuenow') === '100');
	await page.screenshot({ path: shot('5d-player-volume') });
	// at the end the replay button takes the focus, since the focus was in the player
	await player.locator('[data-seek-bar]').focus();
	await page.keyboard.press('End');
	await page.keyboard.press('k');
	await page.waitForFunction(() => document.activeElement?.hasAttribute('data-replay'), null, { timeout: 10000 });
	await page.screenshot({ path: shot('5e-player-replay') });
	await page.keyboard.press('Escape');
	await player.waitFor({ state: 'detached' });
}));

test('a client: the release notes hold no team-only note', () => step('about', async () => {
	await openUserMenu(page);
	await menu().locator('[data-menu-about]').click();
	const about = page.locator('[data-about]');
	await about.locator('[data-release="0.0.53"]').waitFor();
	assert.equal(await about.locator('[data-team-only]').count(), 0);
	// Every note a client may read is there: 99 of the 138, and only the first version, whose one note is
	// the team's, shows the minor-fixes line in their place.
	assert.equal(await about.locator('[data-release] li').count(), 99 + 1);
	const minor = await about.locator('[data-release]', { hasText: 'Correzioni minori' }).evaluateAll((els) => els.map((e) => e.dataset.release));
	assert.deepEqual(minor, ['0.0.1']);
	assert.equal(await about.locator('[data-about-status]').innerText(), "Controlliamo da soli all'avvio; puoi anche cercarli adesso.");
	assert.doesNotMatch(await about.innerText(), /e-mail/);
	await page.screenshot({ path: shot('6-about-client') });
	await page.keyboard.press('Escape');
}));

test('a client: the language switches from the menu, and an English user gets the Italian-only video', () => step('english', async () => {
	await pickLanguage(page, 'English');
	await page.getByRole('tab', { name: 'Studio Bianchi' }).click();
	await page.locator('[data-module-nav] [data-module="an-1"]').click();
	await page.locator('[data-tutorial-card="analisi"]').getByText('A 0:12 video on how to use this module.').waitFor();
	await steps.seen(road, (r) => r.path === '/tutorial-media/analisi/it/latest.json', 'Italian fallback');
	await page.locator('[data-tutorial-card="analisi"]').getByRole('button', { name: 'Play', exact: true }).click();
	const player = page.locator('[data-tutorial-player="analisi"]');
	await player.getByRole('button', { name: 'Play: Analisi processi: come si legge, 0:12', exact: true }).waitFor();
	assert.equal((await player.locator('[data-big-play]').innerText()).trim(), '0:12');
	await page.screenshot({ path: shot('7a-english-player') });
	await page.keyboard.press('Escape');
	await player.waitFor({ state: 'detached' });
	await openUserMenu(page);
	await menu().getByText('Email updates').waitFor();
	await page.screenshot({ path: shot('7-english-menu') });
	await menu().locator('[data-menu-about]').click();
	const about = page.locator('[data-about]');
	await about.locator('[data-release="0.0.53"]').waitFor();
	assert.equal(await about.locator('[data-about-status]').innerText(), 'We check by ourselves at startup; you can also look now.');
	assert.deepEqual(await about.locator('[data-release]', { hasText: 'Minor bug fixes' }).evaluateAll((els) => els.map((e) => e.dataset.release)), ['0.0.1']);
	assert.doesNotMatch(await about.innerText(), /[«»]|e-mail/);
	await page.screenshot({ path: shot('7-english-about') });
	await page.keyboard.press('Escape');
	await pickLanguage(page, 'Italiano');
	await page.locator('[data-tutorial-card="analisi"]').getByText('Un video di 0:12 su come usare questo modulo.').waitFor();
}));

test('a client: the menu’s initials are the first letters of the first two parts of the name', () => step('initials', async () => {
	await openProfile(page);
	const dialog = page.getByRole('dialog', { name: 'Il tuo profilo' });
	await dialog.getByLabel('Nome', { exact: true }).fill('Anna Maria');
	await dialog.getByLabel('Cognome').fill('Rossi');
	await dialog.getByRole('button', { name: 'Salva' }).click();
	await steps.toast(page, 'Profilo aggiornato').waitFor();
	await page.keyboard.press('Escape').catch(() => {});
	const avatar = page.locator('[data-user-menu-trigger] [data-menu-avatar]');
	await page.locator('[data-user-menu-trigger]').getByText('Anna Maria Rossi').waitFor();
	assert.equal((await avatar.innerText()).trim(), 'AM');
	await page.screenshot({ path: shot('7b-menu-initials') });
}));

test('staff: live keys, the secret once, revoke after a second click; team-only notes', () => step('staff', async () => {
	const staff = await browser.newContext({ viewport: { width: 1360, height: 860 }, locale: 'it-IT' });
	await routeApi(staff, demo.base);
	const previous = page;
	page = await staff.newPage();
	page.setDefaultTimeout(10000);
	page.on('pageerror', (e) => errors.push(e.message));
	try {
		await signIn(page, 'staff@tavlo.studio');
		await page.locator('[data-overview]').waitFor({ timeout: 20000 });
		await openUserMenu(page);
		assert.equal(await menu().locator('[data-menu-claude]').count(), 0);
		assert.equal(await menu().locator('[data-menu-emails]').count(), 0);
		await menu().locator('[data-menu-keys]').click();
		const dialog = page.locator('[data-live-keys]');
		await dialog.locator('[data-key-row="lk-2"]').waitFor();
		await dialog.locator('[data-key-label]').fill('MacBook di prova');
		await dialog.getByRole('button', { name: 'Crea una chiave' }).click();
		const secret = await dialog.locator('[data-new-key] code').innerText();
		assert.match(secret, /^tsk_live_/);
		assert.equal(await dialog.locator('[data-key-row]').first().innerText().then((t) => t.includes('MacBook di prova')), true);
		await page.screenshot({ path: shot('8-live-key-created') });
		// revoke: A once, B once arms B only; B again revokes B
		await dialog.locator('[data-key-row="lk-2"]').getByRole('button').click();
		await dialog.locator('[data-key-row="lk-1"]').getByRole('button').click();
		await dialog.locator('[data-key-row="lk-1"]').getByRole('button', { name: 'Revocare davvero?' }).waitFor();
		assert.equal(await dialog.locator('[data-key-row="lk-2"]').getByRole('button').innerText(), 'Revoca');
		assert.equal((await log()).filter((r) => r.method === 'DELETE').length, 0);
		await dialog.locator('[data-key-row="lk-1"]').getByRole('button').click();
		await dialog.locator('[data-key-row="lk-1"]').waitFor({ state: 'detached' });
		await steps.toast(page, 'Chiave revocata').waitFor();
		await page.keyboard.press('Escape');
		await openUserMenu(page);
		await menu().locator('[data-menu-keys]').click();
		await dialog.locator('[data-key-row="lk-2"]').waitFor();
		assert.equal(await dialog.locator('[data-new-key]').count(), 0, 'the secret is gone once the dialog closed');
		assert.equal(await page.getByText(secret).count(), 0);
		await page.keyboard.press('Escape');
		await openUserMenu(page);
		await menu().locator('[data-menu-about]').click();
		await page.locator('[data-about] [data-team-only]').first().waitFor();
		assert.equal(await page.locator('[data-about] [data-team-only]').count(), 39);
		assert.equal(await page.locator('[data-about] [data-release] li').count(), 138);
		await page.screenshot({ path: shot('9-about-staff') });
		await page.keyboard.press('Escape');
	} finally {
		page = previous;
		await staff.close();
	}
}));

test('no page errors', () => assert.deepEqual(errors, []));
