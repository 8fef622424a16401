// Steps of the messaging road (a WhatsApp number and a Telegram bot of Officina Rossi), shared by the
// road in chromium (messaging.e2e.mjs) and the one in the real application (tests/e2e). The page is
// in Italian; `road.control` reaches the demo server's test controls; `road.shot` names a screenshot.
import assert from 'node:assert/strict';
import { toast } from './steps.mjs';

const nav = (page) => page.locator('aside');

/** Opens a module instance from the navigation by its label and waits for the view. */
export async function openInstance({ page }, label, channel) {
	// inside a module the navigation lists its sections: back home first
	const home = nav(page).getByRole('button', { name: 'Home', exact: true });
	if (await home.isVisible()) await home.click();
	await nav(page).getByRole('button', { name: label }).first().click();
	await page.locator(`[data-wa-channel="${channel}"]`).waitFor({ timeout: 15000 });
}

/**
 * The navigation's marks as the user sees them, against what the server holds (`road.get(path)` reads the
 * API as the signed-in client): inside the module, the requests section's badge counts the open
 * requests, which its tab lists, and the proposed notices; back home, the requests entry's badge counts
 * the unread threads of the company. `road.screen`, when given, takes a picture inside the module.
 */
export async function sidebarMarks(road) {
	const { page } = road;
	await tab(road, 'Richieste', 'requests');
	const panel = page.locator('[data-wa-tab="requests"]');
	await panel.locator('[data-request^="rq-"]').first().waitFor();
	const view = await road.get('/app/wa/101/wa-1');
	const requests = view.requests.filter((r) => r.status === 'sent' || r.status === 'working').length;
	const open = requests + view.notices.filter((n) => n.status === 'proposed').length;
	assert.ok(requests > 0, 'the client has an open request');
	assert.equal(await panel.locator('[data-request][data-status="sent"], [data-request][data-status="working"]').count(), requests);
	assert.equal(await nav(page).locator('[data-section="requests"] [data-section-badge]').innerText(), String(open));
	// a tab without a count carries no badge
	assert.equal(await nav(page).locator('[data-section="overview"] [data-section-badge]').count(), 0);
	if (road.screen) road.screen('sidebar-module');
	await nav(page).getByRole('button', { name: 'Home', exact: true }).click();
	const unread = (await road.get('/app/messages-unread')).byCompany['101'];
	assert.ok(unread > 0, 'the seed leaves the client an unread request');
	const badge = nav(page).locator('[data-nav-requests] [data-nav-badge]');
	await badge.waitFor();
	assert.equal(await badge.innerText(), String(unread));
	assert.equal(await nav(page).locator('[data-nav-requests] [data-badge-label]').textContent(), unread === 1 ? '1 richiesta da leggere' : `${unread} richieste da leggere`);
	// the modules in their groups, each under its heading
	for (const heading of ['Progetti web', 'Messaggistica']) await nav(page).locator('p').getByText(heading, { exact: true }).waitFor();
}

/** Switches to a tab through the module's sections in the navigation. */
export async function tab({ page }, label, value) {
	// a section's name may carry its badge after the label
	await nav(page).getByRole('button', { name: new RegExp(`^${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}( |$)`) }).first().click();
	await page.locator(`[data-wa-tab="${value}"]`).waitFor();
}

/** Every tab of the open instance shows its seed: [label, value, a locator text or selector that must show]. */
export async function everyTab(road, tabs) {
	const { page } = road;
	for (const [label, value, check] of tabs) {
		await tab(road, label, value);
		const target = check.startsWith('[') ? page.locator(check).first() : page.getByText(check, { exact: false }).first();
		await target.waitFor({ timeout: 10000 });
		if (road.each) await road.each(value);
	}
}

export const WHATSAPP_CLIENT_TABS = [
	['Panoramica', 'overview', '[data-bar-chart]'],
	['Passaggi', 'handoffs', 'Vuole un preventivo di carrozzeria'],
	['Catalogo', 'catalog', '[data-wa-tab="catalog"] section'],
	['Cosa sa', 'knowledge', 'Tagliando'],
	['Strumenti', 'tools', 'Passaggio a una persona'],
	['Documenti', 'documenti', '[data-module-block="documenti"]'],
	['Richieste', 'requests', '[data-request="rq-3"]'],
	['Invia materiale', 'send', '[data-send-form="services"]']
];

