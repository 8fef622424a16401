// The quotes road's steps, walked by the built interface in a plain chromium (quotes.e2e.mjs) and by the
// real application (tests/e2e/quotes_road.test.mjs); the road is the one of steps.mjs. The demo's quotes
// module is q-1 of Officina Rossi Srl: 64 quotes in every status and a catalogue of about a hundred.
import assert from 'node:assert/strict';
import { afterPageTimers, seen, toast } from './steps.mjs';

const rows = (page) => page.locator('[data-quotes-table] tbody tr[data-quote]');
const metric = (page, label) => page.locator(`[data-metric="${label}"] [data-value]`);
export const metricValue = async (page, label) => Number(await metric(page, label).getAttribute('data-value'));
const requests = async (road, p) => (await road.control('GET', '/__demo/requests')).filter((r) => r.path === p);

// Opens the quotes module: the first page, the figures, the status tabs with their counts.
export async function open(road) {
	const { page } = road;
	await road.control('DELETE', '/__demo/requests');
	await page.locator('[data-module-nav] [data-module="q-1"]').click();
	await page.locator('[data-quotes-table]').waitFor();
	assert.equal(await rows(page).count(), 50);
	assert.equal(await metricValue(page, 'Preventivi'), 64);
	// Showing the view sends the view request only, also once the list's search delay (250 ms) is over
	await afterPageTimers(page, 400);
	assert.deepEqual((await road.control('GET', '/__demo/requests')).filter((r) => r.path.startsWith('/app/quotes/')).map((r) => r.path + r.query), [
		'/app/quotes/101/q-1?sort=recent&limit=50'
	]);
	const sections = page.locator('[data-module-nav] [data-section]');
	assert.deepEqual(await sections.evaluateAll((els) => els.map((e) => e.dataset.section)), ['quotes', 'catalog', 'settings']);
	await page.screenshot({ path: road.shot('quotes-list') });
}

// Paging, a debounced search that keeps its tools when nothing matches, a filter and a sort.
export async function searchAndPage(road) {
	const { page } = road;
	await page.getByRole('button', { name: 'Mostra altri (50 di 64)' }).click();
	await page.waitForFunction(() => document.querySelectorAll('[data-quotes-table] tbody tr[data-quote]').length === 64);
	assert.equal(await page.getByRole('button', { name: /Mostra altri/ }).count(), 0);

	await road.control('DELETE', '/__demo/requests');
	const search = page.locator('[data-quotes-search]');
	await search.fill('bellavista');
	await page.waitForFunction(() => [...document.querySelectorAll('[data-quotes-table] tbody tr[data-quote]')].length > 0 &&
		[...document.querySelectorAll('[data-quotes-table] tbody tr[data-quote]')].every((r) => r.textContent.includes('Bellavista')));
	// One list request, once the search's pause has passed
	const lists = await requests(road, '/app/quotes/101/q-1/list');
	assert.deepEqual(lists.map((r) => r.query), ['?q=bellavista&sort=recent&limit=50']);

	await search.fill('nessuno al mondo');
	await page.locator('[data-no-match]').getByText('Nessun preventivo corrisponde.').waitFor();
	// Nothing matches, yet the search stays to be undone
	assert.equal(await search.isVisible(), true);
	await page.screenshot({ path: road.shot('quotes-no-match') });
	await search.fill('');
	await page.waitForFunction(() => document.querySelectorAll('[data-quotes-table] tbody tr[data-quote]').length === 50);

	await page.locator('[data-filter="accepted"]').click();
	await page.waitForFunction(() => [...document.querySelectorAll('[data-quotes-table] [data-status]')].every((s) => s.dataset.status === 'accepted'));
	await page.getByRole('combobox', { name: 'Ordina' }).selectOption('total_desc');
	await seen(road, (r) => r.path === '/app/quotes/101/q-1/list' && r.query === '?status=accepted&sort=total_desc&limit=50');
	await page.locator('[data-filter="all"]').click();
	await page.getByRole('combobox', { name: 'Ordina' }).selectOption('recent');
	await seen(road, (r) => r.path === '/app/quotes/101/q-1/list' && r.query === '?sort=recent&limit=50');
	await page.waitForFunction(() => document.querySelectorAll('[data-quotes-table] tbody tr[data-quote]').length === 50);
}

