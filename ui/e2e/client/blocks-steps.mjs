// Steps of the second road through the block views (the maintenance module of the demo company):
// the info sheet, the credentials vault from the team key to a sealed send opened by the demo server,
// notes, questions both ways, a published report, automation figures and links. Walked by the plain
// browser run and by the real application's run; imports nothing but node's own modules.
import assert from 'node:assert/strict';
import { generateKeyPairSync } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { toast, sleep } from './steps.mjs';

export const PASSPHRASE = 'la passphrase del team è lunga';

const section = (page, key) => page.locator(`[data-module-nav] [data-section="${key}"]`);
const asClient = (control) => control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: false });
async function open(page, key) {
	await section(page, key).click();
	await page.locator(`[role="tabpanel"][data-block="${key}"]`).waitFor();
}
// The staff's view of the blocks for the signed-in client, or back to the client's; the block is
// opened again so that it loads with the new role.
async function asStaff({ page, control }, on, key) {
	await control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on });
	await open(page, key === 'scheda' ? 'domande' : 'scheda');
	await open(page, key);
}
async function until(fn, what) {
	for (let i = 0; i < 200; i++) {
		const v = await fn();
		if (v) return v;
		await sleep(50);
	}
	assert.fail(`timed out waiting for ${what}`);
}

export async function info({ page, shot }) {
	await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click().catch(() => {});
	await page.locator('[data-module-nav] [data-module="mn-1"]').click();
	const sheet = page.locator('[data-info]');
	await sheet.waitFor();
	await sheet.locator('[data-site-cover]').getByText('officinarossi.example').first().waitFor();
	assert.equal(await sheet.locator('[data-main-url]').innerText(), 'https://www.officinarossi.example/');
	await sheet.getByText('shop.officinarossi.example').first().waitFor();
	// Facts: a select shows its option's label, an url its host, an empty field nothing, a team field nothing for a client.
	assert.equal(await sheet.locator('[data-fact="piano"] dd').innerText(), 'Plus');
	assert.equal(await sheet.locator('[data-fact="analytics"] dd').innerText(), 'analytics.example.com');
	assert.equal(await sheet.locator('[data-fact="vuoto"]').count(), 0);
	assert.equal(await sheet.locator('[data-fact="accordi"]').count(), 0);
	await sheet.locator('[data-text-field="presentazione"] strong', { hasText: 'aggiornamenti' }).waitFor();
	// The overview: the question waiting on the client comes first, highlighted.
	const tiles = sheet.locator('[data-status-overview] [data-tile]');
	await until(async () => (await tiles.allInnerTexts()).every((x) => !x.includes('Caricamento')), 'the tiles to load');
	const order = await tiles.evaluateAll((els) => els.map((e) => e.dataset.tile));
	assert.equal(order[0], 'domande');
	assert.match(await tiles.first().innerText(), /Aspetta te|Waiting on you/);
	assert.match(await sheet.locator('[data-tile="report"]').innerText(), /Ultimo report: \S+ \d{4}/);
	assert.equal(await sheet.locator('[data-tile="note"]').count(), 0);
	await page.screenshot({ path: shot('blocks-info') });
	await sheet.locator('[data-tile="link"]').click();
	await page.locator('[data-links]').waitFor();
}