export const WHATSAPP_STAFF_TABS = [
	...WHATSAPP_CLIENT_TABS,
	['Base di conoscenza', 'kb', '[data-kb-versions] [data-version="2"]'],
	['Meta', 'meta', '[data-template="promemoria_appuntamento"]'],
	['Impostazioni', 'settings', '[data-save-behaviour]'],
	['Chat di prova', 'test', '[data-test-chat]'],
	['Registro', 'log', 'Finestra di 24 ore scaduta']
];

export const TELEGRAM_CLIENT_TABS = [
	['Panoramica', 'overview', '[data-bar-chart]'],
	['Passaggi', 'handoffs', 'Infortunio lieve'],
	['Catalogo', 'catalog', '[data-wa-tab="catalog"] section'],
	['Cosa sa', 'knowledge', 'Come chiedo le ferie?'],
	['Strumenti', 'tools', 'Note spese'],
	['Persone', 'people', '[data-member="Marta Conti"]'],
	['Segnalazioni', 'segnalazioni', 'Ponte sollevatore 2 rumoroso'],
	['Approvazioni', 'approvals', '[data-approval="ap-1"]'],
	['Note spese', 'expenses', '[data-claim="ex-1"]'],
	['Rapportini', 'rapportini', '[data-module-block="rapportini"]'],
	['Documenti', 'documenti', '[data-module-block="documenti"]'],
	['Richieste', 'requests', '[data-request="rq-10"]'],
	['Invia materiale', 'send', '[data-send-form="services"]']
];

export const TELEGRAM_STAFF_TABS = [
	...TELEGRAM_CLIENT_TABS,
	['Base di conoscenza', 'kb', '[data-kb-versions] [data-version="1"]'],
	['Telegram', 'telegram', '@officina_rossi_bot'],
	['Impostazioni', 'settings', '[data-save-behaviour]'],
	['Chat di prova', 'test', '[data-test-chat]'],
	['Registro', 'log', 'Nessun evento registrato.']
];

/** The overview's charts: 14 bars by default, 35 with five weeks, an axis top from the rule. */
export async function charts({ page }) {
	await tab({ page }, 'Panoramica', 'overview');
	const chart = page.locator('[data-bar-chart]');
	await chart.waitFor();
	assert.equal(await chart.locator('[data-bar]').count(), 14);
	await page.getByRole('tab', { name: '35, 5 settimane', exact: true }).click();
	await chart.locator('[data-bar="34"]').waitFor();
	assert.equal(await chart.locator('[data-bar]').count(), 35);
	const top = Number(await chart.getAttribute('data-axis-top'));
	assert.ok(top >= 4 && top % 4 === 0, `axis top ${top}`);
	await chart.locator('[data-average]').waitFor();
	await page.locator('[data-metric="Conversazioni"]').click();
	await page.locator('[data-bar="34"]').hover();
	await page.getByRole('tooltip').getByText('Conversazioni').waitFor();
	await page.getByRole('tab', { name: '14 giorni', exact: true }).click();
}

/** A pause the server refuses: the pill stays live and the toast tells why. Then a real pause and resume. */
export async function refusedPause({ page, control }, path) {
	await tab({ page }, 'Panoramica', 'overview');
	const pill = page.locator('[data-ai-pill]');
	assert.equal(await pill.getAttribute('data-ai-pill'), 'live');
	await control('POST', '/__demo/faults', { method: 'POST', path, status: 503, body: { error: { message: 'Il worker non risponde' } } });
	await page.getByRole('button', { name: "Metti in pausa l'agente" }).click();
	const dialog = page.getByRole('dialog');
	await dialog.getByRole('button', { name: "Metti in pausa l'agente" }).click();
	await toast(page, "La pausa non è andata a buon fine: l'agente sta ancora rispondendo. Riprova.").waitFor();
	await toast(page, 'Il worker non risponde').waitFor();
	// the dialog stays open to try again, the agent still answers
	await dialog.waitFor();
	assert.equal(await pill.getAttribute('data-ai-pill'), 'live');
	await dialog.getByRole('button', { name: "Metti in pausa l'agente" }).click();
	await toast(page, "Agente in pausa: rispondi tu dall'app.").waitFor();
	await page.locator('[data-ai-pill="paused"]').waitFor();
	await page.locator('[data-paused-banner]').waitFor();
	await page.getByRole('button', { name: "Riattiva l'agente" }).click();
	await toast(page, "L'agente risponde di nuovo.").waitFor();
	await page.locator('[data-ai-pill="live"]').waitFor();
}

