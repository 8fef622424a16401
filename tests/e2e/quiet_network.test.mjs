// Nothing leaves the application but what its own code asks for. The application (through
// tools/start-demo) and the review browser it opens run with a recording proxy as their only way out,
// one that refuses every request and notes its host: the start, the shop's sign-in form, a credential
// typed and sent in the credentials block, and a review of a local site. The run fails on any host the
// application does not name itself (its build settings), and on anything drawn over the page after the
// credential is sent (the web view's own "Save password?" bubble): the whole X screen must show the
// page as the page itself renders it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import { DEMO_PORT, artifactsDir, portIsFree, saveScreen, screenPixels, signInThroughShop, startDemoRoad } from './harness.mjs';
import { startRecordingProxy } from './recording_proxy.mjs';

const free = await portIsFree(DEMO_PORT);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A build setting of the application, as the build wrote it.
function setting(name) {
  const header = path.join(process.env.TAVLO_BINARY_DIR ?? '', 'generated', 'shell', 'build_settings.hpp');
  return new RegExp(`${name} = "([^"]*)"`).exec(fs.readFileSync(header, 'utf8'))?.[1] ?? '';
}

// The hosts the application names: its build settings, and this machine.
function namedHosts() {
  const domain = setting('product_domain');
  const hosts = new Set(['localhost', '127.0.0.1', '::1', setting('api_host'), setting('fonts_css_host'), setting('fonts_file_host')]);
  hosts.add(new URL(setting('release_url')).hostname);
  return { hosts, domain };
}
const named = (host, { hosts, domain }) => hosts.has(host) || host === domain || host.endsWith(`.${domain}`);

// A picture as {width, height, rgb} from PNG bytes (netpbm reads it, as it writes the screen's).
function pngPixels(png) {
  const ppm = execFileSync('pngtopnm', [], { input: png, maxBuffer: 64 << 20 });
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[at]))) at++;
    const start = at;
    while (!/\s/.test(String.fromCharCode(ppm[at]))) at++;
    fields.push(ppm.subarray(start, at).toString());
  }
  return { width: Number(fields[1]), height: Number(fields[2]), rgb: ppm.subarray(at + 1) };
}

// Where the page's window stands on the X screen: found by a title given to it for the moment.
async function windowOnScreen(page, display) {
  const title = `quiet-probe-${process.pid}-${Date.now()}`;
  const before = await page.evaluate((t) => {
    const old = document.title;
    document.title = t;
    return old;
  }, title);
  try {
    for (let i = 0; i < 100; i++) {
      const tree = execFileSync('xwininfo', ['-display', display, '-root', '-tree']).toString();
      const id = tree.split('\n').find((l) => l.includes(`"${title}"`))?.trim().split(/\s+/)[0];
      if (id) {
        const info = execFileSync('xwininfo', ['-display', display, '-id', id]).toString();
        const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
        return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
      }
      await sleep(50);
    }
    throw new Error('the window with the probe title never showed on the screen');
  } finally {
    await page.evaluate((t) => (document.title = t), before);
  }
}

// The share of the page's pixels that the screen shows otherwise (something drawn over the page).
async function coveredShare(page, display) {
  const { w, h } = await page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
  const at = await windowOnScreen(page, display);
  const own = pngPixels(await page.screenshot({ type: 'png' }));
  const screen = screenPixels(display);
  let differ = 0;
  for (let y = 0; y < Math.min(h, own.height); y++) {
    for (let x = 0; x < Math.min(w, own.width); x++) {
      const o = (y * own.width + x) * 3;
      const sx = at.x + x, sy = at.y + y;
      if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) continue;
      const s = (sy * screen.width + sx) * 3;
      if (Math.abs(own.rgb[o] - screen.rgb[s]) + Math.abs(own.rgb[o + 1] - screen.rgb[s + 1]) + Math.abs(own.rgb[o + 2] - screen.rgb[s + 2]) > 48) differ++;
    }
  }
  return differ / (w * h);
}

const SITE = '<!doctype html><html><head><title>Quiet site</title></head><body><h1 id="top">A site under review</h1>' +
  '<form><input name="email" type="email" placeholder="Email"><input name="pw" type="password"><button>Go</button></form></body></html>';

