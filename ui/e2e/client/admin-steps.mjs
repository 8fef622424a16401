// The steps of the console's settings road, walked by both end-to-end runs in both languages: the built
// interface in a plain Debian chromium (ui/e2e/client/admin.e2e.mjs) and the real application under Xvfb
// (tests/e2e/console_road.test.mjs). Like steps.mjs it imports nothing but node's own modules.
//
// A step takes a `road`:
//   page                        the signed-in staff page (a playwright-core Page)
//   control(m, path, body)      the demo server's control routes, answering the parsed JSON
//   team(m, path, body)         the API as a staff member: the parsed JSON answer
//   pickLocalFiles(sel, paths)  files of this machine into a file input
//   scratch                     a folder of the run's own for the files it writes
//   screen(name)                keeps a picture of what the user sees under that name
// and the language the interface shows ("it" or "en"), then what the step works on.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { seen, sleep, toast, goTo } from './steps.mjs';

export const TEXT = {
	it: {
		saved: 'Salvato.',
		noContacts: 'Nessun contatto.',
		welcomeSent: (e) => `Email di benvenuto inviata a ${e}.`,
		welcomeFailed: (e) => `Contatto aggiunto, ma l'email di benvenuto a ${e} non è partita.`,
		weeklyOn: 'Email settimanale attiva',
		weeklyOff: 'Email settimanale spenta',
		sees: 'Vede solo questi moduli, e in Richieste le richieste generali o su questi:',
		noLogo: 'Ancora nessun logo.',
		uploadLogo: 'Carica un logo',
		replaceLogo: 'Sostituisci il logo',
		adjusted: (c) => `Con questo colore il testo bianco dei bottoni non si leggeva bene: l'app usa ${c}, la stessa tinta più scura.`,
		imagesTitle: 'Immagini',
		park: 'Aspettiamo il cliente',
		parked: 'Tolta da «In attesa di noi»: torna quando il cliente risponde.',
		unpark: 'Rimetti in elenco',
		clearSearch: 'Cancella la ricerca',
		call: 'Chiamata',
		notFound: 'Pagina non trovata.',
		home: "Torna all'inizio",
		trial: 'in prova',
		paused: 'in pausa',
	},
	en: {
		saved: 'Saved.',
		noContacts: 'No contacts.',
		welcomeSent: (e) => `Welcome email sent to ${e}.`,
		welcomeFailed: (e) => `Contact added, but the welcome email to ${e} didn't go out.`,
		weeklyOn: 'Weekly email on',
		weeklyOff: 'Weekly email off',
		sees: 'Sees only these modules, and in Requests the general ones or about these:',
		noLogo: 'No logo yet.',
		uploadLogo: 'Upload a logo',
		replaceLogo: 'Replace the logo',
		adjusted: (c) => `White button text didn't read well on this colour: the app uses ${c}, the same hue darker.`,
		imagesTitle: 'Images',
		park: 'Waiting on the client',
		parked: 'Off «Waiting on us»: it comes back when the client answers.',
		unpark: 'Back on the list',
		clearSearch: 'Clear search',
		call: 'Call',
		notFound: 'Page not found.',
		home: 'Back to the start',
		trial: 'trial',
		paused: 'paused',
	},
};

