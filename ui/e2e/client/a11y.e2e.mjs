// Accessibility of every screen, in Italian and in English: axe-core (WCAG 2.1 A and AA) on each screen
// state the roads and the design gallery reach, dialogs, menus and pop-ups open, against the demo
// server in Debian's chromium. Each language is the system's own (the browser's), as a new user meets
// it. The last test fails on any critical or serious node; moderate and minor ones are printed. The
// findings of the run are in e2e/client/out-a11y/<part>/axe.json, a screenshot of each state beside them.
// TAVLO_A11Y=client runs the client's screens only, TAVLO_A11Y=console the staff console's, TAVLO_A11Y=gallery
// the gallery's (all of them by default); TAVLO_A11Y_LANG=it or en one language only (both by default).
// Each part takes minutes in each language, and the parts run side by side, each with its own demo server.
//
//   cd ui && node e2e/client/build.mjs /tmp/a && TAVLO_GALLERY=1 node e2e/client/build.mjs /tmp/g &&
//   TAVLO_UI_OUT=/tmp/a TAVLO_GALLERY_OUT=/tmp/g node --test e2e/client/a11y.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BROWSER_FLAGS, serveBuild, startDemo, routeApi, routeApiSockets, signInThroughShop, demoToken } from './harness.mjs';
import { axeAudit } from './axe.mjs';
import { goTo } from './steps.mjs';
import { makePdf } from '../../../tools/demo-server/lib/pdf.js';

const PART = process.env.TAVLO_A11Y ?? 'all';
const LANGS = process.env.TAVLO_A11Y_LANG ? [process.env.TAVLO_A11Y_LANG] : ['it', 'en'];
const OUT = join(import.meta.dirname, 'out-a11y', process.env.TAVLO_A11Y_LANG ? `${PART}-${LANGS[0]}` : PART);
const audit = axeAudit(OUT);
let web, gallery, demo, browser;
const errors = [];
const unreached = [];

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	web = await serveBuild();
	if (process.env.TAVLO_GALLERY_OUT) gallery = await serveBuild(process.env.TAVLO_GALLERY_OUT);
	demo = await startDemo();
	// for the call page: a made-up camera and microphone, granted without asking, and media over loopback
	// to the demo server's relay
	browser = await chromium.launch({
		executablePath: '/usr/bin/chromium',
		headless: true,
		args: [...BROWSER_FLAGS, '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--allow-loopback-in-peer-connection']
	});
});

after(async () => {
	await browser?.close();
	await demo?.stop();
	await web?.close();
	await gallery?.close();
});

const LOCALES = { it: 'it-IT', en: 'en-GB' };

async function open(lang, viewport = { width: 1360, height: 860 }) {
	const context = await browser.newContext({ viewport, locale: LOCALES[lang], permissions: ['camera', 'microphone'] });
	await routeApi(context, demo.base);
	await routeApiSockets(context, demo.base);
	const page = await context.newPage();
	page.setDefaultTimeout(10000);
	page.on('pageerror', (e) => errors.push(`${lang}: ${e.message}`));
	trackRequests(page);
	return { context, page };
}

// The page's requests to its servers still under way, by page; `idle` waits until there are none.
const pending = new WeakMap();
function trackRequests(page) {
	const open = new Set();
	pending.set(page, open);
	const counted = (r) => ['fetch', 'xhr', 'document'].includes(r.resourceType());
	page.on('request', (r) => counted(r) && open.add(r));
	for (const done of ['requestfinished', 'requestfailed']) page.on(done, (r) => open.delete(r));
}
function idle(page, timeout = 10000) {
	const open = pending.get(page);
	if (!open.size) return Promise.resolve();
	return new Promise((resolve, reject) => {
		const stop = () => {
			clearTimeout(timer);
			for (const done of ['requestfinished', 'requestfailed']) page.off(done, check);
		};
		const check = () => open.size === 0 && (stop(), resolve());
		const timer = setTimeout(() => (stop(), reject(new Error(`requests under way for ${timeout} ms: ${[...open].map((r) => r.url()).join(' ')}`))), timeout);
		for (const done of ['requestfinished', 'requestfailed']) page.on(done, check);
	});
}

