// Calls between two instances of the real application, each its own user with its own HOME and X
// screen, through the demo server's relay on https://localhost:8787, with Chromium's fake camera and
// microphone fed from a small y4m and wav made here: the staff member rings a client from the console's
// new-call dialog, the client's incoming window rings on top and is answered, both see and hear each
// other, a microphone switch then mute silences what the staff publishes, a call socket the server drops
// reconnects, the recording's banner reaches the client, an exit during the call is held once (the call
// window comes forward and the recording stops), the application is killed mid-recording and the next
// start (still signed in) offers the recovery, whose files ffprobe reads, and whose save uploads the
// video in parts into the company's analysis files. Screenshots of both whole X screens stay with the
// artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import { BROWSER_FLAGS, serveBuild, signInThroughShop as signInPlainPage } from '../../ui/e2e/client/harness.mjs';
import { CALL_SEQUENCES, everyoneReceivesEveryone, keepConnections, noScreenPublished, openCall, runStep, seesAndHearsEveryone } from '../../ui/e2e/client/calls-steps.mjs';
import { APP_ORIGIN, DEMO_PORT, artifactsDir, demoControl, demoToken, demoRequest, invoke, portIsFree, signInThroughShop, startApp, startDemoRoad, waitForPage, saveScreen } from './harness.mjs';

const free = await portIsFree(DEMO_PORT);