describe('nothing leaves the application but what it asks for', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  // The web view's own way out, and the one of everything that takes the environment's proxy (the
  // native side, the review browser): apart, so that a failure names the one that tried.
  let app, page, proxy, envProxy, site, siteUrl, review;
  const shots = artifactsDir();
  const errors = [];
  const screen = (name) => saveScreen(app.env.DISPLAY, path.join(shots, `quiet-screen-${name}.png`));

  before(async () => {
    proxy = await startRecordingProxy();
    envProxy = await startRecordingProxy();
    site = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(SITE));
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    siteUrl = `http://localhost:${site.address().port}/`;
    app = await startDemoRoad('quiet-network-app.log', errors, {
      browserArgs: [`--proxy-server=${proxy.url}`],
      // The native side's requests and the review browser (which takes the desktop's proxy settings from
      // the environment) go the same way.
      env: { https_proxy: envProxy.url, http_proxy: envProxy.url, HTTPS_PROXY: envProxy.url, XDG_CURRENT_DESKTOP: '', DESKTOP_SESSION: '' },
    });
    page = app.page;
  });
  after(async () => {
    try { await review?.close(); } catch {}
    if (app) await app.stop();
    await new Promise((r) => (site ? site.close(r) : r()));
    await proxy?.close();
    await envProxy?.close();
  });

  test('the start and the shop sign-in form', async () => {
    await page.getByTestId('sign-in').waitFor({ timeout: 15000 });
    await sleep(3000);
    const shop = await signInThroughShop(app, 'demo@tavlo.studio');
    assert.ok(shop);
    screen('signed-in');
  });

  test('a credential sent from the credentials block: no bubble over the page, nothing kept', async () => {
    await page.locator('[data-module-nav] [data-module="mn-1"]').click();
    await page.locator('[data-module-nav] [data-section="accessi"]').click();
    const form = page.locator('[data-send-form]');
    await form.waitFor({ timeout: 20000 });
    const fields = form.locator('input');
    await fields.nth(0).click();
    await page.keyboard.type('Pannello del registrar');
    await fields.nth(1).click();
    await page.keyboard.type('https://registrar.example/login');
    await fields.nth(2).click();
    await page.keyboard.type('officina');
    await fields.nth(3).click();
    await page.keyboard.type('Sicura-2468!');
    await form.locator('button[type=submit]').click();
    await page.locator('[data-credential="Pannello del registrar"]').waitFor({ timeout: 20000 });
    // The user goes on to another section: for the browser a sent form followed by a navigation is a
    // sign-in that worked, the moment its password manager would offer to keep the password.
    await page.locator('[data-module-nav] [data-section="link"]').click();
    await page.locator('[role="tabpanel"][data-block="link"]').waitFor();
    // The pointer rests on an empty spot, where no tooltip of the page's own comes up.
    await page.mouse.move(800, 600);
    await sleep(2500);
    screen('credentials-sent');
    const share = await coveredShare(page, app.env.DISPLAY);
    assert.ok(share < 0.005, `something covers ${(share * 100).toFixed(1)}% of the page on the screen (see quiet-screen-credentials-sent.png)`);
    // Nothing of the secret stayed in the web view's profile.
    const profile = path.join(app.home, '.local', 'share', 'studio.tavlo', 'webview');
    const grep = (dir) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) grep(p);
        else if (e.isFile() && fs.statSync(p).size < 64 << 20) assert.ok(!fs.readFileSync(p).includes('Sicura-2468!'), `the password is kept in ${p}`);
      }
    };
    grep(profile);
  });

  test('a review of a local site', async () => {
    await page.locator('[data-module-nav]').getByRole('button', { name: /^(Home)$/ }).click().catch(() => {});
    await page.locator('[data-module-nav] [data-module="sf-1"]').click();
    await page.getByTestId('feedback-block').waitFor();
    await page.getByTestId('review-address').fill(siteUrl);
    await page.getByTestId('review-panel').getByRole('button').last().click();
    const portFile = path.join(app.home, '.local', 'share', 'studio.tavlo', 'browser-profile-iterate', '101', 'DevToolsActivePort');
    for (let i = 0; i < 300 && !fs.existsSync(portFile); i++) await sleep(100);
    assert.ok(fs.existsSync(portFile), 'the review browser opened');
    const port = Number(fs.readFileSync(portFile, 'utf8').split('\n')[0]);
    review = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    let reviewPage;
    for (let i = 0; i < 100 && !reviewPage; i++) {
      reviewPage = review.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(siteUrl));
      if (!reviewPage) await sleep(100);
    }
    assert.ok(reviewPage, 'the review window shows the site');
    await reviewPage.waitForFunction(() => document.querySelectorAll('tavlo-notes').length === 1);
    // A form of the site too: the review browser sends nothing about it anywhere.
    await reviewPage.locator('input[name=email]').click();
    await reviewPage.keyboard.type('someone@example.com');
    await sleep(5000);
    screen('review');
  });

  test('every host that was tried is one the application names', async () => {
    // Background services start a while after the browsers; a quiet minute lets them show.
    await sleep(20000);
    const names = namedHosts();
    // The native side's own requests (the update check, what the page asks the HTTP set for) are the
    // application's code asking; a browser's are the browser's, and only named hosts may be among them.
    const browser = (s) => /Chrome\//.test(s.agent);
    const tried = {
      webView: proxy.seen,
      reviewBrowser: envProxy.seen.filter(browser),
      nativeSide: envProxy.seen.filter((s) => !browser(s)),
    };
    fs.writeFileSync(path.join(shots, 'quiet-network-hosts.json'), JSON.stringify(tried, null, 2));
    assert.ok(tried.nativeSide.some((s) => s.host === new URL(setting('release_url')).hostname), 'the native side went through the proxy too');
    for (const [who, seen] of Object.entries({ webView: tried.webView, reviewBrowser: tried.reviewBrowser })) {
      const unnamed = seen.filter((s) => !named(s.host, names));
      assert.deepEqual([...new Set(unnamed.map((s) => s.host))], [], `${who}: requests to hosts the application does not name: ${JSON.stringify(unnamed)}`);
    }
    assert.deepEqual(errors, []);
  });
});