// A screen at rest, so that it is judged as it stays: no request to a server under way, and then for
// three frames running no change to the page, no spinner turning and no animation that ends (a dialog
// or menu opening, a fade, a button's colour) running; animations that never end (a pulsing dot) go on.
async function settled(page) {
	for (;;) {
		await idle(page);
		await page.evaluate(() => window.__atRest && (window.__atRest.quiet = 0));
		await page.waitForFunction(() => {
			const st = (window.__atRest ??= (() => {
				const s = { quiet: 0, changed: true };
				new MutationObserver(() => (s.changed = true)).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
				return s;
			})());
			const busy = st.changed ||
				[...document.querySelectorAll('.animate-spin')].some((el) => el.checkVisibility()) ||
				document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
			st.changed = false;
			st.quiet = busy ? 0 : st.quiet + 1;
			return st.quiet >= 3;
		}, null, { polling: 'raf' });
		if (!pending.get(page).size) return;
	}
}

// One screen state: reached by `reach`, then scanned and photographed once at rest. A state that cannot
// be reached is a failure of the road, and the next states go on from wherever the page is.
async function state(page, lang, name, reach) {
	const id = `${lang}/${name}`;
	try {
		await reach?.();
		await settled(page);
		await audit.scan(page, id);
		await page.screenshot({ path: join(OUT, `${lang}-${name}.png`) });
	} catch (e) {
		unreached.push(`${id}: ${e.message.split('\n')[0]}`);
		await page.screenshot({ path: join(OUT, `failed-${lang}-${name}.png`) }).catch(() => {});
	}
}

// Texts of both languages where a control has no mark of its own.
const T = (lang, it, en) => (lang === 'it' ? it : en);
const escape = (page) => page.keyboard.press('Escape');
const closeAll = async (page) => {
	for (let i = 0; i < 3 && (await page.locator('[role=dialog], [role=menu]').count()); i++) await escape(page);
};