// The settings road in one language, on companies of its own so that the Italian and the English walks
// each start from the seed.
export const WALKS = {
	it: {
		search: { text: 'panificio', finds: ['104'], enterOpens: { text: 'bianchi', company: '102' } },
		contacts: { company: '103', email: 'marta@ferramentagalli.example', failing: 'ufficio@ferramentagalli.invalid' },
		branding: { company: '103', colour: '#FFEE00', readable: '#756d00' },
		identity: { company: '103', rename: 'Ferramenta Galli Snc', maxSide: 1600, quality: 70 },
		parking: {
			company: '104', thread: 'th-n1', subject: 'Foto per il sito',
			questions: { company: '101', instance: 'mn-1', block: 'domande', items: [{ filter: 'open', text: 'Si può aggiungere una pagina per le offerte?' }] }
		},
		size: { company: '101', instance: 'mn-1', block: 'files', name: 'scheda-tecnica.bin', bytes: 1_572_864, reads: '1,5 MB' }
	},
	en: {
		search: { text: 'galli', finds: ['103'], enterOpens: { text: 'rossi', company: '101' } },
		contacts: { company: '104', email: 'paolo@panificioneri.example', failing: 'forno@panificioneri.invalid' },
		branding: { company: '104', colour: '#FDE047', readable: '#796c22' },
		identity: { company: '104', rename: 'Panificio Neri & Figli', maxSide: 3000, quality: 85 },
		parking: {
			company: '104', thread: 'th-w2', subject: 'Orari di apertura',
			questions: { company: '101', instance: 'mn-1', block: 'domande', items: [{ filter: 'answered', text: 'Chi riceve le email del modulo ordini?' }] }
		},
		size: { company: '101', instance: 'mn-1', block: 'files', name: 'datasheet.bin', bytes: 2_621_440, reads: '2.5 MB' }
	}
};

const sidebar = (page) => page.locator('[data-console-sidebar]');
const companyOf = async (road, id) => (await road.team('GET', '/app/admin/companies')).companies.find((c) => c.id === id);
const until = async (check, what, tries = 100) => {
	for (let i = 0; i < tries; i++) {
		if (await check()) return;
		await sleep(100);
	}
	assert.fail(`never came: ${what}`);
};

/**
 * A mark in the demo server's log of one method and path: `since()` answers the JSON bodies of the requests
 * logged after it, in order (undefined for a request without one).
 */
async function logMark(road, method, p) {
	const bodies = async () => (await road.control('GET', `/__demo/requests?path=${encodeURIComponent(p)}`)).filter((r) => r.method === method).map((r) => r.body);
	const from = (await bodies()).length;
	return { since: async () => (await bodies()).slice(from) };
}

/** Ctrl+R, and the wait until the refresh has rebuilt the content area: `shown` (a selector in it) replaced. */
async function refreshed(page, shown) {
	const before = await page.locator(shown).elementHandle();
	await page.keyboard.press('Control+r');
	await page.waitForFunction((el) => !el.isConnected, before);
	await page.locator(shown).waitFor();
}

/** The page's language tag is the language it shows. */
export async function languageTag({ page }, lang) {
	assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
}

/** Back to the overview, then a company's own page (its sidebar of modules and settings). */
export async function openCompany({ page }, company) {
	await page.locator('[data-console-home]').click();
	await sidebar(page).locator(`[data-nav-company="${company}"]`).click();
	await page.locator(`[data-console-tabs] [data-tab="${company}"][aria-selected=true]`).waitFor();
	// the company may open at one of its modules: its own row goes back to the company's settings
	const nav = sidebar(page).locator('[data-console-nav="company"], [data-nav-back-company]').first();
	await nav.waitFor();
	if (await sidebar(page).locator('[data-nav-back-company]').count()) await sidebar(page).locator('[data-nav-back-company]').click();
	await sidebar(page).locator('[data-console-nav="company"]').waitFor();
}

/** A company's settings at one of their sections. */
export async function openSection(road, company, section) {
	await openCompany(road, company);
	await sidebar(road.page).locator(`[data-nav-section="${section}"]`).click();
	await road.page.locator(`[data-company-editor="${section}"]`).waitFor();
}

/** One module instance of a company, at one of its blocks. */
export async function openBlock(road, company, instance, block) {
	await openCompany(road, company);
	await sidebar(road.page).locator(`[data-nav-instance="${instance}"]`).click();
	await sidebar(road.page).locator(`[data-instance-nav="${instance}"] [data-section="${block}"]`).click();
	await road.page.locator(`[data-block="${block}"]`).waitFor();
}