describe('calls between two applications', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let client, staff, media, staffHome;
  // the two further people: plain pages of the built interface in a Chromium of their own
  let web, guestBrowser;
  const guests = {};
  const shots = artifactsDir();
  const errors = [];
  // The test machine has no GPU. With it left on, Chromium draws every window through a software GL in
  // its GPU process, and on two cores that work took the time four people's media need: pictures froze,
  // a voice came at 19 packets a second of its 50, and the road failed, where without it it passes there.
  // A user's machine draws on its GPU; this is the machine's setting, not the call's.
  // Chromium's fake screen repaints a moving picture over all of its 1280×720 fifteen times a second,
  // where a real shared screen mostly stands still and costs its encoder little: it was the heaviest
  // stream of the road by far (a 1280×720 encode and three decodes beside four 320×240 cameras), and on
  // two cores its sender fell to a few packets a second and nobody saw it within 30 s. The fake devices
  // paint five frames a second (fps=5); the cameras come from the file at its own 15.
  const fake = () => [
    '--disable-gpu',
    '--allow-loopback-in-peer-connection',
    '--use-fake-device-for-media-stream=fps=5',
    '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-video-capture=${path.join(media, 'cam.y4m')}`,
    `--use-file-for-fake-audio-capture=${path.join(media, 'mic.wav')}`,
    '--autoplay-policy=no-user-gesture-required',
    '--auto-select-desktop-capture-source=Entire screen',
  ];
  const screen = (app, name) =>
    saveScreen(app.env.DISPLAY, path.join(shots, `calls-screen-${name}.png`));
  const until = async (page, fn, arg, what, timeout = 30000) => {
    try {
      await page.waitForFunction(fn, arg, { timeout, polling: 200 });
    } catch (e) {
      throw new Error(`${what}: ${e.message.split('\n')[0]}`);
    }
  };
  const framesIn = (page, n) => until(page, (n) => [...document.querySelectorAll('[data-tile] video')].filter((v) => v.videoWidth > 0).length >= n, n, `${n} videos with frames`);
  // The staff shares its whole X screen. At 1920×1080 that share was the heaviest stream of the road:
  // the browser counts the machine's cores, not the two it may run on, and encoded it in eight threads
  // that took both cores from everything else; the staff's own clicks then went unanswered for over
  // 30 s. The staff's screen is 1280×720: still the entire screen, at the size of the guests' screens.
  const STAFF_SCREEN = '1280x720';
  // The staff application: plain, beside the demo that the client's start-demo runs, trusting its authority.
  const startStaff = (home) => {
    const tls = client.tlsDir;
    return startApp({
      home, keyring: true, windowManager: true, screen: STAFF_SCREEN,
      env: { TAVLO_EXTRA_CA_FILE: path.join(tls, 'ca.pem') },
      browserArgs: [...fake(), `--ignore-certificate-errors-spki-list=${fs.readFileSync(path.join(tls, 'spki.txt'), 'utf8').trim()}`],
    });
  };
  // The X screen of an application, as its window manager sees it.
  const x = (app, ...cmd) => execFileSync(cmd[0], cmd.slice(1), { env: { ...process.env, DISPLAY: app.env.DISPLAY }, stdio: ['ignore', 'pipe', 'pipe'], timeout: 10000 }).toString();
  // managed windows, bottom to top
  const clients = (app) => (/#\s*(.*)$/m.exec(x(app, 'xprop', '-root', '_NET_CLIENT_LIST_STACKING'))?.[1] ?? '').split(',').map((w) => w.trim()).filter((w) => w.startsWith('0x'));
  const size = (app, id) => {
    try {
      const m = /Width:\s*(\d+)[\s\S]*Height:\s*(\d+)/.exec(x(app, 'xwininfo', '-id', id));
      return m ? `${m[1]}x${m[2]}` : '';
    } catch {
      return '';
    }
  };
  const above = (app, id) => x(app, 'xprop', '-id', id, '_NET_WM_STATE').includes('_NET_WM_STATE_ABOVE');
  const xUntil = async (app, fn, what, timeout = 15000) => {
    for (const end = Date.now() + timeout; ;) {
      const v = fn();
      if (v) return v;
      if (Date.now() > end) throw new Error(`never: ${what}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const callsFolder = (home) => {
    const share = path.join(home, '.local', 'share');
    for (const d of fs.readdirSync(share)) if (fs.existsSync(path.join(share, d, 'calls'))) return path.join(share, d, 'calls');
    return null;
  };

  // The sizes of the audio and video files of the staff's recording in progress, once both exist.
  const recordingSizes = () => {
    try {
      const dir = callsFolder(staffHome);
      const media = dir ? fs.readdirSync(dir).filter((n) => !n.endsWith('.json')).sort() : [];
      return media.length === 2 ? media.map((n) => fs.statSync(path.join(dir, n)).size) : null;
    } catch {
      return null; // a file removed between the listing and its size
    }
  };
  // The first ten-second chunk of both files on disk (the clock starts before the files are made, so
  // its reading says little about what is written).
  const firstChunk = () => xUntil(staff, () => recordingSizes()?.every((n) => n > 0) && recordingSizes(), 'both recording files on disk hold a chunk', 60000);

  before(async () => {
    media = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-calls-road-'));
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=15', '-t', '4', '-pix_fmt', 'yuv420p', path.join(media, 'cam.y4m')]);
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'aevalsrc=0.6*sin(2*PI*(300+200*sin(2*PI*3*t))*t)*lt(mod(t\\,0.8)\\,0.5):s=48000', '-t', '4', '-ac', '1', path.join(media, 'mic.wav')]);
    client = await startDemoRoad('calls-client-app.log', errors, { browserArgs: fake(), windowManager: true });
    // the update check at start goes to the tests' dead proxy on purpose, and a command that answers
    // with a failure (reading a calls/ folder the client never made) shows as a failed load: no fault
    client.page.on('console', (m) => m.type() === 'error' && !/^(Update check failed|Failed to load resource)/.test(m.text()) && errors.push(`client console: ${m.text()} ${m.location()?.url ?? ''}`));
    staff = await startStaff();
    staffHome = staff.home;
    staff.page.setDefaultTimeout(15000);
    staff.page.on('pageerror', (e) => errors.push(`staff: ${e}`));
    // every side's peer connections, for what is really published and received
    await staff.context.addInitScript(keepConnections);
    await client.context.addInitScript(keepConnections);
  });
  after(async () => {
    await guestBrowser?.close().catch(() => {});
    await web?.close();
    if (staff) {
      fs.writeFileSync(path.join(shots, 'calls-staff-app.log'), staff.log());
      await staff.stop();
    }
    if (client) await client.stop();
    if (media) fs.rmSync(media, { recursive: true, force: true });
    // the staff's HOME outlives a crash on purpose; a step that failed before the restart leaves it here
    if (staffHome) fs.rmSync(staffHome, { recursive: true, force: true });
  });

  let staffCall, clientCall, recover;

  test("the console's dialog rings the client; the incoming window is on top and answered", async () => {
    await signInThroughShop(client, 'demo@tavlo.studio');
    await signInThroughShop(staff, 'staff@tavlo.studio', `${APP_ORIGIN}/admin`);
    const page = staff.page;
    // Officina Rossi counts the staff member among its people: the dialog offers everyone but the caller
    await page.locator('[data-company-card="101"]').click();
    await page.locator('[data-new-call="call"]').click({ timeout: 30000 });
    const rossi = page.locator('[data-new-call-dialog]');
    await rossi.locator('[data-person]').first().waitFor();
    const offered = await rossi.locator('[data-person]').allInnerTexts();
    assert.ok(offered.length > 0 && !offered.some((x) => /Marco Staff/.test(x)), `the caller is not offered: ${offered.join(' | ')}`);
    await page.keyboard.press('Escape');
    await rossi.waitFor({ state: 'detached' });
    // back to every company, then Studio Bianchi
    await page.locator('[data-console-home]').click();
    await page.locator('[data-company-card="102"]').click();
    await page.locator('[data-new-call="call"]').click({ timeout: 30000 });
    const dialog = page.locator('[data-new-call-dialog]');
    await dialog.locator('[data-person]').first().waitFor();
    // the company's three contacts are preselected; the own person is not offered
    assert.equal(await dialog.locator('[data-person]').count(), 3);
    for (const box of await dialog.locator('[data-person] input').all()) assert.equal(await box.isChecked(), true);
    await dialog.locator('[data-mode="video"]').check();
    await dialog.locator('[data-field="title"]').fill('Analisi dei processi');
    screen(staff, '1-dialog');
    await page.locator('[data-submit-call]').click();
    staffCall = await waitForPage(staff.context, (p) => new URL(p.url()).pathname === '/call', 20000);
    staffCall.on('pageerror', (e) => errors.push(`staff call: ${e}`));

    clientCall = await waitForPage(client.context, (p) => p.url().includes('incoming=1'), 30000).catch((e) => {
      screen(client, 'failed-incoming');
      throw new Error(`${e.message}; ${errors.join(' | ')}`);
    });
    clientCall.on('pageerror', (e) => errors.push(`client call: ${e}`));
    await clientCall.locator('[data-incoming]').waitFor();
    assert.match(await clientCall.locator('[data-incoming]').innerText(), /Marco Staff/);
    // the incoming window is 380×240, the window manager keeps it above, and it stays in front when the
    // main window is activated
    const incoming = await xUntil(client, () => clients(client).find((id) => size(client, id) === '380x240'), 'an incoming window 380×240');
    await xUntil(client, () => above(client, incoming), 'the incoming window in the above state');
    for (const other of clients(client).filter((id) => id !== incoming)) {
      x(client, 'xdotool', 'windowactivate', '--sync', other);
      const order = clients(client);
      assert.ok(order.indexOf(incoming) > order.indexOf(other), `the incoming window stays above ${other}: ${order.join(', ')}`);
    }
    screen(client, '2-incoming');
    await clientCall.locator('[data-answer]').click();
    // answered: the same window, no longer above, 980×660
    await xUntil(client, () => !above(client, incoming) && size(client, incoming) === '980x660', 'the answered window 980×660 and not above');
    for (const [who, p] of [['staff', staffCall], ['client', clientCall]]) {
      await until(p, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, `${who} is live`);
      await framesIn(p, 2);
    }
    screen(client, '3-call-client');
    screen(staff, '3-call-staff');
  });

  test('two more people join from plain pages: four see and hear each other, and a shared screen reaches everyone', async () => {
    const id = new URL(staffCall.url()).searchParams.get('id');
    const spki = fs.readFileSync(path.join(client.tlsDir, 'spki.txt'), 'utf8').trim();
    web = await serveBuild();
    guestBrowser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [...BROWSER_FLAGS, ...fake(), `--ignore-certificate-errors-spki-list=${spki}`, '--auto-select-desktop-capture-source=Entire screen'],
    });
    for (const [key, email, personId] of [['luca', 'luca@tavlo.studio', '9003'], ['sara', 'sara@tavlo.studio', '9004']]) {
      const context = await guestBrowser.newContext({ viewport: { width: 980, height: 660 }, locale: 'it-IT', permissions: ['camera', 'microphone'] });
      await context.addInitScript(keepConnections);
      const page = await context.newPage();
      page.setDefaultTimeout(15000);
      page.on('pageerror', (e) => errors.push(`${key}: ${e}`));
      await signInPlainPage(page, web.origin, email, (u) => !u.pathname.startsWith('/login'));
      await openCall(page, `id=${id}&mode=video`);
      await until(page, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, `${key} is live`);
      guests[key] = { page, id: personId };
    }
    const everyone = [['staff', staffCall], ['client', clientCall], ['luca', guests.luca.page], ['sara', guests.sara.page]];
    for (const [who, page] of everyone) await seesAndHearsEveryone(page, who, 4, until, 45000);
    screen(staff, '3-four-staff');
    screen(client, '3-four-client');

    // Luca shares his screen: both applications show it, and it goes again when he stops
    const luca = guests.luca;
    await luca.page.locator('[data-control="screen"]').click();
    for (const [who, page] of [['staff', staffCall], ['client', clientCall]])
      await until(page, (pid) => document.querySelector(`[data-tile="screen-${pid}"] video`)?.videoWidth > 0, luca.id, `${who} sees the shared screen`, 30000).catch(async (e) => {
        // what the relay received of the screen and sent of it, and how often a picture was asked for
        const relay = (await demoControl(client.tlsDir, 'GET', '/__demo/calls')).relay;
        const screens = Object.values(relay).flatMap((s) => s.published.filter((p) => p.kind === 'screen'));
        const pulls = Object.values(relay).flatMap((s) => s.pulled.filter((p) => screens.some((x) => x.trackName === p.trackName)));
        throw new Error(`${e.message}; the relay: published ${JSON.stringify(screens)}, pulled ${JSON.stringify(pulls)}`);
      });
    screen(client, '3-screen-client');
    screen(staff, '3-screen-staff');
    await luca.page.locator('[data-control="screen"]').click();
    for (const [who, page] of [['staff', staffCall], ['client', clientCall]])
      await until(page, (pid) => !document.querySelector(`[data-tile="screen-${pid}"]`), luca.id, `the shared screen leaves ${who}'s call`);
  });

  test('a microphone switch then mute silences what is published', async () => {
    // the staff's own tile among the four (Marco Staff, 9002)
    const staffId = '9002';
    assert.ok(await clientCall.locator(`[data-tile="${staffId}"]`).count(), 'the client shows the staff\'s tile');
    await until(clientCall, (id) => document.querySelector(`[data-tile="${id}"]`)?.dataset.speaking === 'true', staffId, 'the client hears the staff speak');
    await staffCall.locator('[data-control="devices"]').click();
    const mics = staffCall.locator('[data-device-kind="audioinput"]');
    const options = await mics.locator('option').evaluateAll((os) => os.map((o) => o.value));
    const current = await mics.inputValue();
    const other = options.find((v) => v !== current && v !== 'default');
    assert.ok(other, `a second microphone to switch to (${options.join(', ')})`);
    await mics.selectOption(other);
    const published = () => staffCall.evaluate(() => window.__pcs.flatMap((pc) => pc.connectionState === 'closed' ? [] : pc.getSenders()).filter((s) => s.track?.kind === 'audio' && s.track.readyState === 'live').map((s) => ({ id: s.track.getSettings().deviceId, enabled: s.track.enabled })));
    await until(staffCall, (id) => window.__pcs.some((pc) => pc.getSenders().some((s) => s.track?.kind === 'audio' && s.track.readyState === 'live' && s.track.getSettings().deviceId === id)), other, 'the new microphone is published');
    await staffCall.locator('[data-control="mic"]').click();
    assert.deepEqual(await published(), [{ id: other, enabled: false }], 'the one published microphone is the new one, silenced');
    await until(clientCall, (id) => document.querySelector(`[data-tile="${id}"]`)?.dataset.speaking === 'false', staffId, 'the client no longer hears the muted staff');
    await staffCall.locator('[data-control="mic"]').click();
    await until(clientCall, (id) => document.querySelector(`[data-tile="${id}"]`)?.dataset.speaking === 'true', staffId, 'the client hears the new microphone');
    await staffCall.locator('[data-control="devices"]').click();
  });

  test('whatever people do around a dropped connection, everyone then sees and hears everyone', async (t) => {
    // the server drops call sockets without a close frame; every window is checked by the packets and
    // decoded frames it receives from each other person, never by what the page says
    const people = {
      staff: { page: staffCall, email: 'staff@tavlo.studio', id: '9002' },
      client: { page: clientCall, email: 'demo@tavlo.studio', id: '9001' },
      luca: { page: guests.luca.page, email: 'luca@tavlo.studio', id: '9003' },
      sara: { page: guests.sara.page, email: 'sara@tavlo.studio', id: '9004' },
    };
    const ctx = { people, join: async () => {}, drop: (email) => demoControl(client.tlsDir, 'POST', '/__demo/calls/kill', { email }) };
    let n = 0;
    for (const row of CALL_SEQUENCES.filter((r) => r.apps))
      await t.test(row.name, async () => {
        n++;
        for (const step of row.steps) await runStep(step, ctx);
        try {
          await everyoneReceivesEveryone(Object.entries(people).map(([name, p]) => [name, p.page, p.id]), 30000);
          await noScreenPublished(async () => (await demoControl(client.tlsDir, 'GET', '/__demo/calls')).relay);
        } finally {
          screen(client, `3-sequence-${n}-client`);
          screen(staff, `3-sequence-${n}-staff`);
        }
      });
  });

  test('the recording is announced to the client, and an exit during it is held once', async () => {
    for (const [who, page] of [['client', clientCall], ['luca', guests.luca.page], ['sara', guests.sara.page]])
      await until(page, () => !!document.querySelector('[data-recording-banner]'), null, `${who} sees the banner`);
    await until(staffCall, () => /^REC \d\d:\d\d$/.test(document.querySelector('[data-rec]')?.textContent.trim() ?? ''), null, 'the staff records');
    await firstChunk();
    const r = await invoke(staff.page, 'plugin:process|exit', { code: 0 });
    assert.equal(r.status, 200, r.value);
    // held: the application still runs, the call window shows the recording's save form
    await staffCall.locator('[data-save-form]').waitFor({ timeout: 30000 });
    const exited = await Promise.race([staff.exited.then(() => true), new Promise((res) => setTimeout(() => res(false), 1000))]);
    assert.equal(exited, false, 'the first exit during a call is held');
    screen(staff, '4-exit-held');
  });

  test('a kill mid-recording leaves files that ffprobe reads and the next start offers', async () => {
    // back into the call from the main window: the recording starts again while the client is there
    await staffCall.locator('[data-save-form] [data-discard]').click();
    await staffCall.locator('[data-save-form] [data-discard]').click();
    // the discard takes the files away first: the form goes once they are gone, without asking anything else
    await staffCall.locator('[data-save-form]').waitFor({ state: 'detached', timeout: 30000 });
    assert.equal(await staffCall.locator('[data-save-error]').count(), 0, 'the discard brings no save error');
    await staffCall.locator('[data-ended="left"] button', { hasText: /Close|Chiudi/ }).click();
    const closed = staffCall;
    // the live-call bar offers to rejoin the call that goes on; it keeps a strip of its own at the
    // bottom of the window, below the console's content rather than over it
    const bar = staff.page.locator('div[data-live-call-bar]');
    await bar.waitFor({ timeout: 60000 });
    const covered = await staff.page.evaluate(() => {
      const b = document.querySelector('div[data-live-call-bar]').getBoundingClientRect();
      return [...document.querySelectorAll('main, [data-console-sidebar]')].map((m) => m.getBoundingClientRect()).filter((r) => r.bottom > b.top + 0.5).map((r) => `${r.top}-${r.bottom} over ${b.top}`);
    });
    assert.deepEqual(covered, [], 'the bar lies below the page, over none of it');
    screen(staff, '4-live-call-bar');
    await bar.locator('button').first().click({ timeout: 60000 }).catch(async (e) => {
      screen(staff, 'failed-rejoin');
      throw new Error(`${e.message.split('\n')[0]}; windows: ${staff.context.pages().map((p) => p.url()).join(', ')}`);
    });
    staffCall = await waitForPage(staff.context, (p) => p !== closed && new URL(p.url()).pathname === '/call', 20000);
    staffCall.on('pageerror', (e) => errors.push(`staff call again: ${e}`));
    await until(staffCall, () => /^REC \d\d:\d\d$/.test(document.querySelector('[data-rec]')?.textContent.trim() ?? ''), null, 'recording again', 60000);
    // killed just before a writer asking every ten seconds would hand over its second chunk: what is on
    // disk then must reach to within one chunk (ten seconds) of the kill, in the audio and the video file
    const folder = callsFolder(staffHome);
    assert.ok(folder, 'a calls folder in the data folder');
    const manifest = await xUntil(staff, () => {
      const m = fs.readdirSync(folder).find((n) => n.endsWith('.json'));
      try {
        return m && JSON.parse(fs.readFileSync(path.join(folder, m), 'utf8'));
      } catch {
        return null; // being written
      }
    }, 'the recording\'s manifest', 30000);
    const killAt = manifest.startedAt + 19000;
    await new Promise((r) => setTimeout(r, Math.max(0, killAt - Date.now())));
    const killedAfter = Date.now() - manifest.startedAt;
    await staff.crash();
    staff = null;
    const names = fs.readdirSync(folder).sort();
    assert.ok(names.some((n) => n.endsWith('.json')), names.join(', '));
    const media = names.filter((x) => !x.endsWith('.json'));
    assert.equal(media.length, 2, `an audio and a video file: ${names.join(', ')}`);
    for (const n of media) {
      const file = path.join(folder, n);
      const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name', '-of', 'json', file]).toString());
      assert.ok(probe.streams.some((x) => x.codec_type === 'audio'), `${n} holds audio`);
      // a live recording's file may carry no duration of its own: its last packet's time says it
      const times = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'packet=pts_time,duration_time', '-of', 'csv=p=0', file]).toString().trim().split('\n')
        .map((l) => l.split(',').map(Number)).filter(([t]) => Number.isFinite(t));
      const held = Math.max(0, ...times.map(([t, d]) => t + (Number.isFinite(d) ? d : 0))) * 1000;
      // the recorder starts a moment after its manifest is written: 1.5 s of that is not counted as lost
      assert.ok(killedAfter - held <= 11500, `${n} holds ${(held / 1000).toFixed(1)} s of a recording killed after ${(killedAfter / 1000).toFixed(1)} s`);
    }

    staff = await startStaff(staffHome);
    staff.page.on('pageerror', (e) => errors.push(`staff again: ${e}`));
    recover = await waitForPage(staff.context, (p) => p.url().includes('/call?recover='), 60000);
    await recover.locator('[data-save-form]').waitFor();
    screen(staff, '5-recovery');
    // the sign-in outlives the kill: the main window opens the console by itself
    await until(staff.page, () => location.pathname.startsWith('/admin') || !!document.querySelector('[data-testid="sign-in"]'), null, 'the main window settled', 30000);
    assert.match(new URL(staff.page.url()).pathname, /^\/admin/, 'the staff member is still signed in after the kill');
  });

  test('the recovered recording is saved from the recovery window and uploaded in parts', async () => {
    const folder = callsFolder(staffHome);
    const videoName = fs.readdirSync(folder).find((n) => /\.(mp4|webm)$/.test(n));
    const videoSize = fs.statSync(path.join(folder, videoName)).size;
    await recover.locator('[data-keep="video"]').check();
    const windows = clients(staff);
    await recover.locator('[data-save]').click();
    // a save closes the recovery window; a failure stays in its form with the reason
    const failure = recover.locator('[data-save-error]');
    const outcome = await Promise.race([
      recover.waitForEvent('close', { timeout: 60000 }).then(() => 'saved'),
      // the window closing ends this wait too: only the close answers then
      failure.waitFor({ timeout: 60000 }).then(() => failure.getAttribute('data-save-error'), () => new Promise(() => {})),
    ]);
    assert.equal(outcome, 'saved', `the save failed: ${outcome}`);
    // the page's close comes before the window is gone from the X screen: a picture taken meanwhile
    // met the window half destroyed (xwd: BadWindow)
    await xUntil(staff, () => clients(staff).length < windows.length, 'the recovery window gone from the window manager');
    screen(staff, '6-saved');
    const token = await demoToken(client.tlsDir, 'staff@tavlo.studio');
    const items = JSON.parse((await demoRequest(client.tlsDir, 'GET', '/app/blocks/102/an-1/b-files', { headers: { authorization: `Bearer ${token}` } })).text).items ?? [];
    const folderItem = items.find((x) => x.data?.kind === 'folder' && x.data?.name === 'Registrazioni' && !x.data?.parent);
    assert.ok(folderItem, 'the Registrazioni folder');
    assert.equal(folderItem.data.teamOnly, true);
    const video = items.find((x) => x.data?.parent === folderItem.id && /\.(webm|mp4)$/.test(x.data?.name ?? ''));
    assert.ok(video, `the uploaded video among ${items.map((x) => x.data?.name).join(', ')}`);
    assert.equal(video.data.teamOnly, true);
    assert.match(video.data.name, /^Analisi dei processi – /);
    // through the upload in parts, whole
    const { done } = await demoControl(client.tlsDir, 'GET', '/__demo/uploads');
    const upload = done.find((u) => u.name === video.data.name);
    assert.ok(upload, `the upload in parts of ${video.data.name}: ${JSON.stringify(done)}`);
    assert.equal(upload.size, videoSize);
    assert.equal(upload.parts, Math.ceil(videoSize / 10_485_760));
    assert.deepEqual(fs.readdirSync(folder), [], 'the saved recording leaves nothing in calls/');
  });

  test('no page error on the way', () => {
    assert.deepEqual(errors, []);
  });
});
