// The exit guard of a call, in the real application under a window manager: while the call window is
// open and the guard is on, the first exit request, from the interface or as SIGTERM, is held, and
// "call-quit" reaches both windows; the guard then stays off, so the next request ends the program. The
// guard is set before the call window opens: a call page that starts must not clear it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import path from 'node:path';

import { APP_ORIGIN, artifactsDir, invoke, recordPushes, saveScreen, startApp, waitForPage } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the call guard', () => {
  let app, main, call;
  before(async () => {
    app = await startApp({ windowManager: true });
    main = app.page;
    await recordPushes(main);
    // the guard is on before the call window opens: the opening window must leave it so
    assert.equal((await invoke(main, 'call_guard', { on: true })).status, 200);
    const r = await invoke(main, 'plugin:webview|create_webview_window', { options: { label: 'call', url: '/call', title: 'Tavlo', width: 980, height: 660, minWidth: 360, minHeight: 220, center: true, alwaysOnTop: false, focus: true, resizable: true, backgroundThrottling: 'disabled', dragDropEnabled: false } });
    assert.equal(r.status, 200, r.value);
    call = await waitForPage(app.context, (p) => p.url() === `${APP_ORIGIN}/call`, 30000);
    // the page without a call, settled: its start is over
    await call.locator('[data-no-call]').waitFor({ timeout: 30000 });
    await call.waitForFunction(() => !!window.__TAVLO__ && document.readyState === 'complete');
    // every request of its start answered: a start that cleared the guard has done so by now
    await call.waitForLoadState('networkidle');
    await recordPushes(call);
  });
  after(async () => {
    if (app) await app.stop();
  });

  const quits = (page) => page.evaluate(() => window.__pushes.events.filter(([name]) => name === 'call-quit').length);
  // The main window ends on the page a new user sees, the sign-in page: pushes are recorded once it is
  // there (a page it leaves takes its recorder with it).
  const settled = async (page) => {
    await page.waitForURL((u) => u.pathname === '/login', { timeout: 30000 });
    await page.getByTestId('sign-in').waitFor({ timeout: 30000 });
    await page.waitForFunction(() => !!window.__TAVLO__ && document.readyState === 'complete');
    await recordPushes(page);
  };
  // An exit that goes on closes the browser right after "call-quit" is sent: once both windows have it,
  // a command each window sends is answered only by a program that held the exit.
  const stillServes = async () => {
    for (const page of [main, call]) assert.equal((await invoke(page, 'call_guard', { on: false })).status, 200, 'a window is still served');
    const ended = await Promise.race([app.exited.then(() => true), Promise.resolve(false)]);
    return !ended;
  };
  const heldOnce = async (request, before, shot) => {
    await settled(main);
    await request();
    for (const [who, page] of [['main', main], ['call', call]])
      await page.waitForFunction((n) => window.__pushes.events.filter(([name]) => name === 'call-quit').length > n, before, { timeout: 15000 }).catch(() => {
        throw new Error(`"call-quit" never reached the ${who} window`);
      });
    assert.equal(await stillServes(), true, 'the exit is held');
    // both windows stay on the screen
    saveScreen(app.env.DISPLAY, path.join(artifactsDir(), `call-guard-${shot}.png`));
  };

  test('the first exit request from the interface is held and "call-quit" reaches both windows', async () => {
    await heldOnce(() => invoke(main, 'plugin:process|exit', { code: 0 }), 0, 'held-exit');
    assert.deepEqual([await quits(main), await quits(call)], [1, 1]);
  });

  test('SIGTERM is held the same way', async () => {
    // set again from the call window, as a recording sets it
    assert.equal((await invoke(call, 'call_guard', { on: true })).status, 200);
    await heldOnce(() => app.signal('SIGTERM'), 1, 'held-sigterm');
    assert.deepEqual([await quits(main), await quits(call)], [2, 2]);
  });

  test('without the guard set again, the next request ends the program', async () => {
    app.signal('SIGTERM');
    const end = await Promise.race([app.exited, sleep(30000).then(() => null)]);
    assert.ok(end, 'the program ended');
    assert.equal(end.code, 0);
  });
});
