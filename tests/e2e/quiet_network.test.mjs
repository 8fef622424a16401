// Nothing leaves the application but what its own code asks for. The application (through
// tools/start-demo) and the review browser it opens run with a recording proxy as their only way out,
// one that refuses every request and notes its host: the start, the shop's sign-in form, a credential
// typed and sent in the credentials block, and a review of a local site. Both browsers are given the
// proxy the same way, as an argument; the review page's own request to a probe host proves that the
// review browser took it. The run fails on any host the application does not name itself (its build
// settings), and on anything drawn over the page after the credential is sent (the web view's own
// "Save password?" bubble): the whole X screen must show the page as the page itself renders it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import { DEMO_PORT, artifactsDir, portIsFree, saveScreen, screenPixels, signInThroughShop, startDemoRoad, waitForPage } from './harness.mjs';
import { startRecordingProxy } from './recording_proxy.mjs';

const free = await portIsFree(DEMO_PORT);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits until `check` answers something true and gives it back, asking every 50 ms for at most `timeout`.
async function until(check, what, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`never came: ${what}`);
    await sleep(50);
  }
}
// A host no one names, that only the review page asks for.
const PROBE = 'review-probe.invalid';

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
    const id = await until(() => execFileSync('xwininfo', ['-display', display, '-root', '-tree']).toString()
      .split('\n').find((l) => l.includes(`"${title}"`))?.trim().split(/\s+/)[0], 'the window with the probe title on the screen', 5000);
    const info = execFileSync('xwininfo', ['-display', display, '-id', id]).toString();
    const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
    return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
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
  // The browsers' way out, given to both as their proxy, and the native side's, through the
  // environment: apart, so that a failure names the one that tried.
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
      // The web view's arguments, which the review browser takes too.
      browserArgs: [`--proxy-server=${proxy.url}`],
      // The native side's requests; a browser that went by the environment's proxy instead of its
      // argument would show there too (with no desktop named, Chromium takes the environment's).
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
    const shop = await signInThroughShop(app, 'demo@tavlo.studio');
    assert.ok(shop);
    await page.locator('[data-module-nav]').waitFor({ timeout: 20000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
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
    // A bounded wait for something that must not come: the browser offers to keep a password within a
    // moment of the navigation, and 2.5 s is well past it.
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
    // The port file is written whole once the port listens: its second line ends it.
    const port = await until(() => {
      const lines = fs.existsSync(portFile) ? fs.readFileSync(portFile, 'utf8').split('\n') : [];
      return lines.length > 1 && lines[1].startsWith('/devtools/browser/') && Number(lines[0]);
    }, 'the review browser opened');
    review = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    const reviewPage = await waitForPage(review.contexts()[0], (p) => p.url().startsWith(siteUrl), 10000);
    await reviewPage.waitForFunction(() => document.querySelectorAll('tavlo-notes').length === 1);
    // The review browser's requests go through the proxy it was given: one of the review page's own,
    // to a host nobody names, is seen there with the browser's user agent.
    await reviewPage.evaluate((host) => fetch(`http://${host}/`, { mode: 'no-cors' }).catch(() => {}), PROBE);
    const probe = await until(() => proxy.seen.find((s) => s.host === PROBE), "the review page's request at the proxy");
    assert.match(probe.agent, /Chrome\//, 'the request came from the review browser');
    // A form of the site too: the review browser sends nothing about it anywhere (the quiet wait of the
    // last test lets anything it would send show).
    await reviewPage.locator('input[name=email]').click();
    await reviewPage.keyboard.type('someone@example.com');
    await reviewPage.locator('input[name=email]').evaluate((f) => f.blur());
    // Drawn before the screen is kept: two frames of the page.
    await reviewPage.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    screen('review');
  });

  test('every host that was tried is one the application names', async () => {
    // A bounded wait for what must not come: background services start a while after the browsers
    // (a quiet 20 s lets them show), and none of them may try a host the application does not name.
    await sleep(20000);
    const names = namedHosts();
    // The native side's own requests (the update check, what the page asks the HTTP set for) are the
    // application's code asking; a browser's are the browser's, and only named hosts may be among them,
    // apart from the review page's probe.
    const browser = (s) => /Chrome\//.test(s.agent);
    const tried = {
      reviewPageProbe: proxy.seen.filter((s) => s.host === PROBE),
      browsers: proxy.seen.filter((s) => s.host !== PROBE),
      browsersByTheEnvironment: envProxy.seen.filter(browser),
      nativeSide: envProxy.seen.filter((s) => !browser(s)),
    };
    fs.writeFileSync(path.join(shots, 'quiet-network-hosts.json'), JSON.stringify(tried, null, 2));
    assert.ok(tried.nativeSide.some((s) => s.host === new URL(setting('release_url')).hostname), 'the native side went through the proxy too');
    assert.deepEqual(tried.browsersByTheEnvironment, [], 'a browser went by the environment, not by the proxy it was given');
    const unnamed = tried.browsers.filter((s) => !named(s.host, names));
    assert.deepEqual([...new Set(unnamed.map((s) => s.host))], [], `the browsers: requests to hosts the application does not name: ${JSON.stringify(unnamed)}`);
    assert.deepEqual(errors, []);
  });
});
