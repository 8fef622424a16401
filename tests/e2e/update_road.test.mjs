// The about dialog updates the real application: a copy of the test build installed in a folder of its
// own, started through tools/start-demo; the demo server plays the release server with a package this
// test builds and signs with a minisign key it makes (never a key of the product). The dialog finds
// nothing, then finds the published version, installs it with its progress and restarts; the same process
// comes back as the new program, which names the new version and finds nothing newer. And at a new user's
// start, the sign-in screen shows without waiting for the release server; the update that the server
// answers later replaces it.
// Screenshots of the whole X screen stay with the artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, DEMO, DEMO_PORT, artifactsDir, demoControl, exe, portIsFree, signInThroughShop, startDemoRoad, saveScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { openUserMenu, pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';

const free = await portIsFree(DEMO_PORT);
const NEXT = '0.0.54';

// The installed folder (a copy of the test build and the marker of an updatable installation) and the
// release: the next version's package (the same program, stripped, saying it is NEXT), its signature
// and the updater's manifest.
function makeInstallAndRelease(root) {
  const program = path.basename(exe());
  const installed = path.join(root, 'tavlo');
  const release = path.join(root, 'release');
  const stage = path.join(root, 'stage');
  for (const d of [installed, release, stage]) fs.mkdirSync(d);
  fs.copyFileSync(exe(), path.join(installed, program));
  fs.chmodSync(path.join(installed, program), 0o755);
  fs.writeFileSync(path.join(installed, '.tavlo-app'), '');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', path.join(root, 'key.pub'), '-s', path.join(root, 'key.key')], { stdio: 'ignore' });
  execFileSync('strip', ['-o', path.join(stage, program), exe()]);
  fs.chmodSync(path.join(stage, program), 0o755);
  fs.writeFileSync(path.join(stage, '.tavlo-app'), '');
  fs.writeFileSync(path.join(stage, '.tavlo-test-version'), `${NEXT}\n`);
  const pkg = `tavlo-${NEXT}-linux-x86_64.tar.gz`;
  execFileSync('tar', ['-C', stage, '--owner=0', '--group=0', '-czf', path.join(release, pkg), program, '.tavlo-app', '.tavlo-test-version']);
  fs.rmSync(stage, { recursive: true, force: true });
  execFileSync('minisign', ['-S', '-s', path.join(root, 'key.key'), '-m', path.join(release, pkg), '-x', path.join(release, `${pkg}.minisig`)], { stdio: 'ignore' });
  const signature = fs.readFileSync(path.join(release, `${pkg}.minisig`)).toString('base64');
  fs.writeFileSync(path.join(release, 'updater.json'), JSON.stringify({
    version: NEXT,
    notes: 'test release',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url: `files/${pkg}`, signature } },
  }));
  return {
    program: path.join(installed, program),
    installed,
    release,
    packageSize: fs.statSync(path.join(release, pkg)).size,
    key: fs.readFileSync(path.join(root, 'key.pub')).toString('base64'),
  };
}

// The processes whose program is `program`.
function runningAs(program) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (fs.readlinkSync(`/proc/${name}/exe`) === program) found.push(Number(name));
    } catch {}
  }
  return found;
}