/**
 * The companies search with its keys. Where it is on screen Ctrl+K is the search's (its field shows the
 * key); a second press in the focused field, and every press elsewhere, is the palette's.
 */
export async function searchKeys(road, lang, { text, finds, enterOpens }) {
	const { page } = road;
	const T = TEXT[lang];
	await page.locator('[data-console-home]').click();
	const field = page.locator('[data-company-search]');
	const palette = page.locator('[data-command-palette]');
	const focused = () => page.evaluate(() => document.activeElement === document.querySelector('[data-company-search]'));
	await field.waitFor();
	// the cards' counts read with a space on both sides of every middle dot
	// (Officina Rossi has an activation on trial or paused, whatever the road did before)
	const line = await page.locator('[data-company-card="101"] [data-card-counts]').innerText();
	assert.match(line, new RegExp(` · 1 (${T.trial}|${T.paused})`), line);
	assert.doesNotMatch(line, /\S·|·\S/);
	assert.equal(await page.locator('[data-search-shortcut]').innerText(), 'Ctrl K');
	await page.locator('[data-overview] h1').click();
	await page.keyboard.press('Control+k');
	await until(focused, 'the search focused by Ctrl+K');
	assert.equal(await palette.count(), 0, 'Ctrl+K opened the palette over the search');
	await page.keyboard.type(text);
	await page.locator('[data-search-count]').getByText(`${finds.length} / 4`).waitFor();
	assert.deepEqual(await page.locator('[data-company-card]').evaluateAll((els) => els.map((e) => e.dataset.companyCard)), finds);
	assert.equal(await page.locator('[data-search-shortcut]').count(), 0, 'the shortcut beside typed text');
	await road.screen(`search-${lang}`);
	// Ctrl+K from elsewhere selects what is typed
	await page.locator('[data-overview] h1').click();
	await page.keyboard.press('Control+k');
	await until(async () => (await page.evaluate(() => {
		const f = document.querySelector('[data-company-search]');
		return document.activeElement === f && f.selectionStart === 0 && f.selectionEnd === f.value.length;
	})), 'the typed text selected');
	// Escape empties it, the clear button too and keeps the focus
	await page.keyboard.press('Escape');
	assert.equal(await field.inputValue(), '');
	assert.equal(await page.locator('[data-company-card]').count(), 4);
	await page.keyboard.type(text);
	await page.getByRole('button', { name: T.clearSearch }).click();
	assert.equal(await field.inputValue(), '');
	assert.equal(await focused(), true, 'the clear button took the focus away');
	// a second Ctrl+K in the focused field is the palette's, and a third closes it
	await page.keyboard.press('Control+k');
	await palette.waitFor();
	await page.keyboard.press('Control+k');
	await palette.waitFor({ state: 'detached' });
	// Enter opens the first company found
	await field.fill(enterOpens.text);
	await field.press('Enter');
	await page.locator(`[data-console-tabs] [data-tab="${enterOpens.company}"][aria-selected=true]`).waitFor();
	// without the search on screen the key is the palette's at once
	await page.keyboard.press('Control+k');
	await palette.waitFor();
	await page.keyboard.press('Escape');
	await palette.waitFor({ state: 'detached' });
}

