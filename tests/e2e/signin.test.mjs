// The start command's road, in the real application started by tools/start-demo: the demo server over
// https on localhost:8787 (the address the interface is built for), the shop's page in the sign-in
// window, the callback through the application's scheme, the client page with the demo companies, and
// the tokens in the credential store (a real gnome-keyring on a private session bus).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, DEMO, DEMO_PORT, artifactsDir, demoControl, invoke, portIsFree, startDemoApp, waitForPage } from './harness.mjs';
import { signOut } from '../../ui/e2e/client/menu-steps.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const control = demoControl;

function filesContaining(dir, needle) {
  const hits = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    try {
      if (fs.readFileSync(file).includes(needle)) hits.push(path.relative(dir, file));
    } catch {}
  }
  return hits;
}

const free = await portIsFree(DEMO_PORT);

describe('signing in against the demo server', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, tlsDir;
  const shots = artifactsDir();
  let accessToken;

  before(async () => {
    app = await startDemoApp();
    // The demo server named the folder of the certificates it made.
    tlsDir = app.tlsDir;
  });
  after(async () => {
    // Stops whatever a failed test left running (the last test ends the run itself).
    if (app) await app.stop();
    // The script removed the demo's certificates, keys included.
    if (tlsDir) assert.equal(fs.existsSync(tlsDir), false);
  });

  test('the start page, the sign-in window on the shop page, the callback, and /app with the demo companies', async () => {
    const { page, context } = app;
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    const signIn = page.getByTestId('sign-in');
    await signIn.waitFor({ timeout: 15000 });
    assert.match(await signIn.innerText(), /Sign in|Accedi/);
    await page.screenshot({ path: path.join(shots, 'signin-1-start.png') });

    await signIn.click();
    const shop = await waitForPage(context, (p) => p.url().startsWith(`${DEMO}/authentication/oauth/authorize`));
    await shop.waitForLoadState();
    // A window of the application's own browser, labelled as the sign-in road names it.
    const windows = JSON.parse((await invoke(page, 'test_windows', {})).value);
    assert.deepEqual(Object.keys(windows).sort(), ['main', 'sign-in-1']);
    assert.equal(await shop.title(), 'Demo shop · sign in');
    assert.equal(await shop.evaluate(() => typeof window.__TAVLO__), 'undefined');
    const query = new URL(shop.url()).searchParams;
    assert.equal(query.get('redirect_uri'), 'shop.484202766105.app://callback');
    assert.equal(query.get('code_challenge_method'), 'S256');
    await shop.screenshot({ path: path.join(shots, 'signin-2-window.png') });

    await shop.check('input[name=email][value="demo@tavlo.studio"]');
    await shop.click('#allow');

    await page.waitForURL(`${APP_ORIGIN}/app`, { timeout: 20000 });
    const nav = page.locator('[data-module-nav]');
    await nav.locator('[data-module="wa-1"]').waitFor({ timeout: 20000 });
    await nav.locator('[data-module="pr-1"]').waitFor();
    const body = await page.locator('body').innerText();
    assert.ok(body.includes('Officina Rossi Srl'), body);
    await page.screenshot({ path: path.join(shots, 'signin-3-app.png') });

    // The window closed itself after the callback.
    for (let i = 0; i < 100 && !shop.isClosed(); i++) await sleep(50);
    assert.ok(shop.isClosed(), 'the sign-in window stayed open');
    assert.deepEqual(Object.keys(JSON.parse((await invoke(page, 'test_windows', {})).value)), ['main']);

    // One code exchange; the API server saw the bearer token that it issued.
    const log = await control(tlsDir, 'GET', '/__demo/requests');
    assert.equal(log.filter((r) => r.path === '/authentication/oauth/token').length, 1);
    const me = log.find((r) => r.path.startsWith('/app/') && /^Bearer /.test(r.headers.authorization ?? ''));
    assert.ok(me, JSON.stringify(log.map((r) => r.path)));
    accessToken = me.headers.authorization.slice('Bearer '.length);
    assert.deepEqual(pageErrors, []);
  });

  test('both demo companies are there to choose', async () => {
    const { page } = app;
    await page.waitForFunction(() => document.body.innerText.includes('Officina Rossi Srl'));
    // The company switcher lists the other one.
    const text = async () => page.locator('body').innerText();
    if (!(await text()).includes('Studio Bianchi')) {
      await page.getByRole('button', { name: /Officina Rossi Srl/ }).first().click();
      await page.getByText('Studio Bianchi').first().waitFor({ timeout: 5000 });
    }
    assert.ok((await text()).includes('Studio Bianchi'));
    await page.keyboard.press('Escape');
  });

  test('the token lives in the credential store, not in stores/account.json', async () => {
    assert.ok(accessToken, 'the sign-in test did not get as far as the token');
    const { page, home } = app;
    const stored = await invoke(page, 'token_secret_get', {});
    assert.equal(stored.status, 200, stored.value);
    assert.ok(JSON.parse(stored.value)?.includes(accessToken), 'the credential store does not hold the access token');

    const data = path.join(home, '.local', 'share');
    const account = fs.readdirSync(data).map((d) => path.join(data, d, 'stores', 'account.json')).find((f) => fs.existsSync(f));
    if (account) assert.ok(!fs.readFileSync(account, 'utf8').includes(accessToken), 'stores/account.json holds the token');
    assert.ok(fs.existsSync(path.join(data, 'keyrings')), 'no keyring was made');
    // Nowhere in the user's files in the clear (the keyring keeps it encrypted).
    assert.deepEqual(filesContaining(home, accessToken), []);
  });

  test('signing out empties the credential store; a window closed by hand and a cancel on the shop page end the attempt', async () => {
    assert.ok(accessToken, 'the sign-in test did not get as far as the token');
    const { page, context } = app;
    await signOut(page);
    await page.waitForURL(`${APP_ORIGIN}/login`, { timeout: 15000 });
    const signIn = page.getByTestId('sign-in');
    await signIn.waitFor({ timeout: 15000 });
    const stored = await invoke(page, 'token_secret_get', {});
    assert.equal(stored.status, 200, stored.value);
    assert.equal(JSON.parse(stored.value), null);

    const windowLabels = async () => Object.keys(JSON.parse((await invoke(page, 'test_windows', {})).value)).sort();
    // Each attempt gets a new label of the running counter (a close request counts too).
    let lastLabel = 1;
    const openShop = async () => {
      await signIn.click();
      const shop = await waitForPage(context, (p) => p.url().startsWith(`${DEMO}/authentication/oauth/authorize`));
      await shop.waitForLoadState();
      const labels = await windowLabels();
      assert.equal(labels.length, 2, labels.join());
      const n = Number(/^sign-in-(\d+)$/.exec(labels[1])?.[1]);
      assert.ok(n > lastLabel, labels.join());
      lastLabel = n;
      return shop;
    };

    // Closed by hand: the page waiting for it goes back to its sign-in button, with no error.
    const first = await openShop();
    await first.close();
    await signIn.waitFor({ timeout: 15000 });
    assert.equal(await page.locator('[role=alert]').count(), 0);
    assert.deepEqual(await windowLabels(), ['main']);

    // Cancelled on the shop's page: the refusal comes back through the callback and is shown.
    const second = await openShop();
    await second.click('#deny');
    await page.locator('[role=alert][data-code=OAUTH_DENIED]').waitFor({ timeout: 15000 });
    for (let i = 0; i < 100 && !second.isClosed(); i++) await sleep(50);
    assert.ok(second.isClosed(), 'the sign-in window stayed open after the cancel');
    assert.equal(JSON.parse((await invoke(page, 'token_secret_get', {})).value), null);
  });

  test('closing the main window during a sign-in ends the application, then the demo server and its certificates go', async () => {
    const { page, context } = app;
    await page.getByTestId('sign-in').click();
    await waitForPage(context, (p) => p.url().startsWith(`${DEMO}/authentication/oauth/authorize`));
    await page.close({ runBeforeUnload: false });
    let timer;
    const result = await Promise.race([app.exited, new Promise((r) => (timer = setTimeout(() => r('still running'), 20000)))]);
    clearTimeout(timer);
    assert.deepEqual(result, { code: 0, signal: null }, app.log());
    assert.equal(fs.existsSync(tlsDir), false);
    for (let i = 0; i < 50 && !(await portIsFree(DEMO_PORT)); i++) await sleep(100);
    assert.ok(await portIsFree(DEMO_PORT), 'the demo server still listens');
  });
});