describe('the about dialog updates the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, root, made;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const step = steps.stepper(() => page, (name) => path.join(shots, `update-failed-${name}.png`));
  const screen = (name) => {
    saveScreen(app.env.DISPLAY, path.join(shots, `update-screen-${name}.png`));
  };
  const menu = () => page.locator('[data-user-menu-content]');
  const status = () => page.locator('[data-about-status]');
  const openAbout = async () => {
    await openUserMenu(page);
    await menu().locator('[data-menu-about]').click();
    await page.locator('[data-about]').waitFor();
  };

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-update-road-'));
    made = makeInstallAndRelease(root);
    app = await startDemoRoad('update-app.log', errors, {
      program: made.program,
      env: {
        TAVLO_API_ORIGIN: DEMO,
        TAVLO_TEST_UPDATER_ENDPOINT: `${DEMO}/releases/updater.json`,
        TAVLO_TEST_UPDATER_KEY: made.key,
      },
    });
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('with nothing published the dialog finds the running version the latest', () => step('latest', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    await pickLanguage(page, 'Italiano');
    await openAbout();
    await page.getByText('Stai usando la versione 0.0.53.').waitFor();
    await page.locator('[data-about-check]').click();
    await page.locator('[data-about-status="latest"]').waitFor({ timeout: 20000 });
    assert.equal(await status().innerText(), "Hai l'ultima versione.");
  }));

  test('a published version is found, installed with its progress, and the application restarts into it', () => step('install', async () => {
    // Paced so that the progress shows over several seconds.
    const bytesPerSecond = Math.max(1 << 20, Math.ceil(made.packageSize / 8));
    await control('POST', '/__demo/release', { dir: made.release, bytesPerSecond });
    await page.locator('[data-about-check]').click();
    await page.locator('[data-about-status="available"]').waitFor({ timeout: 20000 });
    assert.equal(await status().innerText(), `C'è la versione ${NEXT}.`);
    screen('1-available-it');
    await page.locator('[data-about-install]').click();
    await page.locator('[data-about-status="installing"]').waitFor();
    await page.waitForFunction(() => Number(document.querySelector('[data-about-progress]')?.getAttribute('aria-valuenow')) >= 10, null, { timeout: 30000 });
    screen('2-installing-it');
    const before = (await control('GET', '/__demo/release')).downloads;
    assert.equal(before, 1);

    // The application ends (its browser with it) and starts again as the same process; the new browser
    // opens the same DevTools port.
    const appPids = runningAs(made.program);
    assert.equal(appPids.length, 1, `processes running ${made.program}: ${appPids}`);
    const oldProgram = fs.statSync(`/proc/${appPids[0]}/exe`).ino;
    const old = app.browser;
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the application did not end for its restart:\n${app.log()}`)), 120000);
      const done = () => {
        clearTimeout(timer);
        resolve();
      };
      if (!old.isConnected()) done();
      else old.once('disconnected', done);
    });
    const deadline = Date.now() + 90000;
    let next = null;
    while (!next && Date.now() < deadline) {
      const gone = await Promise.race([app.exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 250))]);
      assert.equal(gone, false, `the application ended instead of restarting:\n${app.log()}`);
      try {
        const context = await app.reconnect();
        next = context.pages().find((p) => p.url().startsWith(APP_ORIGIN)) ?? null;
        if (next && !(await next.evaluate(() => document.readyState === 'complete' && !!window.__TAVLO__).catch(() => false))) next = null;
      } catch {
        next = null;
      }
    }
    assert.ok(next, `no page of the restarted application:\n${app.log()}`);
    page = next;
    page.setDefaultTimeout(10000);
    page.on('pageerror', (e) => errors.push(String(e)));
    // The same process runs the program that the package put in the installed folder.
    assert.equal(fs.readFileSync(path.join(made.installed, '.tavlo-test-version'), 'utf8').trim(), NEXT);
    assert.deepEqual(runningAs(made.program), appPids);
    assert.notEqual(fs.statSync(`/proc/${appPids[0]}/exe`).ino, oldProgram);
    assert.deepEqual(fs.readdirSync(path.dirname(made.installed)).filter((n) => n.includes('staging')), []);
  }));

  test('the restarted application names the new version and finds nothing newer', () => step('restarted', async () => {
    await page.waitForURL((u) => u.href.startsWith(`${APP_ORIGIN}/app`), { timeout: 30000 });
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    await openAbout();
    await page.getByText(`Stai usando la versione ${NEXT}.`).waitFor();
    // A build newer than the built-in release notes marks no section as in use.
    assert.equal(await page.locator('[data-about] [data-in-use]').count(), 0);
    await page.locator('[data-about-check]').click();
    await page.locator('[data-about-status="latest"]').waitFor({ timeout: 20000 });
    screen('3-restarted-it');
    await page.keyboard.press('Escape');
    assert.equal((await control('GET', '/__demo/release')).downloads, 1);
    assert.deepEqual(errors, []);
  }));
});

describe('an update the release server answers late replaces the sign-in screen', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, root, made;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const step = steps.stepper(() => page, (name) => path.join(shots, `update-late-failed-${name}.png`));
  const screen = (name) => saveScreen(app.env.DISPLAY, path.join(shots, `update-late-screen-${name}.png`));

  before(async () => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-update-late-'));
    made = makeInstallAndRelease(root);
    app = await startDemoRoad('update-late-app.log', errors, {
      program: made.program,
      env: {
        TAVLO_API_ORIGIN: DEMO,
        // The server answers the start's check eight seconds late, naming what is published by then.
        TAVLO_TEST_UPDATER_ENDPOINT: `${DEMO}/releases/updater.json?delay=8000`,
        TAVLO_TEST_UPDATER_KEY: made.key,
      },
    });
    page = app.page;
    await control('POST', '/__demo/release', { dir: made.release });
  });
  after(async () => {
    if (app) await app.stop();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('the sign-in screen first, then the update screen, and "later" goes back to signing in', () => step('late', async () => {
    const started = Date.now();
    await page.waitForURL((u) => u.pathname === '/login', { timeout: 20000 });
    await page.locator('[data-testid="sign-in"]').waitFor();
    assert.ok(Date.now() - started < 8000, 'the sign-in screen waited for the release server');
    screen('1-sign-in');
    await page.getByText(new RegExp(`(È pronta la versione|Version) ${NEXT.replaceAll('.', '\\.')}`)).waitFor({ timeout: 30000 });
    assert.equal(new URL(page.url()).pathname, '/');
    screen('2-update');
    await page.getByRole('button', { name: /^(Più tardi|Later)$/ }).click();
    await page.waitForURL((u) => u.pathname === '/login', { timeout: 20000 });
    await page.locator('[data-testid="sign-in"]').waitFor();
    screen('3-sign-in-again');
    assert.deepEqual(errors, []);
  }));
});