/** A material request sent by the client: refused once (the entry goes, the typed values come back),
 *  then accepted: the toast, the server's record after exactly one reload of the view. */
export async function sendMaterial({ page, control }) {
	await tab({ page }, 'Invia materiale', 'send');
	await page.locator('[data-kind="faq"]').click();
	const form = page.locator('[data-send-form="faq"]');
	const send = form.getByRole('button', { name: 'Invia' });
	assert.equal(await send.isDisabled(), true);
	await form.getByRole('button', { name: 'Aggiungi una riga' }).click();
	await form.getByLabel('Domanda').fill('Avete il parcheggio?');
	await form.getByLabel('Risposta').fill("Sì, davanti all'officina.");
	await control('POST', '/__demo/faults', { method: 'POST', path: '/app/wa/101/wa-1/requests', status: 500, body: { error: { message: 'Richiesta non salvata' } } });
	await send.click();
	await toast(page, 'Richiesta non salvata').waitFor();
	assert.equal(await form.getByLabel('Domanda').inputValue(), 'Avete il parcheggio?');
	assert.equal(await toast(page, "Inviato: lo leggiamo noi prima che arrivi all'agente.").count(), 0);
	await control('DELETE', '/__demo/requests');
	await send.click();
	await toast(page, "Inviato: lo leggiamo noi prima che arrivi all'agente.").waitFor();
	assert.equal(await form.getByLabel('Domanda').count(), 0);
	await tab({ page }, 'Richieste', 'requests');
	// the optimistic entry gives way to the server's record after the reload
	const first = page.locator('[data-request]').first();
	await page.locator('[data-request^="rq-"][data-kind="faq"][data-status="sent"]').first().waitFor();
	assert.equal(await page.locator('[data-request^="tmp-"]').count(), 0);
	const log = await control('GET', '/__demo/requests');
	const post = log.findIndex((r) => r.method === 'POST' && r.path === '/app/wa/101/wa-1/requests');
	assert.ok(post >= 0);
	assert.equal(log.slice(post).filter((r) => r.method === 'GET' && r.path === '/app/wa/101/wa-1').length, 1);
	await first.getByRole('button').first().click();
	const text = await first.locator('[data-request-text]').innerText();
	assert.equal(text, "Voci:\n  1.\n    Domanda: Avete il parcheggio?\n    Risposta: Sì, davanti all'officina.");
	return first.getAttribute('data-request');
}

/** The staff takes the request on, then approves it as published; a rejection asks for a reason. */
export async function decideRequest({ page }, id) {
	await tab({ page }, 'Richieste', 'requests');
	const entry = page.locator(`[data-request="${id}"]`);
	if ((await entry.getAttribute('aria-expanded')) !== 'true' && !(await entry.locator('[data-request-text]').isVisible())) await entry.getByRole('button').first().click();
	await entry.getByRole('button', { name: 'Prendi in carico' }).click();
	await page.locator(`[data-request="${id}"][data-status="working"]`).waitFor();
	await entry.getByRole('button', { name: 'Segna come pubblicata' }).click();
	await page.locator(`[data-request="${id}"][data-status="published"]`).waitFor();
	// a proposed notice rejected with an empty reason
	const notice = page.locator('[data-notices-to-approve] [data-notice="nt-1"]');
	await notice.getByRole('button', { name: 'Respingi' }).click();
	const dialog = page.getByRole('dialog');
	await dialog.getByRole('button', { name: 'Respingi' }).click();
	await notice.waitFor({ state: 'detached' });
}