async function clientScreens(lang) {
	const { context, page } = await open(lang);
	const s = (name, reach) => state(page, lang, name, reach);
	const home = () => page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
	const module = async (id) => {
		await home();
		await page.locator(`[data-module-nav] [data-module="${id}"]`).click();
	};

	await s('login', async () => {
		await page.goto(web.origin + '/login');
		await page.getByTestId('sign-in').waitFor();
	});
	await s('login-language-menu', async () => {
		await page.locator('footer button').last().click();
		await page.getByRole('menuitemradio').first().waitFor();
	});
	await escape(page);
	await s('login-denied', async () => {
		const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByTestId('sign-in').click()]);
		await popup.locator('#deny').click();
		await page.locator('[role=alert]').first().waitFor();
	});
	await s('error-page', async () => {
		await page.goto(web.origin + '/no-such-page');
		await page.locator('h1, h2').first().waitFor();
	});
	await s('home', async () => {
		await signInThroughShop(page, web.origin, 'demo@tavlo.studio', /\/app/);
		await page.locator('[data-todo]').waitFor();
		await page.locator('[data-module-card]').first().waitFor();
	});
	await s('user-menu', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').waitFor();
	});
	await s('user-menu-language', async () => {
		await page.locator('[data-menu-language]').click();
		await page.getByRole('menuitemradio').first().waitFor();
	});
	await closeAll(page);
	const menuDialog = (name, item) =>
		s(name, async () => {
			await closeAll(page);
			await page.locator('[data-user-menu-trigger]').click();
			await page.locator(`[data-user-menu-content] ${item}`).click();
			await page.getByRole('dialog').waitFor();
		});
	await s('profile-dialog', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').getByRole('menuitem', { name: T(lang, 'Profilo', 'Profile') }).click();
		await page.getByRole('dialog').waitFor();
	});
	await s('profile-country-list', async () => {
		await page.getByRole('dialog').locator('button:has(img[data-flag])').first().click();
		await page.locator('[data-popover-content]').waitFor();
	});
	await closeAll(page);
	await menuDialog('phone-apps-dialog', '[data-menu-phone]');
	await menuDialog('claude-dialog', '[data-menu-claude]');
	await menuDialog('about-dialog', '[data-menu-about]');
	await closeAll(page);
	await s('palette', async () => {
		await page.keyboard.press('Control+k');
		await page.locator('[data-command-palette]').waitFor();
	});
	await s('palette-found', async () => {
		await page.keyboard.type(T(lang, 'Lavori', 'Lavori'));
		await page.locator('[data-palette-item="block:pr-1:lavori"]').waitFor();
	});
	await closeAll(page);

	await s('requests', async () => {
		await home();
		await page.locator('[data-nav-requests]').click();
		await page.locator('[data-thread="Fatturazione di novembre"]').waitFor();
	});
	await s('request-thread', async () => {
		await page.locator('[data-thread="Fatturazione di novembre"]').click();
		await page.locator('[data-thread-view] textarea').waitFor();
	});
	await s('new-request-dialog', async () => {
		await page.getByRole('button', { name: T(lang, 'Nuova richiesta', 'New request') }).click();
		await page.locator('[data-new-request]').waitFor();
	});
	await closeAll(page);

	await s('files', async () => {
		await module('pr-1');
		await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
	});
	await s('files-new-folder', async () => {
		await page.getByRole('button', { name: T(lang, 'Nuova cartella', 'New folder') }).click();
		await page.getByRole('textbox').first().waitFor();
	});
	await s('files-new-folder-refused', async () => {
		await page.getByLabel(T(lang, 'Nome della cartella', 'Folder name')).fill('Lavori / Bagno');
		await page.getByRole('alert').first().waitFor();
	});
	await escape(page);
	await s('files-actions-menu', async () => {
		await page.locator('[data-entry="Requisiti.pdf"]').getByRole('button', { name: T(lang, 'Azioni', 'Actions') }).click();
		await page.getByRole('menuitem').first().waitFor();
	});
	await closeAll(page);
	await s('file-viewer-pdf', async () => {
		await page.locator('[data-entry="Requisiti.pdf"]').getByRole('button', { name: 'Requisiti.pdf' }).click();
		await page.getByRole('dialog').locator('[data-pdf-page="1"]').waitFor();
	});
	await closeAll(page);
	await s('write-about-dialog', async () => {
		await page.getByRole('button', { name: T(lang, 'Scrivi a Tavlo su questo', 'Write to Tavlo about this') }).click();
		await page.locator('[data-new-request]').waitFor();
	});
	await closeAll(page);
	await s('tutorial-player', async () => {
		await page.locator('[data-tutorial-card="progetto"]').getByRole('button', { name: T(lang, 'Riproduci', 'Play') }).click();
		await page.locator('[data-tutorial-player="progetto"] [data-chapters] button').first().waitFor({ timeout: 30000 });
	});
	await closeAll(page);
	await s('kanban', async () => {
		await page.locator('[data-section="lavori"]').click();
		await page.locator('[data-card-title="Elenco dei mezzi in officina"]').waitFor();
	});
	await s('kanban-card-dialog', async () => {
		await page.locator('[data-card-title="Accessi al vecchio gestionale"]').click();
		await page.getByRole('dialog').waitFor();
	});
	await closeAll(page);
	await s('timeline', async () => {
		await page.locator('[data-section="scadenze"]').click();
		await page.locator('[data-timeline]').waitFor();
	});
	await s('timeline-calendar', async () => {
		await page.getByRole('button', { name: T(lang, 'Aggiungi una data', 'Add a date') }).click();
		await page.locator('[data-timeline] [data-date-field] button').first().click();
		await page.locator('[data-calendar-root]').waitFor();
	});
	await closeAll(page);
	await s('form', async () => {
		await page.locator('[data-section="questionario"]').click();
		await page.locator('[data-form] textarea').first().waitFor();
	});
	// A quote open: its status radio group and its lines, then the catalogue's products listed by the picker.
	await s('quote-editor', async () => {
		await module('q-1');
		await page.locator('[data-quote] button').first().click();
		await page.locator('[data-quote-editor] [role=radiogroup] [role=radio][aria-checked=true]').waitFor();
		await page.locator('[data-quote-lines] tr[data-line]').first().waitFor();
	});
	await s('quote-product-picker', async () => {
		await page.locator('[data-product-picker]').fill('filtro');
		await page.locator('[role=listbox] [data-product]').first().waitFor();
	});
	await escape(page);
	// Every module of both companies, every section of each.
	for (const companyAt of [0, 1]) {
		await home();
		await page.getByRole('tablist').first().getByRole('tab').nth(companyAt).click();
		await page.locator('[data-module-nav] [data-module]').first().waitFor();
		const ids = await page.locator('[data-module-nav] [data-module]').evaluateAll((els) => els.map((e) => e.dataset.module));
		for (const id of ids) {
			await s(`module-${id}`, async () => {
				await module(id);
				await page.locator('main#content, main').first().locator('h1, h2, [data-module-header]').first().waitFor();
			});
			const sections = await page.locator('[data-module-nav] [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
			for (const section of sections.slice(1))
				await s(`module-${id}-${section}`, async () => {
					await page.locator(`[data-module-nav] [data-section="${section}"]`).click();
					await page.locator(`[data-module-nav] [data-section="${section}"][aria-current="page"]`).waitFor();
				});
		}
	}
	// The call page: a call of the team ringing this client, as its window shows it.
	const call = await newCall();
	await s('call-incoming', async () => {
		await goTo(page, `/call?id=${call.id}&incoming=1&from=Marco%20Staff&company=Officina%20Rossi%20Srl&mode=video`);
		await page.locator('[data-incoming] [data-answer]').waitFor();
	});
	await context.close();
}

