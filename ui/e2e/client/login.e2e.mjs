// The sign-in road in the built interface, against the demo server, in Debian's chromium: the start
// page without a session, the language switcher, a cancelled sign-in, the real one through the shop's
// page in a popup, and the start page's routing when the account service or the network fails.
// Screenshots in e2e/client/out-login/.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node e2e/client/login.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { closeRoad, openRoad } from './harness.mjs';
import * as steps from './steps.mjs';

const OUT = join(import.meta.dirname, 'out-login');
const shot = (name) => join(OUT, `${name}.png`);
let web, demo, browser, context, page;
const errors = [];
const step = steps.stepper(() => page, (name) => shot(`failed-${name}`));
const requests = () => demo.control('GET', '/__demo/requests');
const fault = (f) => demo.control('POST', '/__demo/faults', f);
const GRAPHQL = '/484202766105/account/customer/api/2026-10/graphql';

before(async () => {
	({ web, demo, browser, context, page } = await openRoad({ out: OUT, context: { viewport: { width: 1100, height: 760 }, locale: 'en-GB' }, timeout: 15000, errors, prepare: (c) => c.addInitScript(countCalls) }));
});

after(() => closeRoad({ browser, demo, web }));

// The start page again in the same page load (a plain browser keeps its tokens in memory).
const toStart = () =>
	page.evaluate(() => {
		const a = document.createElement('a');
		a.href = '/';
		document.body.append(a);
		a.click();
		a.remove();
	});

// The page's own count of its calls to the services (anything but the interface's own files). A call
// counts from the moment the page makes it until its answer has been read to the end, or it failed:
// the browser reports a call to the test only some time after the page made it, so a count kept from
// those reports misses the calls the page has just started.
function countCalls() {
	const fetch = window.fetch;
	let open = 0;
	const waiting = [];
	const ended = () => {
		if (--open === 0) waiting.splice(0).forEach((r) => r());
	};
	window.fetch = (input, init) => {
		const url = new URL(input instanceof Request ? input.url : String(input), location.href);
		if (url.origin === location.origin) return fetch(input, init);
		open++;
		const call = fetch(input, init);
		// registered before the caller's own handlers, so the clone is taken before the body is read
		call.then((r) => r.clone().arrayBuffer()).catch(() => {}).finally(ended);
		return call;
	};
	// True when no call is open once the page has run the tasks it had queued.
	window.__callsSettled = async () => {
		if (open > 0) await new Promise((r) => waiting.push(r));
		await new Promise((r) => requestIdleCallback(() => r(), { timeout: 2000 }));
		return open === 0;
	};
}

// Waits until the page has no call to the services open, and starts none once the tasks it has
// queued have run.
async function quiet() {
	for (let i = 0; i < 50; i++) {
		if (await page.evaluate(() => window.__callsSettled())) return;
	}
	throw new Error('the page kept calling the demo server');
}

async function offlineText() {
	await page.getByTestId('offline').waitFor();
	return page.locator('main').innerText();
}

// The home page once its own account lookup has answered: the account's companies in their tabs.
async function home() {
	await page.waitForURL(`${web.origin}/app`);
	const tabs = page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab');
	await tabs.filter({ hasText: 'Studio Bianchi' }).waitFor();
	return tabs;
}

async function popupAfterSignIn() {
	const [popup] = await Promise.all([context.waitForEvent('page'), page.getByTestId('sign-in').click()]);
	await popup.waitForLoadState();
	return popup;
}

test('without a session the start page leads to the login page, whose language switches at once', () => step('login', async () => {
	await page.goto(`${web.origin}/`);
	await page.waitForURL(`${web.origin}/login`);
	await page.getByTestId('sign-in').waitFor();
	await page.screenshot({ path: shot('1-login') });

	await page.getByRole('button', { name: 'English' }).click();
	await page.getByRole('menuitemradio', { name: 'Italiano' }).click();
	await page.getByRole('heading', { name: 'Accedi a Tavlo' }).waitFor();
	assert.equal(await page.evaluate(() => localStorage.getItem('tavlo.locale')), 'it', 'the locale was not stored');
	assert.equal(await page.evaluate(() => document.documentElement.lang), 'it', 'the document language did not follow');
}));

test('a cancelled sign-in shows the cancelled text, not the refused one', () => step('denied', async () => {
	const popup = await popupAfterSignIn();
	await popup.click('#deny');
	await page.locator('[role=alert][data-code=OAUTH_DENIED]').waitFor();
	await page.screenshot({ path: shot('2-denied') });
}));

test('the real sign-in: the shop page, the callback, one code exchange, then the home page', () => step('signin', async () => {
	const popup = await popupAfterSignIn();
	assert.ok((await popup.title()).includes('Demo shop'), 'the sign-in popup is not the shop page');
	await popup.screenshot({ path: shot('3-shop-sign-in') });
	await popup.click('#allow');
	const tabs = await home();
	await quiet();
	await page.screenshot({ path: shot('4-app') });

	const tokenCalls = (await requests()).filter((r) => r.path === '/authentication/oauth/token');
	assert.equal(tokenCalls.length, 1, 'one token request');
	assert.deepEqual(await tabs.evaluateAll((els) => els.map((e) => e.dataset.company)), ['Officina Rossi Srl', 'Studio Bianchi']);
}));

test('an account service that fails leaves the session signed in: the offline screen, then retry', () => step('offline', async () => {
	await quiet();
	await fault({ path: GRAPHQL, status: 500 });
	await toStart();
	const text = await offlineText();
	assert.ok(text.includes('Non riusciamo a caricare il tuo account') && text.includes('Il tuo accesso è ancora valido'), `offline text: ${text}`);
	await page.screenshot({ path: shot('5-offline') });
	await page.getByRole('button', { name: 'Riprova' }).click();
	// The home page looks the account up as it opens, right after the start page did: the next step's
	// one refused lookup is meant for the start page's, not for this one.
	await home();
}));

test('a refused token whose refresh cannot reach the shop shows the network text; a refused refresh signs out', () => step('refresh', async () => {
	await quiet();
	await fault({ path: GRAPHQL, status: 401 });
	// The network goes down for the token endpoint: the browser itself fails the request.
	let cut = 0;
	await page.route('**/authentication/oauth/token', (route) => {
		cut++;
		return route.abort('internetdisconnected');
	});
	await toStart();
	const text = await offlineText();
	assert.ok(text.includes('Controlla la connessione'), `network text missing: ${text}`);
	assert.equal(cut, 1, 'one refresh attempt');
	await page.unroute('**/authentication/oauth/token');

	await fault({ path: GRAPHQL, status: 401 });
	await fault({ path: '/authentication/oauth/token', status: 400, body: { error: 'invalid_grant' } });
	await page.getByRole('button', { name: 'Riprova' }).click();
	await page.waitForURL(`${web.origin}/login`);
	assert.deepEqual(errors, [], 'page errors');
}));