/** A knowledge draft edited, saved, then published as the next version. */
export async function knowledgeDraft({ page }) {
	await tab({ page }, 'Base di conoscenza', 'kb');
	const editor = page.locator('[data-kb-editor]');
	assert.equal(await editor.getAttribute('data-changed'), 'no');
	await editor.locator('[data-kb-section="faq"]').click();
	await editor.getByRole('button', { name: 'Aggiungi una riga' }).click();
	await editor.locator('#kb-faq-items-2-q').fill('Fate la revisione delle moto?');
	await editor.locator('#kb-faq-items-2-a').fill('No, solo auto.');
	assert.equal(await editor.getAttribute('data-changed'), 'yes');
	await editor.getByRole('button', { name: 'Salva la bozza' }).click();
	await toast(page, 'Bozza salvata.').waitFor();
	assert.equal(await editor.getAttribute('data-changed'), 'no');
	await editor.getByRole('button', { name: 'Pubblica' }).click();
	await page.getByRole('dialog').getByRole('button', { name: 'Pubblica' }).click();
	await toast(page, "Versione 3 pubblicata: l'agente risponde da questa.").waitFor();
	await editor.locator('[data-kb-versions] [data-version="3"]').waitFor();
	await editor.locator('[data-draft-badge]', { hasText: 'Bozza della versione 4' }).waitFor();
	await editor.locator('[data-live-badge]', { hasText: 'In uso la versione 3' }).waitFor();
	await tab({ page }, 'Cosa sa', 'knowledge');
	await page.getByText('Fate la revisione delle moto?').waitFor();
}

/** A template created and deleted (after its confirmation). */
export async function template({ page }) {
	await tab({ page }, 'Meta', 'meta');
	const panel = page.locator('[data-meta-panel]');
	await panel.locator('[data-waba-error]').waitFor();
	await panel.getByRole('button', { name: 'Nuovo modello' }).click();
	const dialog = page.getByRole('dialog');
	await dialog.getByLabel('Nome').fill('saldi inverno');
	await dialog.getByLabel('Testo').fill('Ciao {{2}}, saldi dal {{1}} al {{2}}');
	await dialog.getByLabel('Esempio per {{1}}').fill('10 gennaio');
	await dialog.getByLabel('Esempio per {{2}}').fill('Anna');
	await dialog.getByLabel('Risposte rapide').fill(' Vengo ,, Non ora ');
	await dialog.getByRole('button', { name: 'Invia a Meta' }).click();
	await toast(page, 'Modello inviato: Meta lo esamina.').waitFor();
	const tile = panel.locator('[data-template="saldi inverno"]');
	await tile.getByText('In revisione').waitFor();
	await tile.hover();
	await tile.getByRole('button', { name: 'Cancella' }).click();
	// deleting asks first; cancelling keeps the template
	const confirm = page.getByRole('dialog');
	await confirm.getByText('Eliminare il modello saldi inverno?').waitFor();
	await confirm.getByRole('button', { name: 'Annulla' }).click();
	await tile.hover();
	await tile.getByRole('button', { name: 'Cancella' }).click();
	await confirm.getByRole('button', { name: 'Cancella' }).click();
	await toast(page, 'Modello eliminato.').waitFor();
	await tile.waitFor({ state: 'detached' });
}

/** A test-chat exchange with the scripted agent, on the published knowledge and on the draft. */
export async function testChat({ page }) {
	await tab({ page }, 'Chat di prova', 'test');
	const chat = page.locator('[data-test-chat]');
	const box = chat.getByLabel('Scrivi un messaggio…');
	await box.fill('Che orari fate?');
	await box.press('Enter');
	await chat.locator('[data-entry="assistant"]').getByText('Lun-Ven 8-18', { exact: false }).waitFor();
	await box.fill('errore');
	await box.press('Enter');
	await chat.locator('[data-entry="failed"]', { hasText: 'Il modello non ha risposto in tempo' }).waitFor();
	await box.fill('Vorrei prenotare');
	await chat.getByRole('button', { name: 'Invia' }).click();
	await chat.locator('[data-tool-call]', { hasText: 'slot_liberi' }).waitFor();
}