// The stand-in of the desktop's command door for the archive's screens. Its page socket is refused, so
// commands come as requests, which this answers: the archive's engine installed and started, one
// notebook holding one PDF, the document's viewer data and file; the desktop's HTTP (which the page
// takes once it finds the door) as the demo server answers, read whole. Other commands fail as the
// desktop fails an unknown one.
const STAND_IN_SHELL = 'http://shell.a11y.test';
async function standInShell(context) {
	await context.routeWebSocket(`${STAND_IN_SHELL.replace(/^http/, 'ws')}/ws`, (ws) => ws.close());
	const doc = { id: 'd-1', title: 'Contratto fornitura', kind: 'pdf', status: 'ready', page_count: 1, added_at: 1767225600, summary: 'Fornitura di ricambi per il 2026.', tags: ['contratti'], orig_path: 'Contratto fornitura.pdf' };
	const pdf = makePdf('Contratto fornitura', [['Contratto di fornitura', 'Ricambi e manutenzione per il 2026.']]);
	const archive = {
		'GET /api/notebooks': [{ id: 'nb-1' }],
		'GET /api/notebooks/nb-1/documents': [doc],
		'GET /api/documents/d-1/viewer': { source: null, has_file: true, canonical_text: null },
		'GET /api/sync': { synced: 0 }
	};
	const requests = new Map();
	let rids = 0;
	await context.route(`${STAND_IN_SHELL}/invoke/*`, async (route) => {
		const req = route.request();
		const command = decodeURIComponent(new URL(req.url()).pathname.split('/').pop());
		const raw = req.headers()['x-request'];
		const args = raw ? JSON.parse(decodeURIComponent(raw)) : JSON.parse(req.postData() || '{}');
		const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
		const bytes = (body) => route.fulfill({ status: 200, contentType: 'application/octet-stream', body });
		switch (command) {
			case 'archivio_status':
				return json({ supported: true, version: '1.0.0', outdated: false, modelsReady: true, running: true, audioReady: true, ramGb: 16, localReady: false, localOn: false, syncOn: false });
			case 'archivio_start':
			case 'archivio_stop':
			case 'plugin:resources|close':
			case 'plugin:http|fetch_cancel':
			case 'plugin:http|fetch_cancel_body':
				return json(null);
			case 'archivio_file':
				return bytes(pdf);
			case 'archivio_api': {
				const key = `${args.method} ${args.path.split('?')[0]}`;
				if (key in archive) return json(archive[key]);
				break;
			}
			case 'plugin:http|fetch':
				requests.set(++rids, { ...args, body: raw ? req.postDataBuffer() : undefined });
				return json(rids);
			case 'plugin:http|fetch_send': {
				const r = requests.get(args.rid);
				const u = new URL(r.url);
				const answer = await fetch(u.host === 'localhost:8787' ? demo.base + u.pathname + u.search : r.url, { method: r.method, headers: r.headers, body: r.body });
				r.reply = Buffer.from(await answer.arrayBuffer());
				return json({ status: answer.status, statusText: answer.statusText, headers: [...answer.headers.entries()].filter(([k]) => k !== 'content-encoding' && k !== 'content-length'), url: r.url, rid: args.rid });
			}
			case 'plugin:http|fetch_read_body': {
				const r = requests.get(args.rid);
				requests.delete(args.rid);
				return bytes(r?.reply ?? Buffer.alloc(0));
			}
		}
		return route.fulfill({ status: 400, contentType: 'text/plain', body: `unknown command ${command}` });
	});
}