/** Contacts: added with and without a working welcome e-mail, the weekly e-mail, a member's modules, a removal. */
export async function contacts(road, lang, { company, email, failing }) {
	const { page } = road;
	const T = TEXT[lang];
	await openSection(road, company, 'contacts');
	const row = (e) => page.locator(`[data-contact="${e}"]`);
	const before = (await companyOf(road, company)).contacts.length;
	if (before === 0) await page.locator('[data-contacts]').getByText(T.noContacts).waitFor();
	const contactsPath = `/app/admin/companies/${company}/contacts`;
	const adds = await logMark(road, 'POST', contactsPath);
	await page.locator('[data-field="contact-email"]').fill(`  ${email.toUpperCase()} `);
	assert.equal(await page.locator('[data-send-welcome]').isChecked(), true);
	await page.locator('[data-add]').click();
	// shown at once, before the server's answer: the e-mail in lower case, no controls yet
	await row(email).waitFor();
	assert.equal(await page.locator('[data-field="contact-email"]').inputValue(), '');
	await toast(page, T.welcomeSent(email)).waitFor();
	await row(email).and(page.locator(':not([data-pending])')).waitFor();
	const added = (await companyOf(road, company)).contacts.find((p) => p.email === email);
	assert.ok(added, 'the server has no such contact');
	assert.ok((await road.control('GET', '/__demo/welcomes')).sent.some((w) => w.email === email), 'no welcome e-mail went out');
	// the address as the server takes it: trimmed, in lower case, with the welcome e-mail asked for
	assert.deepEqual(await adds.since(), [{ email, notify: true }]);
	// a contact's own settings are addressed by its customer id
	const contactPath = `${contactsPath}/${encodeURIComponent(added.customerId)}`;
	const weeklies = await logMark(road, 'PUT', `${contactPath}/weekly`);
	const roles = await logMark(road, 'PUT', `${contactPath}/role`);

	// the weekly e-mail, stored by customer id
	const weekly = row(email).locator('[data-weekly]');
	assert.equal(await weekly.innerText(), T.weeklyOff);
	await weekly.click();
	await seen(road, (r) => r.method === 'PUT' && r.path === `/app/admin/companies/${company}/contacts/${encodeURIComponent(added.customerId)}/weekly`, 'the weekly switch');
	await row(email).locator('[data-weekly="true"]').waitFor();
	await until(async () => (await companyOf(road, company)).contacts.find((p) => p.email === email)?.weekly === true, 'the weekly e-mail stored');
	assert.deepEqual(await weeklies.since(), [{ on: true }]);

	// a member sees only the modules ticked
	await row(email).locator('[data-role]').selectOption('member');
	await row(email).getByText(T.sees).waitFor();
	const box = row(email).locator('[data-member-module]').first();
	const instance = await box.getAttribute('data-member-module');
	await until(async () => (await companyOf(road, company)).contacts.find((p) => p.email === email)?.role === 'member', 'the member role stored');
	await box.check();
	await until(async () => JSON.stringify((await companyOf(road, company)).contacts.find((p) => p.email === email)?.modules) === JSON.stringify([instance]), 'the member module stored');
	assert.deepEqual(await roles.since(), [{ role: 'member', modules: [] }, { role: 'member', modules: [instance] }]);

	// a welcome e-mail that does not go out
	await page.locator('[data-field="contact-email"]').fill(failing);
	await page.locator('[data-add]').click();
	await toast(page, T.welcomeFailed(failing)).waitFor();
	await row(failing).and(page.locator(':not([data-pending])')).waitFor();
	await road.screen(`contacts-${lang}`);
	// removed by the contact's own id
	const gone = (await companyOf(road, company)).contacts.find((p) => p.email === failing);
	const removals = await logMark(road, 'DELETE', `${contactsPath}/${encodeURIComponent(gone.id)}`);
	await row(failing).locator('[data-remove-contact]').click();
	await row(failing).waitFor({ state: 'detached' });
	await until(async () => !(await companyOf(road, company)).contacts.some((p) => p.email === failing), 'the removal stored');
	assert.equal((await removals.since()).length, 1, 'the removal went by another address');

	// what the server stored is what the console shows after a refresh
	await refreshed(page, '[data-contacts]');
	await row(email).locator('[data-weekly="true"]').waitFor();
	assert.equal(await row(email).locator('[data-role]').inputValue(), 'member');
	assert.equal(await row(email).locator(`[data-member-module="${instance}"]`).isChecked(), true);
	assert.equal(await row(failing).count(), 0);
}

