// The messaging road in the built interface, against the demo server, in Debian's chromium: a
// WhatsApp number and a Telegram bot, as a client and with the staff's view. The steps are in
// messaging-steps.mjs; the real application walks them too, with the CSV export into Downloads.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/messaging.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { closeRoad, demoToken, openRoad, signInThroughShop } from './harness.mjs';
import * as steps from './steps.mjs';
import * as wa from './messaging-steps.mjs';
import { pickLanguage } from './menu-steps.mjs';

const OUT = join(import.meta.dirname, 'out-messaging');
let web, demo, browser, context, page;
const errors = [];
const step = steps.stepper(() => page, (name) => join(OUT, `failed-${name}.png`));
const road = {
	get page() {
		return page;
	},
	control: (method, path, body) => demo.control(method, path, body),
	shot: (name) => join(OUT, `${name}.png`),
	get: async (path) => {
		const token = await demoToken(demo.base, 'demo@tavlo.studio');
		return (await fetch(`${demo.base}${path}`, { headers: { authorization: `Bearer ${token}` } })).json();
	}
};

before(async () => {
	({ web, demo, browser, context, page } = await openRoad({ out: OUT, context: { viewport: { width: 1440, height: 900 }, locale: 'it-IT' }, timeout: 8000, errors }));
	await signInThroughShop(page, web.origin, 'demo@tavlo.studio', /\/app/);
	await page.getByRole('heading', { name: /Giulia!/ }).waitFor();
});

after(() => closeRoad({ browser, demo, web }));

test('WhatsApp as a client: every tab with its seed', () => step('wa-client', async () => {
	await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
	await wa.everyTab(road, wa.WHATSAPP_CLIENT_TABS);
	await page.screenshot({ path: road.shot('wa-client-overview') });
}));
test('the overview charts', () => step('charts', () => wa.charts(road)));
test('a pause the server refuses rolls back with its toast', () => step('pause', () => wa.refusedPause(road, '/app/wa/101/wa-1/ai')));
let sent;
test('a material request sent', () => step('send', async () => {
	sent = await wa.sendMaterial(road);
}));
test('the navigation counts the open requests on their section and the unread requests on its entry', () => step('sidebar', async () => {
	await wa.sidebarMarks(road);
	await page.screenshot({ path: road.shot('sidebar-marks') });
	await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
}));
test('WhatsApp with the staff view: every tab, the request approved, knowledge, template, test chat', () => step('wa-staff', async () => {
	await demo.control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: true });
	// opening an instance loads its view again, now the staff's
	await wa.openInstance(road, 'Bot del team', 'telegram');
	await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
	await page.locator('[data-wa-staff="yes"]').waitFor();
	await wa.everyTab(road, wa.WHATSAPP_STAFF_TABS);
	await wa.staffScreens(road, pickLanguage);
	await wa.decideRequest(road, sent);
	await wa.knowledgeDraft(road);
	await wa.template(road);
	await wa.testChat(road);
	await page.screenshot({ path: road.shot('wa-staff-test') });
}));
test('Telegram as staff: every tab, an approval decided', () => step('tg-staff', async () => {
	await wa.openInstance(road, 'Bot del team', 'telegram');
	await wa.everyTab(road, wa.TELEGRAM_STAFF_TABS);
	await wa.tab(road, 'Telegram', 'telegram');
	await page.locator('[data-telegram-panel] [data-channel-mark="telegram"] svg').waitFor();
	await page.screenshot({ path: road.shot('tg-staff-bot-mark') });
	await wa.approval(road);
	// a stored Anthropic key shows its last characters in the field, in either language
	const stored = {
		it: 'Chiave salvata (…x9Qa): scrivine una nuova per sostituirla',
		en: 'Key saved (…x9Qa): type a new one to replace it'
	};
	for (const [lang, settings] of [['it', 'Impostazioni'], ['en', 'Settings']]) {
		if (lang === 'en') await pickLanguage(page, 'English');
		await wa.tab(road, settings, 'settings');
		const field = page.locator(`[data-wa-tab="settings"] input[placeholder="${stored[lang]}"]`);
		await field.waitFor();
		await field.scrollIntoViewIfNeeded();
		await page.screenshot({ path: road.shot(`tg-anthropic-stored-${lang}`) });
	}
	await pickLanguage(page, 'Italiano');
}));
test('Telegram as a client', () => step('tg-client', async () => {
	await demo.control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: false });
	await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
	await wa.openInstance(road, 'Bot del team', 'telegram');
	await page.locator('[data-wa-staff="no"]').waitFor();
	await wa.everyTab(road, wa.TELEGRAM_CLIENT_TABS);
	// expense claims carry their day as every other list writes it
	await wa.tab(road, 'Note spese', 'expenses');
	const day = page.locator('[data-claim="ex-1"] [data-claim-day]');
	assert.match(await day.innerText(), /^\d{1,2} [a-z]{3} \d{4}$/);
	await page.screenshot({ path: road.shot('tg-expenses-days') });
	await pickLanguage(page, 'English');
	await wa.tab(road, 'Expense claims', 'expenses');
	await page.waitForFunction(() => /^\d{1,2} [A-Z][a-z]{2} \d{4}$/.test(document.querySelector('[data-claim="ex-1"] [data-claim-day]')?.textContent?.trim() ?? ''));
	await page.screenshot({ path: road.shot('tg-expenses-days-en') });
	await pickLanguage(page, 'Italiano');
}));
test('no page error on the way', () => assert.deepEqual(errors, []));