// A video call of the team with the client Giulia, made on the demo server; answers the call.
async function newCall() {
	const token = await demoToken(demo.base, 'staff@tavlo.studio');
	const r = await fetch(`${demo.base}/app/calls`, {
		method: 'POST',
		headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
		body: JSON.stringify({ company: '101', kind: 'ring', mode: 'video', invitees: ['9001'], title: 'Punto settimanale' })
	});
	assert.equal(r.status, 201, await r.clone().text());
	return (await r.json()).call;
}

async function staffScreens(lang) {
	const { context, page } = await open(lang);
	const s = (name, reach) => state(page, lang, name, reach);
	const sidebar = page.locator('[data-console-sidebar]');
	const tab = (id) => page.locator(`[data-console-tabs] [data-tab="${id}"]`);
	// From an open instance back to its company's navigation (a company's own navigation has no way back).
	const backToCompany = async () => {
		const back = sidebar.locator('[data-nav-back-company]');
		if (await back.count()) await back.first().click();
		await sidebar.locator('[data-console-nav="company"]').waitFor();
	};

	await s('console', async () => {
		await signInThroughShop(page, web.origin, 'staff@tavlo.studio', /\/admin/);
		await page.locator('[data-overview]').waitFor({ timeout: 15000 });
		await page.locator('[data-waiting-row]').first().waitFor();
	});
	await s('console-user-menu', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').waitFor();
	});
	await closeAll(page);
	await s('live-keys-dialog', async () => {
		await page.locator('[data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content] [data-menu-keys]').click();
		await page.getByRole('dialog').waitFor();
	});
	await closeAll(page);
	await s('console-company-site-builder', async () => {
		await page.locator('[data-company-card="101"]').click();
		await tab('101').waitFor();
		await page.locator('[data-site-builder]').waitFor();
	});
	await s('console-company', async () => {
		await sidebar.locator('[data-nav-back-company]').first().click();
		await sidebar.locator('[data-console-nav="company"]').waitFor();
	});
	await s('console-identity', async () => {
		await page.locator('[data-nav-section="identity"]').click();
		await page.locator('[data-field="name"]').waitFor();
	});
	await s('console-contacts', async () => {
		await page.locator('[data-nav-section="contacts"]').click();
		await page.locator('[data-contact]').first().waitFor();
	});
	await s('console-notifications', async () => {
		await page.locator('[data-nav-section="notifications"]').click();
		await page.locator('[data-field="webhook"]').waitFor();
	});
	await s('console-activations', async () => {
		await page.locator('[data-nav-module="quotes"]').click();
		await page.locator('[data-activation="q-1"]').waitFor();
	});
	// The activation editor: its icon picker, a new activation's draft, the removal's confirmation.
	const activation = page.locator('[data-activation="q-1"]');
	await s('console-activation-icons', async () => {
		await activation.locator('[data-icon-button]').click();
		await activation.locator('[data-icon-popover]').waitFor();
	});
	await activation.locator('[data-icon-button]').click();
	await activation.locator('[data-icon-popover]').waitFor({ state: 'detached' });
	await s('console-activation-draft', async () => {
		await page.locator('[data-add-activation]').click();
		await page.locator('[data-activation-draft] [data-field="label"]').waitFor();
	});
	await page.locator('[data-activation-draft] [data-cancel-activation]').click();
	await s('console-activation-remove', async () => {
		await activation.locator('[data-remove-activation]').click();
		await page.getByRole('dialog').locator('[data-confirm-remove]').waitFor();
	});
	await closeAll(page);
	await s('console-messaging', async () => {
		await page.locator('[data-nav-instance="wa-1"]').click();
		await page.locator('[data-wa-staff]').first().waitFor();
	});
	await s('console-quotes', async () => {
		await sidebar.locator('[data-nav-back-company]').click();
		await page.locator('[data-nav-instance="q-1"]').click();
		await page.locator('[data-quotes-table], [data-quotes-list]').first().waitFor();
	});
	await s('console-credentials', async () => {
		await sidebar.locator('[data-nav-back-company]').click();
		await page.locator('[data-nav-instance="mn-1"]').click();
		await sidebar.locator('[data-instance-nav="mn-1"] [data-section="accessi"]').click();
		await page.locator('[data-block="accessi"] [data-credentials]').waitFor();
	});
	// Every activation of the first two companies with each of its sections, and each company's settings.
	for (const company of ['101', '102']) {
		await page.locator('[data-console-home]').click();
		await page.locator(`[data-nav-company="${company}"]`).click();
		await backToCompany();
		for (const section of ['contacts', 'branding', 'notifications', 'identity'])
			await s(`console-${company}-${section}`, async () => {
				await sidebar.locator(`[data-nav-section="${section}"]`).click();
				await sidebar.locator(`[data-nav-section="${section}"][aria-current="page"]`).waitFor();
			});
		const instances = await sidebar.locator('[data-nav-instance]').evaluateAll((els) => els.map((e) => e.dataset.navInstance));
		for (const id of instances) {
			await s(`console-${company}-${id}`, async () => {
				await backToCompany();
				await sidebar.locator(`[data-nav-instance="${id}"]`).click();
				await sidebar.locator(`[data-instance-nav="${id}"]`).waitFor();
				await settled(page);
			});
			const sections = await sidebar.locator(`[data-instance-nav="${id}"] [data-section]`).evaluateAll((els) => els.map((e) => e.dataset.section));
			for (const section of sections.slice(1))
				await s(`console-${company}-${id}-${section}`, async () => {
					await sidebar.locator(`[data-instance-nav="${id}"] [data-section="${section}"]`).click();
					await sidebar.locator(`[data-instance-nav="${id}"] [data-section="${section}"][aria-current="page"]`).waitFor();
				});
		}
	}
	await s('console-today', async () => {
		await page.locator('[data-console-home]').click();
		await page.locator('[data-nav-today]').click();
		await page.locator('[data-today] [data-recap-item]').first().waitFor();
	});
	await s('console-calendar', async () => {
		await page.locator('[data-nav-calendar]').click();
		await page.locator('[data-team-calendar] [data-day] [data-entry]').first().waitFor();
	});
	await s('console-calendar-day', async () => {
		const today = new Date().toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' });
		await page.locator(`[data-team-calendar] [data-day="${today}"]`).click();
		await page.getByRole('dialog').waitFor();
	});
	await closeAll(page);
	await s('console-calendar-new', async () => {
		await page.locator('[data-team-calendar] header').getByRole('button', { name: T(lang, 'Nuovo evento', 'New event') }).click();
		await page.locator('#calendar-new').waitFor();
	});
	await closeAll(page);
	await s('console-requests', async () => {
		await page.locator('[data-console-home]').click();
		await page.locator('[data-waiting-row="thread:th-w2"] button').first().click();
		await page.locator('[data-requests] [data-thread-view]').waitFor();
	});
	await s('console-blocks', async () => {
		await sidebar.locator('[data-nav-instance="pr-4"]').click();
		await sidebar.locator('[data-instance-nav="pr-4"] [data-section="lavori"]').click();
		await page.locator('[data-block="lavori"]').waitFor();
	});
	await s('console-write-about', async () => {
		await page.locator('[data-write-about]').click();
		await page.getByRole('dialog').locator('[data-new-request]').waitFor();
	});
	await closeAll(page);
	await s('console-archivio', async () => {
		await page.locator('[data-console-home]').click();
		await page.locator('[data-nav-company="102"]').click();
		await backToCompany();
		await sidebar.locator('[data-nav-instance="ar-1"]').click();
		await page.locator('[data-archivio-screen]').waitFor();
	});
	await s('console-tools', async () => {
		await backToCompany();
		await sidebar.locator('[data-nav-instance="mcp-1"]').click();
		// the tools, their set-up, or the account they wait for
		await page.locator('[data-setup], [data-tool], [data-account]').first().waitFor();
	});
	await s('console-palette', async () => {
		await page.locator('[data-console-home]').click();
		// On the overview the first Ctrl+K is the companies search's, the second the palette's.
		await page.keyboard.press('Control+k');
		await page.waitForFunction(() => document.activeElement?.hasAttribute('data-company-search'));
		await page.keyboard.press('Control+k');
		await page.locator('[data-command-palette]').waitFor();
		await page.locator('[data-command-palette] input').fill('Panificio');
		await page.locator('[data-palette-item="company:104"]').waitFor();
	});
	await closeAll(page);
	await s('console-new-company', async () => {
		await sidebar.locator('[data-nav-new-company]').click();
		await page.locator('[data-field="new-company"]').waitFor();
	});
	await closeAll(page);
	// The call page of the team's caller: live with the client rung, its devices, the call ended.
	const call = await newCall();
	await s('call-live', async () => {
		await goTo(page, `/call?id=${call.id}&mode=video&company=Officina%20Rossi%20Srl`);
		await page.locator('[data-call-page][data-phase="live"] [data-control="hangup"]').waitFor({ timeout: 20000 });
	});
	await s('call-devices', async () => {
		await page.locator('[data-control="devices"]').click();
		await page.locator('[data-devices] select').first().waitFor();
	});
	await page.locator('[data-control="devices"]').click();
	await s('call-ended', async () => {
		await page.locator('[data-control="hangup"]').click();
		await page.locator('[data-ended]').waitFor();
	});
	await goTo(page, '/admin');
	await page.locator('[data-overview]').waitFor({ timeout: 15000 });
	await s('view-as', async () => {
		await goTo(page, '/app?as=101&module=pr-1');
		await page.locator('[data-view-as]').waitFor({ timeout: 15000 });
		await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
	});
	await s('view-as-card', async () => {
		await page.locator('[data-section="lavori"]').click();
		await page.locator('[data-card-title="Analisi dei flussi"]').click();
		await page.getByRole('dialog').waitFor();
	});
	await context.close();
	await archiveScreens(lang);
}