/** A small square PNG of one colour, written into the road's scratch folder. */
export function writePng(folder, name, side, [r, g, b]) {
	const chunk = (type, data) => {
		const len = Buffer.alloc(4);
		len.writeUInt32BE(data.length);
		const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
		const crc = Buffer.alloc(4);
		crc.writeUInt32BE(zlib.crc32(body) >>> 0);
		return Buffer.concat([len, body, crc]);
	};
	const header = Buffer.alloc(13);
	header.writeUInt32BE(side, 0);
	header.writeUInt32BE(side, 4);
	header.set([8, 2, 0, 0, 0], 8);
	const rows = Buffer.alloc(side * (1 + side * 3));
	for (let y = 0; y < side; y++) for (let x = 0; x < side; x++) rows.set([r, g, b], y * (1 + side * 3) + 1 + x * 3);
	const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
	const file = path.join(folder, name);
	fs.writeFileSync(file, png);
	return file;
}

/** Brand: a logo uploaded, shown at once and served back, replaced and removed; a colour that needed darkening, saved alone. */
export async function branding(road, lang, { company, colour, readable }) {
	const { page } = road;
	const T = TEXT[lang];
	await openSection(road, company, 'branding');
	const card = page.locator('[data-logo-card]');
	if (await card.locator('[data-remove-logo]').count()) {
		await card.locator('[data-remove-logo]').click();
		await card.locator('[data-no-logo]').waitFor();
	}
	assert.equal(await card.locator('[data-no-logo]').innerText(), T.noLogo);
	assert.equal((await card.locator('[data-upload-logo]').innerText()).trim(), T.uploadLogo);
	const logo = writePng(road.scratch, `logo-${company}.png`, 96, [15, 118, 110]);
	await road.pickLocalFiles('[data-logo-file]', [logo]);
	await card.locator('img[data-logo]').waitFor();
	await toast(page, T.saved).first().waitFor();
	// after the reload the logo is the server's: its own address, the bytes that were sent
	await until(async () => (await card.locator('img[data-logo]').getAttribute('data-logo'))?.startsWith('lg-'), "the server's logo");
	const stored = (await companyOf(road, company)).logo;
	assert.match(stored.url, new RegExp(`/__demo/company-logo/${company}\\?`));
	await page.waitForFunction(() => document.querySelector('[data-logo-card] img[data-logo]')?.naturalWidth === 96);
	assert.equal((await card.locator('[data-upload-logo]').innerText()).trim(), T.replaceLogo);
	// the company's mark in its tab is the logo too
	await page.locator(`[data-console-tabs] [data-tab="${company}"] img`).waitFor();

	// a colour white text does not read on: the app's darker one is named, and the preview uses it
	const field = page.locator('[data-colour-input] [data-field="color"]');
	await field.fill('red');
	assert.equal(await page.locator('[data-save-colour]').count(), 0, 'a colour name is a colour');
	await field.fill(colour.toUpperCase());
	await page.locator('[data-colour-adjusted]').getByText(T.adjusted(readable.toUpperCase())).waitFor();
	const [r, g, b] = [1, 3, 5].map((i) => parseInt(readable.slice(i, i + 2), 16));
	assert.equal(await page.locator('[data-preview-button]').evaluate((e) => getComputedStyle(e).backgroundColor), `rgb(${r}, ${g}, ${b})`);
	await road.screen(`branding-${lang}`);
	const name = (await companyOf(road, company)).name;
	const patches = await logMark(road, 'PATCH', `/app/admin/companies/${company}`);
	await page.locator('[data-save-colour]').click();
	await page.locator('[data-save-colour]').waitFor({ state: 'detached' });
	await until(async () => (await companyOf(road, company)).color === colour.toLowerCase(), 'the colour stored');
	assert.equal((await companyOf(road, company)).name, name);
	// the colour alone, with no second colour
	assert.deepEqual(await patches.since(), [{ color: colour.toLowerCase(), colorSecondary: null }]);

	// removed, the logo is gone on the server too
	await card.locator('[data-remove-logo]').click();
	await card.locator('[data-no-logo]').waitFor();
	await until(async () => (await companyOf(road, company)).logo === null, 'the logo removed');
	await road.pickLocalFiles('[data-logo-file]', [logo]);
	await until(async () => (await card.locator('img[data-logo]').getAttribute('data-logo'))?.startsWith('lg-'), 'the logo back');
}