async function pickProduct(road, words) {
	const { page } = road;
	const picker = page.locator('[data-product-picker]');
	// The whole text at once: one search once the picker's pause has passed. (Typing key by key races the
	// pause on a loaded machine, where one key can arrive later than the pause.)
	await picker.fill(words);
	const first = page.locator('[data-product]').first();
	await first.waitFor();
	const code = await first.getAttribute('data-product');
	await first.click();
	await page.locator(`[data-quote-lines] tr[data-line]`, { hasText: code }).waitFor();
	return code;
}

// A new quote from the catalogue picker with two VAT rates; a non-number shows a warning; save.
// Answers the new quote's reference.
export async function createFromCatalogue(road) {
	const { page } = road;
	const drafts = await metricValue(page, 'Preventivi');
	await page.getByRole('button', { name: 'Nuovo preventivo' }).click();
	const editor = page.locator('[data-quote-editor]');
	await editor.waitFor();
	const title = await editor.locator('h2').innerText();
	const ref = /Preventivo (P-\d+\/\d+)/.exec(title)[1];
	assert.match(ref, /^P-65\//);
	await page.getByLabel('Azienda').fill('Hotel Sole');
	await page.getByLabel('Referente').fill('Anna Neri');

	await road.control('DELETE', '/__demo/requests');
	const picker = page.locator('[data-product-picker]');
	await picker.pressSequentially('f', { delay: 20 });
	await afterPageTimers(page, 350); // past the picker's search delay (200 ms)
	assert.equal((await requests(road, '/app/catalog/101/search')).length, 0, 'one character sends no search');
	await picker.fill('');
	await pickProduct(road, 'filtro olio');
	await pickProduct(road, 'lavaggio');
	const searches = await requests(road, '/app/catalog/101/search');
	assert.deepEqual(searches.map((r) => r.query), ['?q=filtro%20olio', '?q=lavaggio']);

	const second = page.locator('[data-quote-lines] tr[data-line="1"]');
	const qty = page.locator('[data-quote-lines] tr[data-line="0"] [data-field="qty"]');
	await qty.fill('abc');
	await qty.press('Tab');
	await page.locator('[data-number-warning]').waitFor();
	assert.equal(await qty.getAttribute('aria-invalid'), 'true');
	await qty.fill('1,5');
	await qty.press('Tab');
	await page.locator('[data-number-warning]').waitFor({ state: 'detached' });
	await second.locator('[data-field="vat"]').fill('10');
	await second.locator('[data-field="vat"]').press('Tab');
	await second.locator('[data-field="price"]').fill('1.234,50');
	await second.locator('[data-field="price"]').press('Tab');
	const vatRows = page.locator('[data-totals] [data-vat-row]');
	await page.waitForFunction(() => document.querySelectorAll('[data-totals] [data-vat-row]').length === 2);
	assert.deepEqual(await vatRows.evaluateAll((els) => els.map((e) => e.dataset.vatRow)), ['10', '22']);
	assert.match(await vatRows.first().innerText(), /IVA 10% su 1\.?234,50\s€/);
	await page.screenshot({ path: road.shot('quotes-editor') });

	await editor.getByRole('button', { name: 'Salva', exact: true }).click();
	await toast(page, 'Preventivo salvato.').waitFor();
	const total = await page.locator('[data-totals] [data-total]').innerText();
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	const row = page.locator(`[data-quote="${ref}"]`);
	await row.waitFor();
	assert.equal(await row.locator('td').last().innerText().then((s) => s.trim()), total.trim());
	assert.equal(await metricValue(page, 'Preventivi'), drafts + 1);
	return ref;
}

// Duplicate: a new number with the same lines; then a status change moves the figures without a reload.
export async function duplicateAndStatus(road, ref) {
	const { page } = road;
	await page.locator(`[data-quote="${ref}"]`).click();
	const editor = page.locator('[data-quote-editor]');
	await editor.waitFor();
	// No edit: back shows no dialog; an edit typed back to its old value shows none either
	await page.getByLabel('Referente').fill('Anna Neri X');
	await page.getByLabel('Referente').fill('Anna Neri');
	await editor.getByRole('button', { name: 'Duplica' }).click();
	await page.waitForFunction((ref) => !document.querySelector('[data-quote-editor] h2')?.textContent.includes(ref), ref);
	const dupTitle = await page.locator('[data-quote-editor] h2').innerText();
	assert.match(dupTitle, /Preventivo P-66\//);
	assert.equal(await page.locator('[data-quote-lines] tr[data-line]').count(), 2);
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	await page.locator('[data-quotes-table]').waitFor();

	const pending = await metricValue(page, 'In attesa');
	const accepted = await metricValue(page, 'Accettati');
	await page.locator(`[data-quote="${ref}"]`).click();
	await page.getByRole('radio', { name: 'Inviato' }).click();
	// A changed quote: leaving asks first; cancel stays
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	await page.getByRole('dialog').getByText('Uscire senza salvare?').waitFor();
	await page.getByRole('dialog').getByRole('button', { name: 'Salva ed esci' }).click();
	await page.locator('[data-quotes-table]').waitFor();
	const total = await page.locator(`[data-quote="${ref}"]`).locator('td').last().innerText();
	const cents = Math.round(Number(total.replace(/[^\d,]/g, '').replace(',', '.')) * 100);
	await page.waitForFunction(([p]) => Number(document.querySelector('[data-metric="In attesa"] [data-value]')?.dataset.value) === p, [pending + cents]);
	await page.locator(`[data-quote="${ref}"]`).click();
	await page.getByRole('radio', { name: 'Accettato' }).click();
	await page.locator('[data-quote-editor]').getByRole('button', { name: 'Salva', exact: true }).click();
	await toast(page, 'Preventivo salvato.').waitFor();
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	// the list comes back with its figures, which may not be drawn yet at the first look
	await page.waitForFunction(([a, p]) =>
		Number(document.querySelector('[data-metric="Accettati"] [data-value]')?.dataset.value) === a &&
		Number(document.querySelector('[data-metric="In attesa"] [data-value]')?.dataset.value) === p, [accepted + cents, pending]);
	// The figures' animation is over, for the screenshot: each shows its own value, written as it is at rest.
	await page.waitForFunction(() => [...document.querySelectorAll('[data-metric] [data-value]')].every((el) => {
		const v = Number(el.dataset.value);
		const euros = new Intl.NumberFormat('it-IT', { style: 'currency', currency: 'EUR' }).format(v / 100);
		return [String(Math.round(v)), `${Math.round(v)}%`, euros, '—'].includes(el.textContent.trim());
	}));
	await page.screenshot({ path: road.shot('quotes-kpis-moved') });
	return cents;
}

// The catalogue tab: the upload password shown once with its warning, the search table.
export async function cataloguePassword(road) {
	const { page } = road;
	await page.locator('[data-module-nav] [data-section="catalog"]').click();
	const card = page.locator('[data-catalog-card]');
	await card.waitFor();
	await card.getByRole('button', { name: 'Crea la password' }).click();
	await card.locator('[data-password-once]').waitFor();
	const password = await card.locator('[data-copy-value="Password"]').inputValue();
	assert.ok(password.length >= 20, password);
	await card.getByRole('searchbox', { name: 'Nome, codice, marca…' }).fill('batteria');
	await card.getByRole('button', { name: 'Cerca' }).click();
	await card.locator('[data-catalog-results] tbody tr').first().waitFor();
	await page.screenshot({ path: road.shot('quotes-catalogue') });
	await page.locator('[data-module-nav] [data-section="quotes"]').click();
	await page.locator('[data-quotes-table]').waitFor();
	return password;
}

// Two list requests in flight: the older, slower reply arriving last changes nothing. Only the plain
// browser's run walks it: there the page's own fetch shows when the late reply arrived, while the
// application's requests go through the shell.
export async function newestWins(road) {
	const { page, control } = road;
	const search = page.locator('[data-quotes-search]');
	await control('POST', '/__demo/faults', { method: 'GET', path: '/app/quotes/101/q-1/list', delayMs: 1500, times: 1 });
	const slow = page.waitForResponse((r) => r.url().includes('/app/quotes/101/q-1/list?q=sole'), { timeout: 10000 });
	await search.fill('sole');
	await seen(road, (r) => r.path === '/app/quotes/101/q-1/list' && r.query.startsWith('?q=sole'));
	await search.fill('');
	await page.waitForFunction(() => document.querySelectorAll('[data-quotes-table] tbody tr[data-quote]').length === 50);
	await slow;
	// a turn of the page's event loop: the late reply has been handled (and dropped)
	await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
	assert.equal(await rows(page).count(), 50);
	await control('DELETE', '/__demo/faults');
}

// A changed quote whose save the server refuses downloads no PDF and stays changed.
export async function refusedSaveNoPdf(road, ref) {
	const { page, control } = road;
	await page.locator(`[data-quote="${ref}"]`).click();
	const editor = page.locator('[data-quote-editor]');
	const id = await editor.getAttribute('data-quote-editor');
	await page.getByLabel('Note', { exact: true }).fill('Da non salvare');
	await control('POST', '/__demo/faults', { method: 'PATCH', path: `/app/quotes/101/q-1/${id}`, status: 500, body: { error: { message: 'Salvataggio rifiutato' } } });
	await control('DELETE', '/__demo/requests');
	await editor.getByRole('button', { name: 'PDF' }).click();
	await toast(page, 'Salvataggio rifiutato').waitFor();
	// the save is over (the button takes clicks again) and the step stopped there
	await page.waitForFunction(() => [...document.querySelectorAll('[data-quote-editor] button')].some((b) => b.textContent.trim() === 'PDF' && !b.disabled));
	await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
	assert.equal((await requests(road, `/app/quotes/101/q-1/${id}/pdf`)).length, 0);
	assert.equal(await editor.getByRole('button', { name: 'Salva', exact: true }).isEnabled(), true);
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	await page.getByRole('dialog').getByRole('button', { name: 'Esci senza salvare' }).click();
	await page.locator('[data-quotes-table]').waitFor();
	await control('DELETE', '/__demo/faults');

	// Duplicate of an edited quote, leaving without saving: the copy carries the edit, the quote does not
	await page.locator(`[data-quote="${ref}"]`).click();
	const notes = page.getByLabel('Note', { exact: true });
	const before = await notes.inputValue();
	await notes.fill('Copia modificata');
	await editor.getByRole('button', { name: 'Duplica' }).click();
	await page.getByRole('dialog').getByRole('button', { name: 'Esci senza salvare' }).click();
	await page.waitForFunction((ref) => !document.querySelector('[data-quote-editor] h2')?.textContent.includes(ref), ref);
	assert.equal(await page.getByLabel('Note', { exact: true }).inputValue(), 'Copia modificata');
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	await page.locator(`[data-quote="${ref}"]`).click();
	assert.equal(await page.getByLabel('Note', { exact: true }).inputValue(), before);
	await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
	await page.locator('[data-quotes-table]').waitFor();
}

// The settings form: saved only once the server accepted it.
export async function settings(road) {
	const { page } = road;
	await page.locator('[data-module-nav] [data-section="settings"]').click();
	const form = page.locator('[data-quote-settings]');
	await form.waitFor();
	await form.getByLabel('Validità (giorni)').fill('45');
	await form.getByText('Modifiche non salvate').waitFor();
	await form.getByRole('button', { name: 'Salva' }).click();
	await toast(page, 'Impostazioni: salvato.').waitFor();
	await seen(road, (r) => r.method === 'PUT' && r.path === '/app/quotes/101/q-1/settings');
	await form.getByText('Modifiche non salvate').waitFor({ state: 'detached' });
	await page.screenshot({ path: road.shot('quotes-settings') });
	await page.locator('[data-module-nav] [data-section="quotes"]').click();
	await page.locator('[data-quotes-table]').waitFor();
}
