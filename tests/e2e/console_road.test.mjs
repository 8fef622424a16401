// The staff console's settings in the real application started by tools/start-demo against the demo server
// over https on localhost:8787, in Italian and then in English: the companies search and its keys beside the
// command palette, contacts (the welcome e-mail sent and failed, the weekly e-mail, a member's modules, a
// removal), the logo uploaded through the file dialog's files and served back, a colour the app darkens, the
// name alone, image handling, parking from a request's thread and from the questions block, the calendar's
// day, a file's size, the gallery's closed address; the page's language tag from the start. Every change is
// read back from the demo server. Screenshots of the whole X screen stay with the artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, DEMO_PORT, artifactsDir, demoControl, demoRequest, demoToken, portIsFree, signInThroughShop, startDemoRoad, saveScreen, screenPixels } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';
import * as settings from '../../ui/e2e/client/admin-steps.mjs';

const free = await portIsFree(DEMO_PORT);

// A window's frame reaches the X screen some time after the page drew it: waits until the page has drawn
// two more frames and the screen then shows the same picture twice in a row.
async function screenSettled(page, display, timeout = 15000) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const end = Date.now() + timeout;
  let last = screenPixels(display).rgb;
  for (;;) {
    await new Promise((r) => setTimeout(r, 100));
    const now = screenPixels(display).rgb;
    if (now.equals(last)) return;
    if (Date.now() > end) throw new Error('the screen never settled');
    last = now;
  }
}

describe('the console settings in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, scratch, token;
  const shots = artifactsDir();
  const errors = [];
  const step = steps.stepper(() => page, (name) => path.join(shots, `console-failed-${name}.png`));
  const road = {
    get page() {
      return page;
    },
    control: (method, p, body) => demoControl(app.tlsDir, method, p, body),
    team: async (method, p, body) => {
      token ??= await demoToken(app.tlsDir, 'staff@tavlo.studio');
      const r = await demoRequest(app.tlsDir, method, p, {
        headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return JSON.parse(r.text);
    },
    // as the file dialog hands files to the page: paths of this machine
    pickLocalFiles: async (selector, files) => {
      const cdp = await page.context().newCDPSession(page);
      try {
        const { result } = await cdp.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
        assert.ok(result.objectId, `no ${selector}`);
        await cdp.send('DOM.setFileInputFiles', { objectId: result.objectId, files });
      } finally {
        await cdp.detach();
      }
    },
    get scratch() {
      return scratch;
    },
    // The whole X screen, window frame and all, as the user sees it once the page's last change is on it.
    screen: async (name) => {
      await screenSettled(page, app.env.DISPLAY);
      saveScreen(app.env.DISPLAY, path.join(shots, `console-screen-${name}.png`));
    },
  };

  before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-console-road-'));
    app = await startDemoRoad('console-app.log', errors, { env: { TAVLO_API_ORIGIN: `https://localhost:${DEMO_PORT}` } });
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('the sign-in screen is tagged with the language it shows, from its first frame', () => step('start', async () => {
    const signIn = page.getByTestId('sign-in');
    await signIn.waitFor({ timeout: 20000 });
    const shown = /Accedi/.test(await signIn.innerText()) ? 'it' : 'en';
    await settings.languageTag(road, shown);
    await road.screen(`sign-in-${shown}`);
  }));

  test('staff sign in to the console, in Italian', () => step('sign-in', async () => {
    await signInThroughShop(app, 'staff@tavlo.studio', `${APP_ORIGIN}/admin`);
    await page.locator('[data-overview]').waitFor({ timeout: 20000 });
    await pickLanguage(page, 'Italiano');
    await page.locator('[data-console-sidebar]').getByText('Tutte le company').first().waitFor();
  }));

  for (const lang of ['it', 'en']) {
    const w = settings.WALKS[lang];
    if (lang === 'en') {
      test('the console switched to English', () => step('english', async () => {
        await pickLanguage(page, 'English');
        await page.locator('[data-console-sidebar]').getByText('All companies').first().waitFor();
      }));
    }
    test(`${lang}: the page's language tag`, () => step(`lang-${lang}`, () => settings.languageTag(road, lang)));
    test(`${lang}: the companies search and its keys beside the palette`, () => step(`search-${lang}`, () => settings.searchKeys(road, lang, w.search)));
    test(`${lang}: contacts`, () => step(`contacts-${lang}`, () => settings.contacts(road, lang, w.contacts)));
    test(`${lang}: logo and colour`, () => step(`branding-${lang}`, () => settings.branding(road, lang, w.branding)));
    test(`${lang}: name and image handling`, () => step(`identity-${lang}`, () => settings.identity(road, lang, w.identity)));
    test(`${lang}: parking from a thread and from the questions block`, () => step(`parking-${lang}`, () => settings.parking(road, lang, w.parking)));
    test(`${lang}: the calendar's day`, () => step(`calendar-${lang}`, () => settings.calendarDay(road, lang)));
    test(`${lang}: a file's size`, () => step(`size-${lang}`, () => settings.fileSize(road, lang, w.size)));
    test(`${lang}: the gallery's address is closed`, () => step(`preview-${lang}`, () => settings.galleryClosed(road, lang)));
  }

  test('no page error on the way', () => {
    assert.deepEqual(errors, []);
  });
});
