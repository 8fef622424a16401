import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, artifactsDir, invoke, recordPushes, saveScreen, startApp } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForPage(context, pred, timeout = 10000) {
  for (let waited = 0; waited < timeout; waited += 50) {
    const p = context.pages().find((x) => !x.isClosed() && pred(x));
    if (p) return p;
    await sleep(50);
  }
  throw new Error('no such page');
}

describe('the application', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('shows its main window titled Tavlo at 1200x660 on the embedded start page', async () => {
    const { page } = app;
    assert.equal(new URL(page.url()).origin, APP_ORIGIN);
    await page.waitForFunction(() => document.title === 'Tavlo');
    const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(size, [1200, 660]);
    const file = path.join(artifactsDir(), 'start-page.png');
    await page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 1000);
  });

  test('its pages hold the permissions they use: the clipboard, notifications, microphone and camera', async () => {
    const { page } = app;
    const states = await page.evaluate(() => Promise.all(
      ['clipboard-read', 'clipboard-write', 'notifications', 'microphone', 'camera']
        .map(async (name) => [name, (await navigator.permissions.query({ name })).state])));
    assert.deepEqual(Object.fromEntries(states), {
      'clipboard-read': 'granted', 'clipboard-write': 'granted', notifications: 'granted', microphone: 'granted', camera: 'granted',
    });
    assert.equal(await page.evaluate(() => Notification.permission), 'granted');
    // The command channel on loopback still answers beside them.
    assert.equal(JSON.parse((await invoke(page, 'test_echo', { value: 'still' })).value), 'still');
  });

  test('runs the inline scripts of the page only as built: one changed byte and it does not run', async () => {
    const { page } = app;
    const result = await page.evaluate(async () => {
      const html = await (await fetch('/index.html')).text();
      const m = html.match(/<script>([\s\S]*?)<\/script>/);
      if (!m) return { error: 'no inline script' };
      // What a script left behind in a same-origin frame made from text (it keeps the page's policy):
      // data attributes, globals, and what focusing a field does.
      const run = (script) => new Promise((resolve) => {
        const frame = document.createElement('iframe');
        frame.srcdoc = `<!doctype html><body><input id="probe"><script>${script}<\/script>`;
        frame.onload = () => {
          const w = frame.contentWindow, d = frame.contentDocument;
          const input = d.getElementById('probe');
          input.dispatchEvent(new w.FocusEvent('focusin', { bubbles: true }));
          const trace = JSON.stringify([d.documentElement.dataset, Object.keys(w).length, input.getAttribute('autocapitalize')]);
          frame.remove();
          resolve(trace);
        };
        document.body.appendChild(frame);
      });
      const original = m[1];
      // One byte changed in the middle of the script.
      const i = Math.floor(original.length / 2);
      const changed = original.slice(0, i) + (original[i] === ' ' ? '\t' : ' ') + original.slice(i + 1);
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      return { none: await run(''), original: await run(original), changed: await run(changed), violations };
    });
    assert.ok(!result.error, result.error);
    assert.notEqual(result.original, result.none, 'the unchanged inline script should run');
    assert.equal(result.changed, result.none, 'the changed inline script ran');
  });

  test('a command comes back with its reply; unknown commands are not found', async () => {
    const { page } = app;
    const echo = await invoke(page, 'test_echo', { value: { text: 'ciao é 😀', n: [1, 2, 3] } });
    assert.equal(echo.status, 200);
    assert.deepEqual(JSON.parse(echo.value), { text: 'ciao é 😀', n: [1, 2, 3] });
    const missing = await invoke(page, 'Test_echo', {});
    assert.equal(missing.status >= 400, true);
    assert.equal(missing.value, 'Command Test_echo not found');
    const failed = await invoke(page, 'test_fail', { message: 'no way' });
    assert.equal(failed.value, 'no way');
    // The shell's command sets answer on the same channel.
    const platform = await invoke(page, 'plugin:os|platform', {});
    assert.equal(platform.status, 200, platform.value);
    const unknownSet = await invoke(page, 'plugin:nope|x', {});
    assert.equal(unknownSet.value, 'Command plugin:nope|x not found');
  });

  test('a request without the window token reaches nothing', async () => {
    const { page } = app;
    const status = await page.evaluate(async () => {
      const res = await fetch(`${window.__TAVLO__.ipc}/invoke/test_echo`, {
        method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"value":1}' });
      return res.status;
    });
    assert.equal(status, 401);
  });

  test('a raw body comes back intact', async () => {
    const { page } = app;
    const ok = await page.evaluate(async () => {
      const t = window.__TAVLO__;
      const bytes = new Uint8Array(3 * 1024 * 1024 + 17);
      crypto.getRandomValues(bytes.subarray(0, 65536));
      for (let i = 65536; i < bytes.length; i++) bytes[i] = bytes[i % 65536] ^ (i & 255);
      const res = await fetch(`${t.ipc}/invoke/test_echo_raw`, {
        method: 'POST', headers: { 'x-tavlo-token': t.token, 'content-type': 'application/octet-stream' }, body: bytes });
      const back = new Uint8Array(await res.arrayBuffer());
      return res.status === 200 && back.length === bytes.length && back.every((v, i) => v === bytes[i]);
    });
    assert.equal(ok, true);
  });

  test('a channel stream arrives whole and in order', async () => {
    const { page } = app;
    await recordPushes(page);
    const count = 5000;
    const reply = await invoke(page, 'test_stream', { count, size: 200, onEvent: { __tavloChannel: 41 } });
    assert.equal(reply.value, String(count));
    await page.waitForFunction((n) => (window.__pushes.channels[41] || []).length >= n, count);
    const check = await page.evaluate(() => {
      const got = window.__pushes.channels[41];
      return { length: got.length, ordered: got.every((m, i) => m.i === i) };
    });
    assert.deepEqual(check, { length: count, ordered: true });
  });

  test('a second start hands its deep link to the running one and ends', async () => {
    const { page } = app;
    await recordPushes(page);
    const url = 'shop.484202766105.app://callback?code=42&state=xyz';
    const code = await app.runAgain([url]);
    assert.equal(code, 0);
    await page.waitForFunction(() => window.__pushes.events.some(([name]) => name === 'deep-link://new-url'));
    const events = await page.evaluate(() => window.__pushes.events.filter(([name]) => name === 'deep-link://new-url'));
    assert.deepEqual(events, [['deep-link://new-url', [url]]]);
    // Without an argument the second start only brings the window forward. The running instance takes
    // the starts in order, so once a later link has arrived the empty start has been handled.
    assert.equal(await app.runAgain([]), 0);
    const later = 'shop.484202766105.app://callback?code=43&state=later';
    assert.equal(await app.runAgain([later]), 0);
    await page.waitForFunction((u) => window.__pushes.events.some(([name, p]) => name === 'deep-link://new-url' && p[0] === u), later);
    const links = await page.evaluate(() => window.__pushes.events.filter(([name]) => name === 'deep-link://new-url').map(([, p]) => p));
    assert.deepEqual(links, [[url], [later]]);
  });

  test('tabs and windows the application did not ask for are closed', async () => {
    const { page, context } = app;
    // The browser's own account of its targets: the tab is made, then closed by the application.
    const cdp = await app.browser.newBrowserCDPSession();
    const before = new Set();
    const made = new Set();
    let closedTab;
    const closed = new Promise((resolve) => { closedTab = resolve; });
    cdp.on('Target.targetCreated', ({ targetInfo }) => { if (targetInfo.type === 'page' && !before.has(targetInfo.targetId)) made.add(targetInfo.targetId); });
    cdp.on('Target.targetDestroyed', ({ targetId }) => { if (made.has(targetId)) closedTab(targetId); });
    for (const t of (await cdp.send('Target.getTargets')).targetInfos) before.add(t.targetId);
    await cdp.send('Target.setDiscoverTargets', { discover: true });
    // Opened from a timer, after the evaluation has answered: a tab closed while the evaluation that
    // opened it is still in flight sometimes leaves that evaluation without a reply from the browser.
    await page.evaluate(() => { setTimeout(() => window.open('/app', '_blank'), 0); });
    // A deadline of its own, so that a tab never closed fails with what the browser holds, not a hang.
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(resolve, 20000, 'late'); });
    if ((await Promise.race([closed, late])) === 'late') {
      const left = (await cdp.send('Target.getTargets')).targetInfos.map((t) => `${t.type} ${t.url}`);
      assert.fail(`no tab made by window.open was closed within 20 s (made: ${made.size}); targets: ${left.join(', ')}`);
    }
    clearTimeout(timer);
    await cdp.detach();
    // The page that opened the tab still answers.
    assert.equal(await page.evaluate(() => 1 + 1), 2);
    const { targetInfos } = await (async () => {
      const s = await app.browser.newBrowserCDPSession();
      try { return await s.send('Target.getTargets'); } finally { await s.detach(); }
    })();
    assert.deepEqual(targetInfos.filter((t) => t.type === 'page').map((t) => t.url), [page.url()]);
  });

  test('the window cannot be made smaller than 1200x660', async () => {
    const { page } = app;
    const cdp = await app.browser.newBrowserCDPSession();
    const { targetInfos } = await cdp.send('Target.getTargets');
    const target = targetInfos.find((t) => t.type === 'page' && t.url.startsWith(APP_ORIGIN));
    const { windowId } = await cdp.send('Browser.getWindowForTarget', { targetId: target.targetId });
    await cdp.send('Browser.setWindowBounds', { windowId, bounds: { width: 900, height: 500 } });
    await page.waitForFunction(() => window.innerWidth >= 1200 && window.innerHeight >= 660, null, { timeout: 5000 });
    await cdp.detach();
  });

  test('opens windows: "call" reaches the commands, a remote window reaches nothing and its filter sees every address', async () => {
    const { page, context } = app;
    await recordPushes(page);
    const opened = await invoke(page, 'test_open_window', { label: 'call', url: '/app', remote: false });
    assert.equal(opened.status, 200, opened.value);
    const call = await waitForPage(context, (p) => p.url() === `${APP_ORIGIN}/app`);
    await call.waitForFunction(() => !!window.__TAVLO__ && document.readyState === 'complete');
    assert.equal(await call.evaluate(() => window.__TAVLO__.label), 'call');
    assert.deepEqual(await call.evaluate(() => [innerWidth, innerHeight]), [500, 400]);
    assert.equal(JSON.parse((await invoke(call, 'test_echo', { value: 'from call' })).value), 'from call');
    assert.equal(await call.evaluate(() => window.opener), null);

    const server = http.createServer((req, res) => {
      if (req.url === '/redirect') {
        res.writeHead(302, { location: 'shop.484202766105.app://callback?code=9&state=s' });
        return res.end();
      }
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<title>shop</title><p>sign in</p>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const base = `http://127.0.0.1:${server.address().port}`;
      const remote = await invoke(page, 'test_open_window',
        { label: 'sign-in-1', url: `${base}/login`, remote: true, refuse: 'shop.484202766105.app' });
      assert.equal(remote.status, 200, remote.value);
      const signIn = await waitForPage(context, (p) => p.url() === `${base}/login`);
      await signIn.waitForLoadState();
      assert.equal(await signIn.evaluate(() => typeof window.__TAVLO__ + typeof window.__tavloDeliver), 'undefinedundefined');
      // A remote page is granted nothing.
      const remoteStates = await signIn.evaluate(() => Promise.all(
        ['notifications', 'microphone', 'camera'].map(async (name) => (await navigator.permissions.query({ name })).state)));
      assert.ok(remoteStates.every((state) => state !== 'granted'), remoteStates.join());
      await signIn.evaluate(() => { location.href = '/redirect'; });
      await page.waitForFunction(() => window.__pushes.events.some(([n, p]) => n === 'test-navigation' && !p.allowed));
      const seen = await page.evaluate(() => window.__pushes.events.filter(([n]) => n === 'test-navigation').map(([, p]) => p));
      assert.equal(seen[0].url, `${base}/login`);
      assert.deepEqual(seen.filter((p) => !p.allowed).map((p) => p.url), ['shop.484202766105.app://callback?code=9&state=s']);
      // A page script that sends the window to the scheme itself reaches the filter too.
      await signIn.evaluate(() => { location.href = 'shop.484202766105.app://callback?code=js'; });
      await page.waitForFunction(() => window.__pushes.events.some(([n, p]) => n === 'test-navigation' && p.url.endsWith('code=js')));
      // Closing windows: the close request destroys them.
      for (const label of ['sign-in-1', 'call']) assert.equal((await invoke(page, 'test_close_window', { label })).status, 200);
      for (let i = 0; i < 100 && context.pages().length > 1; i++) await sleep(50);
      assert.equal(context.pages().length, 1);
    } finally {
      server.close();
    }
  });

  test('a crashed page is reloaded', async () => {
    const { page } = app;
    const cdp = await page.context().newCDPSession(page);
    const crashed = page.waitForEvent('crash', { timeout: 10000 });
    await cdp.send('Page.crash').catch(() => {});
    await crashed;
    const context = await app.reconnect();
    const pageAgain = await waitForPage(context, (p) => p.url().startsWith(APP_ORIGIN), 10000);
    await pageAgain.waitForFunction(() => !!window.__TAVLO__ && document.readyState === 'complete', null, { timeout: 10000 });
    assert.equal(JSON.parse((await invoke(pageAgain, 'test_echo', { value: 1 })).value), 1);
    app.page = pageAgain;
  });

  test('ends cleanly on SIGTERM and keeps the window state', async () => {
    const home = app.home;
    const result = await app.stop({ keepHome: true });
    app = null;
    try {
      assert.equal(result.code, 0);
      const data = path.join(home, '.local', 'share');
      const found = fs.readdirSync(data).map((d) => path.join(data, d, '.window-state.json')).filter((f) => fs.existsSync(f));
      assert.equal(found.length, 1);
      const state = JSON.parse(fs.readFileSync(found[0], 'utf8'));
      assert.ok(state.main.width >= 1200 && state.main.height >= 660, JSON.stringify(state));
      // The web view's profile keeps translation off (the browser would lay its bubble over the window),
      // through the browser's own rewrite of its preferences at exit.
      const prefs = JSON.parse(fs.readFileSync(path.join(path.dirname(found[0]), 'webview', 'Default', 'Preferences'), 'utf8'));
      assert.equal(prefs.translate?.enabled, false);
      // The scheme handler was registered for the deep links.
      const desktop = fs.readdirSync(path.join(data, 'applications')).filter((f) => f.endsWith('.desktop'));
      assert.equal(desktop.length, 1);
      assert.match(fs.readFileSync(path.join(data, 'applications', desktop[0]), 'utf8'),
        /MimeType=x-scheme-handler\/shop\.484202766105\.app;/);
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('the desktop\'s languages', () => {
  const cases = [
    // An Italian desktop gets the Italian interface at its first start.
    { env: { LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LANG: 'it_IT.UTF-8' }, languages: ['it-IT', 'it'], text: 'Accedi' },
    // LANGUAGE comes first, with its whole list.
    { env: { LANGUAGE: 'en_GB:it', LC_ALL: '', LC_MESSAGES: 'it_IT.UTF-8', LANG: 'it_IT.UTF-8' },
      languages: ['en-GB', 'en', 'it'], text: 'Sign in' },
  ];
  for (const { env, languages, text } of cases) {
    test(`${JSON.stringify(env)} gives the browser ${languages.join(',')}`, async () => {
      const app = await startApp({ env });
      try {
        const { page } = app;
        assert.deepEqual(await page.evaluate(() => [...navigator.languages]), languages);
        assert.equal(await page.evaluate(() => navigator.language), languages[0]);
        await page.waitForFunction((t) => document.body.innerText.includes(t), text, { timeout: 10000 });
      } finally {
        await app.stop();
      }
    });
  }
});

describe('on a dark desktop, zoom keys and all', () => {
  let app;
  before(async () => {
    // A desktop with a dark GTK theme, which the browser takes as the desktop's colour scheme; the pages
    // answer as the browser and the application set them (no colour scheme of playwright's own); a window
    // manager gives the window the keyboard.
    app = await startApp({ env: { GTK_THEME: 'Adwaita:dark' }, browserMedia: true, windowManager: true });
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('the application\'s pages are light; a page from the web keeps the desktop\'s dark', async () => {
    const { page, context } = app;
    await page.waitForFunction(() => document.readyState === 'complete');
    assert.deepEqual(await page.evaluate(() => [matchMedia('(prefers-color-scheme: light)').matches, matchMedia('(prefers-color-scheme: dark)').matches]), [true, false]);
    const server = http.createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end('<title>web</title><p>web</p>'));
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    try {
      const url = `http://127.0.0.1:${server.address().port}/page`;
      // A remote window without a navigation filter loads https only: the filter lets this http page in.
      const opened = await invoke(page, 'test_open_window', { label: 'sign-in-1', url, remote: true, refuse: 'shop.484202766105.app' });
      assert.equal(opened.status, 200, opened.value);
      const web = await waitForPage(context, (p) => p.url() === url);
      await web.waitForLoadState();
      assert.equal(await web.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), true, 'the desktop reads as dark');
      assert.equal((await invoke(page, 'test_close_window', { label: 'sign-in-1' })).status, 200);
    } finally {
      server.close();
    }
  });

  test('Ctrl with +, -, 0 and the wheel leave the zoom as it is', async () => {
    const { page } = app;
    const display = app.env.DISPLAY;
    const size = () => page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]);
    const before = await size();
    // Each zoom key and wheel turn with Ctrl as it reached the page, after the page's own handlers: the
    // browser zooms on what the page lets through, so each must be held back (prevented).
    await page.evaluate(() => {
      const seen = (window.__zoomInput = []);
      const note = (e) => {
        if (e.type === 'wheel' ? e.ctrlKey : e.ctrlKey && ['+', '-', '=', '_', '0'].includes(e.key))
          seen.push({ type: e.type, key: e.key ?? null, ticks: e.type === 'wheel' ? Math.abs(e.wheelDeltaY) / 120 : 0, held: e.defaultPrevented });
      };
      addEventListener('keydown', note, true);
      addEventListener('wheel', note, { capture: true, passive: true });
    });
    // Until the page has seen `keys` zoom keys and `ticks` wheel steps (turns may arrive merged), then
    // two frames more: a zoom let through would have changed the size by then.
    const arrived = async (keys, ticks) => {
      await page.waitForFunction(([k, t]) => {
        const seen = window.__zoomInput;
        return seen.filter((e) => e.type === 'keydown').length >= k && seen.filter((e) => e.type === 'wheel').reduce((s, e) => s + e.ticks, 0) >= t;
      }, [keys, ticks], { timeout: 10000 });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const seen = await page.evaluate(() => window.__zoomInput);
      assert.deepEqual(seen.filter((e) => !e.held), [], 'every zoom key and turn is held back from the browser');
    };
    const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
    // The visible window: the browser's group leader has the same name and is never mapped.
    const win = String(xdo('search', '--sync', '--onlyvisible', '--name', '^Tavlo$')).trim().split('\n')[0];
    xdo('windowactivate', '--sync', win);
    await page.waitForFunction(() => document.hasFocus(), null, { timeout: 10000 });
    for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+plus', 'ctrl+KP_Add']) xdo('key', '--window', win, '--clearmodifiers', key);
    xdo('mousemove', '--window', win, '300', '300');
    xdo('keydown', 'ctrl');
    for (let i = 0; i < 3; i++) xdo('click', '4');
    xdo('keyup', 'ctrl');
    await arrived(4, 3);
    saveScreen(display, path.join(artifactsDir(), 'app-screen-zoom-keys.png'));
    assert.deepEqual(await size(), before, 'zoomed in');
    for (const key of ['ctrl+minus', 'ctrl+minus', 'ctrl+KP_Subtract']) xdo('key', '--window', win, '--clearmodifiers', key);
    await arrived(7, 3);
    assert.deepEqual(await size(), before, 'zoomed out');
  });
});