/** An approval decided from the pending list. */
export async function approval({ page }) {
	await tab({ page }, 'Approvazioni', 'approvals');
	const row = page.locator('[data-pending] [data-approval="ap-1"]');
	await row.getByRole('button', { name: 'Approva' }).click();
	await toast(page, 'Approvata: la persona lo riceve su Telegram.').waitFor();
	await page.locator('[data-decided] [data-approval="ap-1"]').getByText('Approvata').waitFor();
}

/**
 * The staff's view of the WhatsApp number, on whichever page shows it: the tabs in their groups' order,
 * the channel's mark on the overview and the test chat, and the agent's settings and test texts in
 * Italian and in English (`pickLanguage` switches the interface). Walked before any test message.
 */
export async function staffScreens(road, pickLanguage) {
	const { page } = road;
	// the client page lists the sections flat, in the groups' order: the shared tabs, then the client's, then the team's
	const order = await nav(page).locator('[data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
	assert.deepEqual(order.slice(order.indexOf('send')), ['send', 'kb', 'meta', 'settings', 'test', 'log']);
	await tab(road, 'Panoramica', 'overview');
	await page.locator('[data-wa-overview] [data-channel-mark="whatsapp"] svg').waitFor();
	if (road.shot) await page.screenshot({ path: road.shot('wa-staff-groups') });
	const texts = {
		it: {
			settings: 'Impostazioni', test: 'Chat di prova', draft: 'Prova sulla bozza',
			intro: "Come si presenta l'agente nel primo messaggio: deve dire che è automatico.",
			calKey: 'Viene cifrata subito e la legge solo il worker: da qui non si rilegge.',
			noKey: 'Nessuna chiave: il worker usa la sua. La controlliamo con Anthropic prima di salvarla, poi viene cifrata.',
			lead: "Scrivi come scriverebbe un cliente: l'agente risponde dalla versione pubblicata, e nessun messaggio parte davvero.",
			draftLead: "Scrivi come scriverebbe un cliente: l'agente risponde dalla bozza salvata, non ancora pubblicata, e nessun messaggio parte davvero. Le modifiche non salvate non ci sono."
		},
		en: {
			settings: 'Settings', test: 'Test chat', draft: 'Test on the draft',
			intro: "How the agent introduces itself in the first message: it must say it's automated.",
			calKey: "It's encrypted at once and only the worker reads it: it can't be read back from here.",
			noKey: "No key: the worker uses its own. We check it with Anthropic before saving it, then it's encrypted.",
			lead: 'Write as a customer would: the agent answers from the published version, and no message is actually sent.',
			draftLead: "Write as a customer would: the agent answers from the saved draft, not yet published, and no message is actually sent. Unsaved changes aren't included."
		}
	};
	for (const lang of ['it', 'en']) {
		const x = texts[lang];
		if (lang === 'en') await pickLanguage(page, 'English');
		await tab(road, x.settings, 'settings');
		const settings = page.locator('[data-wa-tab="settings"]');
		await settings.getByText(x.intro, { exact: true }).waitFor();
		// the calendar key's help, and under the Anthropic key either the same (a key stored) or the no-key line
		assert.ok((await settings.getByText(x.calKey, { exact: true }).count()) >= 1);
		assert.equal((await settings.getByText(x.calKey, { exact: true }).count()) + (await settings.getByText(x.noKey, { exact: true }).count()), 2);
		if (road.shot) await page.screenshot({ path: road.shot(`wa-settings-texts-${lang}`) });
		await tab(road, x.test, 'test');
		const chat = page.locator('[data-test-chat]');
		await chat.locator('[data-channel-mark="whatsapp"] svg').waitFor();
		await chat.getByText(x.lead, { exact: true }).waitFor();
		await chat.getByLabel(x.draft).check();
		await chat.getByText(x.draftLead, { exact: true }).waitFor();
		if (road.shot) await page.screenshot({ path: road.shot(`wa-test-texts-${lang}`) });
		await chat.getByLabel(x.draft).uncheck();
	}
	await pickLanguage(page, 'Italiano');
	await tab(road, 'Panoramica', 'overview');
}
