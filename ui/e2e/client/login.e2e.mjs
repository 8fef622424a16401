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
	({ web, demo, browser, context, page } = await openRoad({ out: OUT, context: { viewport: { width: 1100, height: 760 }, locale: 'en-GB' }, timeout: 15000, errors, prepare: (c) => {
		c.on('request', (request) => { if (isCall(request)) calls++; });
		c.on('requestfinished', callEnded);
		c.on('requestfailed', callEnded);
	} }));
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

// The page's calls to the services (anything but the interface's own files) still unanswered.
let calls = 0;
let settled = null;
const isCall = (request) => !request.url().startsWith(web.origin);
function callEnded(request) {
	if (!isCall(request)) return;
	calls--;
	if (calls === 0) settled?.();
}

// Waits until the page has no call to the services in flight, and starts none once the tasks it has
// queued have run.
async function quiet() {
	for (let i = 0; i < 50; i++) {
		if (calls > 0) await new Promise((r) => (settled = r));
		settled = null;
		await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 2000 })));
		if (calls === 0) return;
	}
	throw new Error('the page kept calling the demo server');
}

async function offlineText() {
	await page.getByTestId('offline').waitFor();
	return page.locator('main').innerText();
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

	await page.getByRole('button', { name: 'Language' }).click();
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
	await page.waitForURL(`${web.origin}/app`);
	const tabs = page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab');
	await tabs.filter({ hasText: 'Studio Bianchi' }).waitFor();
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
	await page.waitForURL(`${web.origin}/app`);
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