export async function credentials(road) {
	const { page, control, shot } = road;
	await asClient(road.control);
	await control('POST', '/__demo/vault', { clear: true, passphrase: PASSPHRASE, serve: null });
	await open(page, 'accessi');
	await page.locator('[data-not-ready]').waitFor();

	// Staff set up the team key: 11 characters cannot, 12 can; the fingerprint shows once it is set up.
	await asStaff(road, true, 'accessi');
	await page.getByRole('button', { name: 'Crea la chiave del team' }).click();
	const create = page.getByRole('button', { name: 'Crea la chiave', exact: true });
	await page.getByLabel('Passphrase del team', { exact: true }).fill('undici cara');
	await page.getByLabel('Ripeti la passphrase').fill('undici cara');
	await page.getByText('Almeno 12 caratteri.').waitFor();
	assert.equal(await create.isDisabled(), true);
	await page.getByLabel('Passphrase del team', { exact: true }).fill(PASSPHRASE);
	await page.getByLabel('Ripeti la passphrase').fill(PASSPHRASE);
	await create.click();
	await toast(page, "Sbloccate per questa sessione dell'app.").waitFor({ timeout: 20000 });
	const status = page.locator('[data-key-status]');
	const staffPrint = await status.locator('[data-fingerprint]').getAttribute('data-fingerprint');
	assert.match(staffPrint, /^([0-9A-F]{4} ){7}[0-9A-F]{4}$/);
	assert.equal(await status.locator('[data-served-mismatch]').count(), 0);
	const afterSetup = await control('GET', '/__demo/vault');
	assert.equal(afterSetup.keys.length, 1);
	assert.deepEqual(afterSetup.checks.map((c) => [c.ok, c.iterations]), [[true, 600000]], 'the wrapped key unwraps under the passphrase with node:crypto');
	await page.screenshot({ path: shot('blocks-credentials-setup') });

	// The client sends a credential; the fingerprint beside the form is the staff's.
	await asStaff(road, false, 'accessi');
	const form = page.locator('[data-send-form]');
	assert.equal(await form.locator('[data-fingerprint]').getAttribute('data-fingerprint'), staffPrint);
	await form.getByLabel('A cosa serve').fill('  Pannello del registrar  ');
	await form.getByLabel('Indirizzo').fill('https://registrar.example/login');
	await form.getByLabel('Utente').fill('officina');
	await form.getByLabel('Password').fill('Sicura  con spazi ');
	await form.getByLabel('Note').fill('PIN 2468\nseconda riga');
	await form.getByRole('button', { name: 'Cifra e invia' }).click();
	await toast(page, 'Credenziale cifrata e inviata.').waitFor();
	await page.locator('[data-credential="Pannello del registrar"]').getByText('Cifrata · la legge solo il team Tavlo', { exact: false }).waitFor();
	const sent = await until(async () => (await control('GET', '/__demo/vault')).checks.find((c) => c.item), 'the server to open the record');
	assert.deepEqual(sent, {
		item: sent.item, label: 'Pannello del registrar', keyId: afterSetup.keys[0].id, ok: true,
		entry: { url: 'https://registrar.example/login', username: 'officina', password: 'Sicura  con spazi ', notes: 'PIN 2468\nseconda riga' }
	}, 'node:crypto opens what the page sealed, values as typed');
	const requests = await control('GET', '/__demo/requests');
	assert.ok(!JSON.stringify(requests).includes('Sicura  con spazi'), 'the password never travels in the clear');
	await page.screenshot({ path: shot('blocks-credentials-client') });

	// Staff lock, a wrong passphrase, unlock, show, copy, lock.
	await asStaff(road, true, 'accessi');
	await status.getByRole('button', { name: 'Blocca' }).click();
	const pass = status.getByPlaceholder('Passphrase del team');
	await pass.fill('non è questa la passphrase');
	await status.getByRole('button', { name: 'Sblocca' }).click();
	await toast(page, 'Passphrase sbagliata.').waitFor({ timeout: 20000 });
	await pass.fill(PASSPHRASE);
	await status.getByRole('button', { name: 'Sblocca' }).click();
	await status.getByRole('button', { name: 'Blocca' }).waitFor({ timeout: 20000 });
	const row = page.locator('[data-credential="Pannello del registrar"]');
	// The toasts of the steps above stack over the foot of the window, where this row may sit, and a
	// pointer resting on them keeps them: its buttons are pressed from the keyboard, as a user may too.
	await row.getByRole('button', { name: 'Mostra' }).focus();
	await page.keyboard.press('Enter');
	await row.locator('[data-field="password"] dd').getByText('Sicura  con spazi').waitFor();
	assert.equal(await row.locator('[data-field="notes"] dd').innerText(), 'PIN 2468\nseconda riga');
	const copy = row.locator('[data-field="password"]').getByRole('button', { name: 'Copia' });
	await copy.focus();
	await page.keyboard.press('Enter');
	await toast(page, 'Copiato.').waitFor();
	if (road.readClipboard) assert.equal(await road.readClipboard(), 'Sicura  con spazi ');
	// The seeded records were sealed to the demo's old key: they cannot be opened with this one.
	await page.screenshot({ path: shot('blocks-credentials-open') });
	await status.getByRole('button', { name: 'Blocca' }).click();
	assert.equal(await row.locator('[data-opened]').count(), 0, 'locking forgets every opened entry');
	assert.equal(await row.getByRole('button', { name: 'Mostra' }).count(), 0);
	const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
	assert.ok(!stored.includes('Sicura') && !stored.includes(PASSPHRASE), 'nothing secret in local storage');

	// A server that hands out another key: the client refuses to seal.
	await asStaff(road, false, 'accessi');
	const other = generateKeyPairSync('ec', { namedCurve: 'prime256v1' }).publicKey.export({ format: 'jwk' });
	await control('POST', '/__demo/vault', { serve: { kty: 'EC', crv: 'P-256', x: other.x, y: other.y } });
	await open(page, 'link');
	await open(page, 'accessi');
	await page.locator('[data-key-changed]').getByText('La chiave del team è cambiata').waitFor();
	assert.equal(await page.locator('[data-send-form]').count(), 0);
	await page.screenshot({ path: shot('blocks-credentials-changed') });
	await control('POST', '/__demo/vault', { serve: null });
}