// The archive's documents and its viewer need the desktop's engine: in a page of its own, a stand-in of
// the desktop's command door answers for it, and for the desktop's HTTP, which the page then takes.
async function archiveScreens(lang) {
	const { context, page } = await open(lang);
	const s = (name, reach) => state(page, lang, name, reach);
	const sidebar = page.locator('[data-console-sidebar]');
	await standInShell(context);
	await s('console-archivio-documents', async () => {
		await signInThroughShop(page, web.origin, 'staff@tavlo.studio', /\/admin/);
		await page.locator('[data-overview]').waitFor({ timeout: 15000 });
		await page.evaluate((ipc) => void (window.__TAVLO__ = { ipc, token: 'a11y', label: 'main' }), STAND_IN_SHELL);
		await page.locator('[data-nav-company="102"]').click();
		const back = sidebar.locator('[data-nav-back-company]');
		if (await back.count()) await back.first().click();
		await sidebar.locator('[data-nav-instance="ar-1"]').click();
		await sidebar.locator('[data-instance-nav="ar-1"] [data-section="documents"]').click();
		await page.locator('[data-archivio-screen] [data-document="d-1"]').waitFor();
	});
	await s('console-archivio-viewer', async () => {
		await page.locator('[data-document="d-1"]').getByRole('button', { name: 'Contratto fornitura' }).click();
		await page.getByRole('dialog').locator('[data-archivio-pdf] [data-pdf-page="1"]').waitFor({ timeout: 20000 });
	});
	await context.close();
}