/** Identity: the name saved alone; image handling switched, refused out of range, saved and read back. */
export async function identity(road, lang, { company, rename, maxSide, quality }) {
	const { page } = road;
	const T = TEXT[lang];
	await openSection(road, company, 'identity');
	const colour = (await companyOf(road, company)).color;
	const patches = await logMark(road, 'PATCH', `/app/admin/companies/${company}`);
	await page.locator('[data-field="name"]').fill(` ${rename}  `);
	await page.locator('[data-save-name]').click();
	await page.locator(`[data-console-tabs] [data-tab="${company}"]`).getByText(rename).waitFor();
	await until(async () => (await companyOf(road, company)).name === rename, 'the name stored');
	assert.equal((await companyOf(road, company)).color, colour, 'the colour went with the name');
	// the name alone, trimmed
	assert.deepEqual(await patches.since(), [{ name: rename }]);

	const card = page.locator('[data-image-settings="ready"]');
	await card.getByRole('heading', { name: T.imagesTitle }).waitFor();
	const sw = card.locator('[data-images-enabled]');
	if ((await sw.getAttribute('aria-checked')) !== 'true') await sw.click();
	const save = card.locator('[data-save-images]');
	for (const [side, q] of [['2000', '39'], ['8001', '82'], ['255', '82'], ['2000', '101']]) {
		await card.locator('[data-field="max-side"]').fill(side);
		await card.locator('[data-field="quality"]').fill(q);
		assert.equal(await save.isDisabled(), true, `saving offered for ${side} and ${q}`);
	}
	await card.locator('[data-field="max-side"]').fill(String(maxSide));
	await card.locator('[data-field="quality"]').fill(String(quality));
	await page.waitForFunction((b) => !b.disabled && getComputedStyle(b).opacity === '1', await save.elementHandle());
	await road.screen(`identity-${lang}`);
	const puts = await logMark(road, 'PUT', `/app/companies/${company}/image-settings`);
	await save.click();
	// The name's own "Saved" may still be on the screen on a slow machine: the server is asked until it
	// holds the new settings, then the notice is looked for.
	const stored = () => road.team('GET', `/app/companies/${company}/image-settings`);
	await until(async () => (await stored()).maxSide === maxSide, 'the image settings stored');
	await toast(page, T.saved).first().waitFor();
	assert.deepEqual(await stored(), { enabled: true, maxSide, quality });
	// sent as numbers
	assert.deepEqual(await puts.since(), [{ enabled: true, maxSide, quality }]);
	// read again after a refresh: what the server keeps
	await refreshed(page, '[data-image-settings]');
	await page.locator('[data-image-settings="ready"] [data-field="quality"]').waitFor();
	assert.equal(await page.locator('[data-field="max-side"]').inputValue(), String(maxSide));
	assert.equal(await page.locator('[data-field="quality"]').inputValue(), String(quality));
	assert.equal(await page.locator('[data-save-images]').isDisabled(), true);
}