export async function notes(road) {
	const { page, shot } = road;
	await asClient(road.control);
	await open(page, 'appunti');
	const box = page.locator('[data-notes]');
	await box.getByPlaceholder('Scrivi una nota…').fill('Nuove foto: **bottega** e _vetrina_');
	await box.getByRole('button', { name: 'Aggiungi una nota' }).click();
	const typed = box.locator('[data-note]', { hasText: 'Nuove foto' });
	await typed.locator('strong', { hasText: 'bottega' }).waitFor();
	await typed.locator('em', { hasText: 'vetrina' }).waitFor();
	// Their own notes carry the buttons, the team's do not.
	const id = await until(async () => {
		const v = await typed.getAttribute('data-note');
		return v && !v.startsWith('tmp-') ? v : null;
	}, 'the note to be stored');
	const mine = box.locator(`[data-note="${id}"]`);
	await mine.hover();
	await mine.getByRole('button', { name: 'Modifica' }).click();
	await mine.locator('textarea').fill('Nuove foto: **bottega**, _vetrina_ e cortile');
	await mine.getByRole('button', { name: 'Salva' }).click();
	await box.locator('[data-note]', { hasText: 'cortile' }).getByText('modificato').waitFor();
	assert.equal(await box.locator('[data-note]', { hasText: 'Ricevute, grazie' }).getByRole('button', { name: 'Modifica' }).count(), 0);
	await page.screenshot({ path: shot('blocks-notes') });
}

export async function questions(road) {
	const { page, control, shot, scratch } = road;
	await asClient(road.control);
	await open(page, 'domande');
	const q = page.locator('[data-question="Possiamo spegnere il **vecchio modulo contatti**?"]');
	await q.getByText('Bloccante').waitFor();
	await q.getByRole('button', { name: /Sì, spegnetelo/ }).click();
	const file = path.join(scratch, 'schermata modulo.txt');
	fs.writeFileSync(file, 'il modulo contatti\n');
	await q.locator('input[data-answer-files]').setInputFiles(file);
	await q.locator('[data-answer-file="schermata modulo.txt"]').waitFor();
	await q.getByRole('button', { name: 'Invia la risposta' }).click();
	await toast(page, 'Risposta inviata.').waitFor();
	// The client asks the team.
	await page.getByRole('button', { name: 'Chiedi al team' }).click();
	await page.getByLabel('La tua domanda').fill('Possiamo avere un report anche a metà mese?');
	await page.locator('[data-ask]').getByRole('button', { name: 'Invia la domanda' }).click();
	await toast(page, 'Domanda inviata al team.').waitFor();
	await page.locator('[data-question="Possiamo avere un report anche a metà mese?"]').waitFor();
	await page.screenshot({ path: shot('blocks-questions-client') });

	// Staff: the answer with its file arrived; staff answer the client's question and ask a blocking one with choices.
	await asStaff(road, true, 'domande');
	await page.locator('[data-filter="answered"]').click();
	const answered = page.locator('[data-question="Possiamo spegnere il **vecchio modulo contatti**?"]');
	await answered.locator('[data-answer]').getByText('Sì, spegnetelo').waitFor();
	await answered.getByRole('button', { name: 'schermata modulo.txt' }).waitFor();
	await page.locator('[data-filter="open"]').click();
	const theirs = page.locator('[data-question="Possiamo avere un report anche a metà mese?"]');
	await theirs.getByLabel('Rispondi al cliente…').fill('Sì, dal prossimo mese.');
	await theirs.getByRole('button', { name: 'Rispondi', exact: true }).click();
	await page.getByRole('button', { name: 'Chiedi qualcosa al cliente…' }).click();
	const composer = page.locator('[data-composer]');
	await composer.getByLabel('Domanda', { exact: true }).fill('Quale orario per la manutenzione?');
	const choice = composer.getByRole('textbox', { name: 'Risposte possibili' });
	await choice.fill('Di notte');
	await choice.press('Enter');
	await choice.fill('La domenica');
	await choice.press('Enter');
	await composer.getByLabel(/Bloccante/).check();
	await composer.getByRole('button', { name: 'Invia ora' }).click();
	await page.locator('[data-question="Quale orario per la manutenzione?"]').getByText('Bloccante').waitFor();
	await page.screenshot({ path: shot('blocks-questions-staff') });

	await asStaff(road, false, 'domande');
	await page.locator('[data-filter="open"]').click();
	const asked = page.locator('[data-question="Quale orario per la manutenzione?"]');
	await asked.getByRole('button', { name: /La domenica/ }).waitFor();
	await asked.getByText('Bloccante').waitFor();
	await page.locator('[data-filter="closed"]').click();
	await page.locator('[data-question="Possiamo avere un report anche a metà mese?"]').getByText('Sì, dal prossimo mese.').waitFor();
	void control;
}