// The gallery's sample screens; its build answers no server.
const GALLERY = [
	['home', 'module=home&role=client&all', '[data-module-nav]'],
	['quotes', 'module=quotes&role=admin', '[data-quotes-table]'],
	// a company colour of its own: the brand's texts on its tints are drawn from it
	['quotes-brand', 'module=quotes&role=admin&brand=%23d04020', '[data-quotes-table]'],
	['tools', 'module=mcp&role=admin', '[data-tool]'],
	['tools-setup', 'module=mcp&role=admin&tab=setup', '[data-setup]'],
	['tools-prompts', 'module=mcp&role=client&tab=prompts', '[data-recent-runs]'],
	['messaging-live', 'module=whatsapp&role=admin', '[data-section="overview"]'],
	['messaging-paused', 'module=whatsapp&role=client&state=paused', '[data-section="overview"]'],
	['messaging-empty', 'module=whatsapp&role=admin&state=empty', '[data-section="overview"]'],
	['blocks', 'module=blocks&role=admin', 'aside [data-section]'],
	['blocks-kanban', 'module=blocks&role=client&tab=kanban', 'aside [data-section]'],
	['requests', 'module=messages&role=client', '[data-thread]'],
	['companies', 'module=companies&role=admin', '[data-company-card]'],
	['contacts', 'module=contacts&role=admin', '[data-contact]'],
	['activation', 'module=activation&role=admin', '[data-activation]'],
	['onboarding', 'module=onboarding&role=client&all', 'aside [data-section]'],
	['telegram', 'module=telegram&role=admin', '[data-wa-channel="telegram"]']
];

