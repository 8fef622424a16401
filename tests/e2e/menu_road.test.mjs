// The account menu in the real application started by tools/start-demo against the demo server over
// https on localhost:8787, as a client: the menu in Italian with its e-mail switch and the desktop
// notifications item, the phone apps' QR code, the about dialog with the running version, a tutorial
// played through until it is marked watched, then the menu switching the whole interface to English.
// Screenshots of the whole X screen stay with the artifacts, in Italian and in English.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEMO_PORT, artifactsDir, demoControl, portIsFree, signInThroughShop, startDemoRoad, saveScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { openUserMenu, pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';

const free = await portIsFree(DEMO_PORT);

describe('the account menu in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const road = { control };
  const step = steps.stepper(() => page, (name) => path.join(shots, `menu-failed-${name}.png`));
  const screen = (name) => {
    saveScreen(app.env.DISPLAY, path.join(shots, `menu-screen-${name}.png`));
  };
  const menu = () => page.locator('[data-user-menu-content]');

  before(async () => {
    app = await startDemoRoad('menu-app.log', errors, { env: { TAVLO_API_ORIGIN: `https://localhost:${DEMO_PORT}` } });
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('in Italian: the menu with the e-mail switch and the desktop notifications, the phone apps', () => step('italian', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    await pickLanguage(page, 'Italiano');
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
    await openUserMenu(page);
    await menu().locator('[data-menu-notify]').waitFor();
    const emails = menu().locator('[data-menu-emails]:not([data-pending])');
    await emails.waitFor();
    await emails.click();
    await steps.seen(road, (r) => r.method === 'PUT' && r.path === '/app/notices/prefs', 'e-mail switch');
    screen('1-menu-it');
    await menu().locator('[data-menu-phone]').click();
    await page.waitForFunction(() => document.querySelector('[data-phone-apps] img')?.naturalWidth > 0);
    screen('2-phone-apps-it');
    await page.keyboard.press('Escape');
  }));

  test('the about dialog names the running version and marks it in use', () => step('about', async () => {
    await openUserMenu(page);
    const version = (await menu().locator('[data-menu-about]').innerText()).split(/\s+/).pop();
    assert.match(version, /^\d+\.\d+\.\d+$/);
    await menu().locator('[data-menu-about]').click();
    await page.getByText(`Stai usando la versione ${version}.`).waitFor();
    await page.locator(`[data-release="${version}"] [data-in-use]`).waitFor();
    screen('3-about-it');
    await page.keyboard.press('Escape');
  }));

  test('a tutorial plays in the web view until it is marked watched', () => step('tutorial', async () => {
    await page.locator('[data-module-nav] [data-module="pr-1"]').click();
    // the demo server draws its tutorial videos on the first request for one
    await page.locator('[data-tutorial-card="progetto"]').waitFor({ timeout: 60000 });
    await page.locator('[data-tutorial-card="progetto"]').getByRole('button', { name: 'Riproduci' }).click();
    await page.locator('[data-tutorial-player="progetto"] [data-big-play]').click();
    await page.waitForFunction(() => document.querySelector('[data-tutorial-video]')?.currentTime > 4.2, null, { timeout: 20000 });
    screen('4-tutorial-it');
    await steps.seen(road, (r) => r.method === 'PUT' && r.path === '/app/tutorials/progetto', 'watched mark');
    await page.keyboard.press('Escape');
  }));

  test('the menu switches the interface to English', () => step('english', async () => {
    await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
    await pickLanguage(page, 'English');
    await page.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
    await openUserMenu(page);
    await menu().getByText('Email updates').waitFor();
    screen('5-menu-en');
    await page.keyboard.press('Escape');
    assert.deepEqual(errors, []);
  }));
});