export async function report(road) {
	const { page, shot } = road;
	await asClient(road.control);
	await open(page, 'report');
	const cards = page.locator('[data-report] article');
	assert.equal(await cards.count(), 1, 'the client sees the published report only');
	await cards.first().locator('[data-count="update"]').getByText('2 aggiornamenti').waitFor();
	await asStaff(road, true, 'report');
	// The block shows what it held while the staff's data loads.
	await until(async () => (await cards.count()) === 2, 'the draft to show to staff');
	const draft = cards.first();
	await draft.getByText('Bozza', { exact: true }).waitFor();
	await draft.getByRole('button', { name: 'Pubblica' }).click();
	await toast(page, 'Report pubblicato: il cliente lo vede.').waitFor();
	await draft.getByRole('button', { name: 'Avvisa il cliente' }).click();
	await toast(page, 'Email inviata a 1 contatto.').waitFor();
	await page.screenshot({ path: shot('blocks-report-staff') });
	await asStaff(road, false, 'report');
	await until(async () => (await cards.count()) === 2 && (await page.getByText('Bozza', { exact: true }).count()) === 0, 'the published month to reach the client');
	await cards.first().getByText('Corretto il modulo preventivi').waitFor();
	await page.screenshot({ path: shot('blocks-report-client') });
}

export async function automations({ page, shot, control }) {
	await asClient(control);
	await open(page, 'automazioni');
	const box = page.locator('[data-automations]');
	await box.locator('[data-automation="Sincronizzazione magazzino"]').getByText('12 errori').waitFor();
	const figures = await box.locator('[data-figure] p:first-child').allInnerTexts();
	// Italian groups digits from five on (1636, 12.345).
	assert.deepEqual(figures, ['3,8', '1636', '4']);
	await box.locator('[data-automation="Fatture ai commercialisti"]').getByText('In pausa').waitFor();
	await box.locator('[data-automation="Preventivi dal sito al gestionale"]').getByText('1284 esecuzioni').waitFor();
	await page.screenshot({ path: shot('blocks-automations') });
}

export async function links(road) {
	const { page, shot } = road;
	await asClient(road.control);
	await open(page, 'link');
	const box = page.locator('[data-links]');
	assert.deepEqual(await box.locator('[data-link]').evaluateAll((els) => els.map((e) => e.dataset.link)), ['Sito di prova', 'Cartella condivisa', 'Ambiente locale']);
	await box.getByRole('button', { name: 'Aggiungi un link' }).click();
	const form = box.locator('[data-link-form]');
	await form.getByLabel('Nome').fill('Nuovo ambiente');
	await form.getByLabel('Indirizzo').fill('ftp://files.example');
	await form.getByLabel('Nota').focus();
	await form.getByText('Scrivi un indirizzo web').waitFor();
	await form.getByLabel('Indirizzo').fill('localhost:5173/prova');
	// Leaving the field clears the mark (and its message) before the click.
	await form.getByLabel('Indirizzo').press('Tab');
	assert.equal(await form.getByText('Scrivi un indirizzo web').count(), 0);
	await form.getByRole('button', { name: 'Aggiungi un link' }).click();
	const added = box.locator('[data-link="Nuovo ambiente"]');
	await added.getByText('localhost').waitFor();
	await until(async () => (await road.control('GET', '/__demo/requests')).some((r) => r.method === 'POST' && r.path.endsWith('/mn-1/link/items')), 'the link to be sent');
	// The earlier steps' notices lie over the row's end, and they stay while the notices' list holds a
	// press whose release it never saw (an undo pressed in a notice that then went): a press and release
	// on a notice, then the pointer away, and they go, as a user's would.
	const notice = page.locator('[data-sonner-toast]').first();
	if (await notice.count()) await notice.click({ position: { x: 40, y: 10 } });
	await page.mouse.move(5, 5);
	await page.waitForFunction(() => document.querySelectorAll('[data-sonner-toast]').length === 0, null, { timeout: 20000 });
	await added.hover();
	await added.getByRole('button', { name: 'Modifica' }).click();
	await page.getByLabel('Nome').fill('Ambiente di prova');
	await page.getByRole('button', { name: 'Salva' }).click();
	const edited = box.locator('[data-link="Ambiente di prova"]');
	await edited.waitFor();
	await edited.hover();
	await edited.getByRole('button', { name: 'Copia il link' }).click();
	await toast(page, 'Link copiato.').waitFor();
	if (road.readClipboard) assert.equal(await road.readClipboard(), 'https://localhost:5173/prova');
	// The team's link offers no change to the client.
	await box.locator('[data-link="Sito di prova"]').hover();
	assert.equal(await box.locator('[data-link="Sito di prova"]').getByRole('button', { name: 'Modifica' }).count(), 0);
	await page.screenshot({ path: shot('blocks-links') });
}