async function galleryScreens(lang) {
	const { context, page } = await open(lang, { width: 1440, height: 900 });
	const s = (name, reach) => state(page, lang, `gallery-${name}`, reach);
	for (const [name, query, ready] of GALLERY) {
		await s(name, async () => {
			await page.goto(`${gallery.origin}/preview?${query}`);
			await page.locator(ready).first().waitFor();
		});
	}
	await page.goto(`${gallery.origin}/preview?module=blocks&role=admin`);
	for (const key of ['report', 'info', 'feedback', 'timeline', 'form', 'files', 'notes'])
		await s(`blocks-${key}`, () => page.locator(`aside [data-section="${key}"]`).click());
	await page.goto(`${gallery.origin}/preview?module=telegram&role=admin`);
	for (const key of ['people', 'segnalazioni', 'approvals', 'expenses', 'rapportini', 'documenti', 'telegram'])
		await s(`telegram-${key}`, async () => {
			await page.locator(`aside [data-section="${key}"]`).click();
			await page.locator(`[data-wa-tab="${key}"]`).waitFor();
		});
	await s('telegram-receipt', async () => {
		await page.locator('aside [data-section="expenses"]').click();
		await page.locator('[data-claim="ex-1"]').getByRole('button', { name: T(lang, 'Scontrino', 'Receipt') }).click();
		await page.getByRole('dialog').locator('[data-receipt]').waitFor();
	});
	await closeAll(page);
	await s('user-menu', async () => {
		await page.goto(`${gallery.origin}/preview?module=onboarding&role=client&all`);
		await page.locator('[data-gallery-menu] [data-user-menu-trigger]').click();
		await page.locator('[data-user-menu-content]').waitFor();
	});
	await context.close();
}

const only = (part) => ({ skip: PART !== 'all' && PART !== part && `the ${PART} part only` });
const galleryPart = { skip: only('gallery').skip || (!process.env.TAVLO_GALLERY_OUT && 'TAVLO_GALLERY_OUT names no gallery build') };
for (const lang of LANGS) {
	test(`the client's screens in ${lang}`, only('client'), () => clientScreens(lang));
	test(`the console's screens in ${lang}`, only('console'), () => staffScreens(lang));
	test(`the gallery's screens in ${lang}`, galleryPart, () => galleryScreens(lang));
}

test('every screen state was reached', () => assert.deepEqual(unreached, []));

test('no critical or serious accessibility violation on any screen, in either language', () => {
	audit.report();
	const found = audit.blocking();
	assert.equal(found.length, 0, `${found.length} critical or serious nodes:\n${found.join('\n')}`);
});

// A screen reader reads a page with the rules of the language its root declares: each state declares the
// language it was opened in (the system's own), the sign-in page and the error page too.
test('every screen state declares the language it shows', () => {
	const wrong = audit.states.filter((st) => st.lang !== st.name.split('/')[0]).map((st) => `${st.name}: lang="${st.lang}"`);
	assert.deepEqual(wrong, []);
});

test('no page error on the way', () => assert.deepEqual(errors, []));