/** Parking from a request's thread, and from the questions block; what is parked is what the server keeps. */
export async function parking(road, lang, { company, thread, subject, questions }) {
	const { page } = road;
	const T = TEXT[lang];
	const parked = async () => (await road.control('GET', '/__demo/parked')).parked;
	await openCompany(road, company);
	await sidebar(page).locator('[data-nav-section="messages"]').click();
	await page.locator('[data-requests]').waitFor();
	await page.locator(`[data-thread="${subject}"]`).click();
	const view = page.locator('[data-thread-view]');
	await view.locator(`[data-park="thread:${thread}"]`).click();
	await toast(page, T.parked).waitFor();
	await view.locator(`[data-parked="thread:${thread}"]`).waitFor();
	await until(async () => (await parked()).includes(`thread:${thread}`), 'the thread parked');
	await road.screen(`park-thread-${lang}`);
	await view.locator(`[data-parked="thread:${thread}"]`).getByRole('button', { name: T.unpark }).click();
	await view.locator(`[data-park="thread:${thread}"]`).waitFor();
	await until(async () => !(await parked()).includes(`thread:${thread}`), 'the thread unparked');

	// the questions block of a module: the client's open question, the team's answered one
	await openBlock(road, questions.company, questions.instance, questions.block);
	const block = page.locator(`[data-block="${questions.block}"]`);
	for (const { filter, text } of questions.items) {
		await block.locator(`[data-filter="${filter}"]`).click();
		const card = block.locator('article', { hasText: text });
		const button = card.locator('[data-park^="item:"]');
		const ref = await button.getAttribute('data-park');
		await button.click();
		await card.locator(`[data-parked="${ref}"]`).waitFor();
		await until(async () => (await parked()).includes(ref), `the question ${ref} parked`);
		await card.locator(`[data-parked="${ref}"]`).scrollIntoViewIfNeeded();
	}
	await road.screen(`park-questions-${lang}`);
}

/** The team calendar's day: an entry's kind and its company, a space on both sides of the dot. */
export async function calendarDay(road, lang) {
	const { page } = road;
	const T = TEXT[lang];
	await page.locator('[data-console-home]').click();
	await page.locator('[data-nav-calendar]').click();
	const today = new Date().toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' });
	await page.locator(`[data-team-calendar] [data-day="${today}"] [data-entry]`).first().waitFor();
	await page.locator(`[data-team-calendar] [data-day="${today}"]`).click();
	const dialog = page.getByRole('dialog');
	await dialog.getByText(`${T.call} · Officina Rossi Srl`, { exact: true }).waitFor();
	await road.screen(`calendar-day-${lang}`);
	await page.keyboard.press('Escape');
}

/** A size in the files block: the language's decimal mark. */
export async function fileSize(road, lang, { company, instance, block, name, bytes, reads }) {
	const { page } = road;
	await openBlock(road, company, instance, block);
	const file = path.join(road.scratch, name);
	if (!fs.existsSync(file)) fs.writeFileSync(file, Buffer.alloc(bytes, 7));
	const files = page.locator(`[data-block="${block}"]`);
	// the block's items are in once its file input is
	await files.locator('[data-files-picker]').waitFor({ state: 'attached' });
	if (!(await files.getByText(name, { exact: true }).count())) await road.pickLocalFiles(`[data-block="${block}"] [data-files-picker]`, [file]);
	const entry = files.locator(`[data-entry="${name}"]`).first();
	await entry.getByText(reads, { exact: false }).first().waitFor({ timeout: 20000 });
	// stored: the server's item in place of the one shown while it uploaded
	await entry.locator('[role=status]').waitFor({ state: 'detached', timeout: 20000 });
	await road.screen(`file-size-${lang}`);
}

/** The gallery's address in the application: the not-found page, with its reload and the way back to the start. */
export async function galleryClosed(road, lang) {
	const { page } = road;
	const T = TEXT[lang];
	await goTo(page, '/preview?module=home');
	await page.getByRole('heading', { name: T.notFound }).waitFor();
	assert.equal(await page.locator('[data-error-retry]').count(), 1);
	assert.equal((await page.locator('[data-error-home]').innerText()).trim(), T.home);
	await languageTag(road, lang);
	await road.screen(`preview-closed-${lang}`);
	await page.locator('[data-error-home]').click();
	await page.locator('[data-admin-console]').waitFor({ timeout: 20000 });
}
