// The start page as the application serves it loads the catalogue of the interface's language with its
// own code, as its head asks, and only that one; a language chosen on the sign-in screen is the one the
// next start's page loads. Whole-screen pictures of both sign-in screens stay with the artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, describe, test } from 'node:test';

import { APP_ORIGIN, artifactsDir, saveScreen, startApp } from './harness.mjs';

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The build's own manifest names each catalogue's chunk.
const manifest = JSON.parse(fs.readFileSync(path.join(source, 'ui/.svelte-kit/output/client/.vite/manifest.json'), 'utf8'));
const chunk = (locale) => '/' + manifest[`src/lib/i18n/catalogue-${locale}.ts`].file;

// The start page served anew: for each catalogue chunk, whether the page's head script preloaded it
// (the interface's code adds modulepreload links of its own when it imports a chunk, without the mark),
// and how many times the browser loaded it.
async function startPageLoads(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  // Not from the browser's cache: the served page is what is looked at.
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await page.goto(`${APP_ORIGIN}/`);
  await page.waitForURL(`${APP_ORIGIN}/login`, { timeout: 60000 });
  const seen = await page.evaluate((files) => {
    const marked = [...document.head.querySelectorAll('link[rel=modulepreload][data-catalogue]')].map((l) => new URL(l.href).pathname);
    const loaded = performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname);
    const each = (f) => Object.fromEntries(Object.entries(files).map(([l, file]) => [l, f(file)]));
    return { preloaded: each((file) => marked.includes(file)), loads: each((file) => loaded.filter((x) => x === file).length) };
  }, { it: chunk('it'), en: chunk('en') });
  await cdp.detach();
  return seen;
}

describe("the start page's catalogue", () => {
  let app;
  const shots = artifactsDir();
  after(async () => {
    if (app) await app.stop();
  });

  test('the served start page preloads the catalogue of its language only, and a chosen language at the next start', async () => {
    // A desktop in Italian, nothing chosen yet.
    const env = { LANGUAGE: 'it_IT', LANG: 'it_IT.UTF-8', LC_ALL: '' };
    app = await startApp({ env });
    let page = app.page;
    await page.waitForURL(`${APP_ORIGIN}/login`, { timeout: 60000 });
    await page.getByRole('button', { name: 'Italiano' }).waitFor({ timeout: 30000 });
    // The manifest is the one of the embedded build: its chunks are served as scripts.
    const served = await page.evaluate(async (files) => Promise.all(files.map(async (f) => (await fetch(f)).headers.get('content-type'))), [chunk('it'), chunk('en')]);
    assert.deepEqual(served, ['text/javascript; charset=utf-8', 'text/javascript; charset=utf-8'], "the manifest does not match the embedded build");

    // The page's head asks for the Italian catalogue before the code has run; English is never loaded.
    let seen = await startPageLoads(page);
    assert.deepEqual(seen, { preloaded: { it: true, en: false }, loads: { it: 1, en: 0 } });
    saveScreen(app.env.DISPLAY, path.join(shots, 'startup-catalogue-1-it.png'));

    // English, chosen on the sign-in screen.
    await page.getByRole('button', { name: 'Italiano' }).click();
    await page.getByRole('menuitemradio', { name: 'English' }).click();
    await page.getByRole('button', { name: 'English' }).waitFor();
    await page.keyboard.press('Escape');

    // The next start: the same user on the same desktop.
    await app.stop({ keepHome: true });
    const home = app.home;
    app = null;
    app = await startApp({ env, home });
    page = app.page;
    await page.waitForURL(`${APP_ORIGIN}/login`, { timeout: 60000 });
    await page.getByRole('button', { name: 'English' }).waitFor({ timeout: 30000 });
    seen = await startPageLoads(page);
    assert.deepEqual(seen, { preloaded: { it: false, en: true }, loads: { it: 0, en: 1 } });
    saveScreen(app.env.DISPLAY, path.join(shots, 'startup-catalogue-2-en.png'));
  });
});
