// Starts the real application under its own Xvfb with a temporary HOME and attaches playwright-core
// to its browser through the DevTools port that the test setting opens on 127.0.0.1.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const APP_ORIGIN = 'https://tavlo.localhost';

export function exe() {
  const p = process.env.TAVLO_EXE;
  if (!p || !fs.existsSync(p)) throw new Error('TAVLO_EXE must name the built tavlo executable');
  return p;
}

export function artifactsDir() {
  const dir = path.join(process.env.TAVLO_BINARY_DIR || os.tmpdir(), 'e2e-artifacts');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The whole X screen of `display`, window frames and all, as a binary PPM picture.
function screenPpm(display) {
  const xwd = execFileSync('xwd', ['-root', '-silent', '-display', display], { maxBuffer: 64 << 20 });
  return execFileSync('xwdtopnm', [], { input: xwd, maxBuffer: 64 << 20, stdio: ['pipe', 'pipe', 'ignore'] });
}

// The whole X screen of `display`, window frames and all, as the user sees it: {width, height, rgb}
// with three bytes a pixel, row by row.
export function screenPixels(display) {
  const ppm = screenPpm(display);
  // P6 header: magic, width, height, maxval, each after white space, then one white space byte.
  const fields = [];
  let at = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[at]))) at++;
    const start = at;
    while (!/\s/.test(String.fromCharCode(ppm[at]))) at++;
    fields.push(ppm.subarray(start, at).toString());
  }
  const [magic, width, height, maxval] = fields;
  if (magic !== 'P6' || maxval !== '255') throw new Error(`unexpected screen image ${magic} ${maxval}`);
  return { width: Number(width), height: Number(height), rgb: ppm.subarray(at + 1) };
}

export function saveScreen(display, file) {
  fs.writeFileSync(file, execFileSync('pnmtopng', [], { input: screenPpm(display), maxBuffer: 64 << 20 }));
}

// Waits until the screen shows what `pred(screen)` accepts. A window's frame reaches the X screen
// some time after the page painted it, so a whole-screen picture of a new window waits here.
export async function waitForScreen(display, pred, what, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (pred(screenPixels(display))) return;
    if (Date.now() > end) throw new Error(`the screen never showed ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// An X server of our own on a display it picks itself. It must not start over when its last client
// leaves (a check of the window manager is one): a client connecting meanwhile would be refused.
async function startXvfb(size = '1920x1080') {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    // A server starts in well under a second, but at load 60 one took over 10 s: its deadline fits a
    // loaded machine, like the browser's below.
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 30000);
    proc.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(':' + text.trim());
      }
    });
    proc.on('exit', () => reject(new Error('Xvfb ended')));
  });
  return { proc, display };
}

// openbox on `display`, once it has announced itself on the root window (EWMH's supporting-manager
// check): window states such as "above" are the manager's to keep, and without one nobody keeps them.
async function startWindowManager(display, env) {
  const proc = spawn('openbox', [], { env: { ...env, DISPLAY: display }, stdio: 'ignore' });
  const ended = new Promise((resolve) => proc.on('exit', resolve));
  for (let i = 0; i < 200; i++) {
    let check = '';
    try {
      check = execFileSync('xprop', ['-display', display, '-root', '_NET_SUPPORTING_WM_CHECK'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString();
    } catch {}
    if (/window id # 0x/.test(check)) return { proc, ended };
    if (proc.exitCode !== null) break;
    await sleep(50);
  }
  proc.kill('SIGKILL');
  throw new Error('openbox did not start');
}

// The processes that run with this HOME (the application, its browser, a keyring daemon).
function processesOfHome(home) {
  const marker = Buffer.from(`HOME=${home}\0`);
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${name}/environ`).includes(marker)) found.push(Number(name));
    } catch {}
  }
  return found;
}

// A shell line that starts an unlocked gnome-keyring on the private session bus that dbus-run-session
// made, names the process that follows, and becomes the application.
const KEYRING_START =
  'printf tavlo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ' +
  'echo "tavlo-e2e-pid $$" && exec "$0" "$@"';

// options: env (more settings), browserArgs (more browser flags), keyring (run in a private D-Bus
// session with an unlocked gnome-keyring, so that the credential store is real), command (a program
// and its arguments that starts the application in place of the executable itself, such as
// tools/start-demo).
// home (the HOME of an earlier start that stopped with keepHome: the same user starts again).
// windowManager (openbox manages the X screen before the application starts).
// screen (the X screen's size, "1920x1080" unless told).
// browserDevtools (the browser itself is asked for the DevTools port, for a program without the test
// build's switch: the installed one).
// browserMedia (playwright attaches without its own media settings: by default it makes every page it
// attaches to answer a light colour scheme, hiding both the desktop's and the application's own).
export async function startApp(options = {}) {
  const home = options.home ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-e2e-'));
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { mode: 0o700, recursive: true });
  const xvfb = await startXvfb(options.screen);
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: '',
    XDG_CONFIG_HOME: '',
    DISPLAY: xvfb.display,
    TAVLO_TEST_DEVTOOLS_PORT: String(port),
    TAVLO_TEST_COMMANDS: '1',
    TAVLO_BROWSER_ARGS: JSON.stringify([
      '--host-resolver-rules=MAP * 127.0.0.1',
      ...(options.browserDevtools ? [`--remote-debugging-port=${port}`, '--remote-debugging-address=127.0.0.1'] : []),
      ...(options.browserArgs ?? []),
    ]),
    // The native side's own requests (the update check at start) stay off the network too: through a
    // proxy address where nothing listens, except for the local servers of the tests.
    https_proxy: 'http://127.0.0.1:9',
    HTTPS_PROXY: 'http://127.0.0.1:9',
    http_proxy: 'http://127.0.0.1:9',
    no_proxy: 'localhost,127.0.0.1',
    NO_PROXY: 'localhost,127.0.0.1',
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  if (options.keyring) delete env.DBUS_SESSION_BUS_ADDRESS;
  let wm = null;
  if (options.windowManager) {
    try {
      wm = await startWindowManager(xvfb.display, env);
    } catch (e) {
      xvfb.proc.kill('SIGTERM');
      if (!options.home) fs.rmSync(home, { recursive: true, force: true });
      throw e;
    }
  }
  const command = options.command ?? [exe()];
  const app = options.keyring
    ? spawn('dbus-run-session', ['--', 'sh', '-c', KEYRING_START, ...command], { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  // Under dbus-run-session the application is the session's child: signals go to it, not to the session.
  let appPid = options.keyring ? 0 : app.pid;
  app.stdout.on('data', (d) => {
    log += d;
    const m = !appPid && /tavlo-e2e-pid (\d+)/.exec(log);
    if (m) appPid = Number(m[1]);
  });
  app.stderr.on('data', (d) => (log += d));
  const exited = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));
  const signal = (sig) => {
    try {
      process.kill(appPid || app.pid, sig);
    } catch {}
  };

  // Ends everything this start made; the failure path of the start-up and stop() share it.
  const teardown = async ({ keepHome = false } = {}) => {
    if (app.exitCode === null && app.signalCode === null) signal('SIGTERM');
    const timer = setTimeout(() => signal('SIGKILL'), 15000);
    const result = await exited;
    clearTimeout(timer);
    if (wm) {
      wm.proc.kill('SIGTERM');
      await wm.ended;
    }
    // A keyring daemon ends with its bus; whatever still runs with this HOME is ended here.
    for (let i = 0; i < 30 && processesOfHome(home).length > 0; i++) await sleep(100);
    for (const pid of processesOfHome(home)) {
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
    // Waited for: an X server still ending removes its socket file, which a server started meanwhile on
    // the freed display number (the next start with this HOME) has just made again.
    if (xvfb.proc.exitCode === null && xvfb.proc.signalCode === null) {
      const gone = new Promise((resolve) => xvfb.proc.once('exit', resolve));
      xvfb.proc.kill('SIGTERM');
      await gone;
    }
    if (!keepHome) fs.rmSync(home, { recursive: true, force: true });
    return result;
  };

  const connect = () => chromium.connectOverCDP(`http://127.0.0.1:${port}`, options.browserMedia ? { noDefaults: true } : {});
  let browser, context, page;
  try {
    // Deadlines fitting a loaded machine: the browser's start alone took over 15 s at load 40.
    const portBy = Date.now() + 60000;
    while (!browser && Date.now() < portBy) {
      try {
        browser = await connect();
      } catch {
        await sleep(100);
      }
    }
    if (!browser) throw new Error('the application never opened its DevTools port:\n' + log);
    context = browser.contexts()[0];
    const pageBy = Date.now() + 30000;
    while (!page && Date.now() < pageBy) {
      page = context.pages().find((p) => p.url().startsWith(APP_ORIGIN));
      if (!page) await sleep(100);
    }
    if (!page) throw new Error('no application page:\n' + log);
    await page.waitForFunction(() => !!window.__TAVLO__ && document.readyState === 'complete');
  } catch (e) {
    try { await browser?.close(); } catch {}
    await teardown();
    throw e;
  }

  return {
    home, env, browser, context, page, exited, port,
    // A fresh attachment (playwright keeps a crashed page crashed even after the shell reloaded it).
    async reconnect() {
      try { await this.browser.close(); } catch {}
      this.browser = await connect();
      this.context = this.browser.contexts()[0];
      return this.context;
    },
    log: () => log,
    // A signal to the application itself (not to the session bus that runs it under a keyring).
    signal,
    // A second start of the program with the same user.
    runAgain(args) {
      return new Promise((resolve) => {
        const p = spawn(exe(), args, { env, stdio: 'ignore' });
        const timer = setTimeout(() => p.kill('SIGKILL'), 15000);
        p.on('exit', (code) => {
          clearTimeout(timer);
          resolve(code);
        });
      });
    },
    async stop({ keepHome = false } = {}) {
      try { await this.browser.close(); } catch {}
      return teardown({ keepHome });
    },
    // The application killed at once, as a crash would end it; its HOME stays for the next start.
    async crash() {
      try { await this.browser.close(); } catch {}
      signal('SIGKILL');
      return teardown({ keepHome: true });
    },
  };
}

// Installs, once per page load, a recorder of everything the shell pushes to the page.
export async function recordPushes(page) {
  await page.evaluate(() => {
    if (window.__pushes) return;
    window.__pushes = { channels: {}, events: [] };
    window.__tavloListen((batch) => {
      for (const [kind, a, b] of batch) {
        if (kind === 'c') (window.__pushes.channels[a] ||= []).push(b);
        else window.__pushes.events.push([a, b]);
      }
    });
  });
}

// The page's invoke, as the interface does it.
export async function invoke(page, command, body, headers = {}) {
  return page.evaluate(async ([command, body, headers, raw]) => {
    const t = window.__TAVLO__;
    const payload = raw ? new Uint8Array(body) : JSON.stringify(body);
    const res = await fetch(`${t.ipc}/invoke/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'x-tavlo-token': t.token, 'content-type': raw ? 'application/octet-stream' : 'application/json', ...headers },
      body: payload,
    });
    const type = res.headers.get('content-type');
    const value = type === 'application/octet-stream' ? Array.from(new Uint8Array(await res.arrayBuffer())) : await res.text();
    return { status: res.status, type, value };
  }, [command, body, headers, Array.isArray(body)]);
}

// The start command's road: tools/start-demo serves the demo over https on this port, which the
// interface is built for. The port is one for the whole machine.
export const DEMO_PORT = 8787;
export const DEMO = `https://localhost:${DEMO_PORT}`;
const startDemoScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'start-demo');

export function portIsFree(port) {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  });
}

export async function waitForPage(context, pred, timeout = 15000) {
  for (let waited = 0; waited < timeout; waited += 50) {
    const p = context.pages().find((x) => !x.isClosed() && pred(x));
    if (p) return p;
    await sleep(50);
  }
  throw new Error('no such page: ' + context.pages().map((p) => p.url()).join(', '));
}

// The application through tools/start-demo, with a real keyring; tlsDir names the demo's certificates.
// options.program: the executable to start in place of the test build (a copy installed elsewhere).
export async function startDemoApp(options = {}) {
  // The script takes the build folder and the executable under test (the test build, beside tavlo).
  const build = path.resolve(path.dirname(exe()), '..', '..');
  const program = options.program ?? path.resolve(exe());
  const app = await startApp({ ...options, keyring: true, command: [startDemoScript, build, program] });
  app.tlsDir = /demo-server certificates (\S+)/.exec(app.log())?.[1];
  if (!app.tlsDir || !fs.existsSync(path.join(app.tlsDir, 'ca.pem'))) {
    await app.stop();
    throw new Error('the demo server named no certificates:\n' + app.log());
  }
  return app;
}

// A road's application: started through tools/start-demo with its page's default wait and a record of
// the page's uncaught errors; `stop` ends it and keeps its log as `<logName>` among the artifacts.
export async function startDemoRoad(logName, errors, options = {}) {
  const app = await startDemoApp(options);
  app.page.setDefaultTimeout(10000);
  app.page.on('pageerror', (e) => errors.push(String(e)));
  const stop = app.stop.bind(app);
  app.stop = async () => {
    await stop();
    fs.writeFileSync(path.join(artifactsDir(), logName), app.log());
  };
  return app;
}

// A request to the demo server, trusting its own authority only: {status, headers, text}.
export async function demoRequest(tlsDir, method, p, { headers = {}, body } = {}) {
  const { request } = await import('node:https');
  const ca = fs.readFileSync(path.join(tlsDir, 'ca.pem'));
  const data = body === undefined ? undefined : Buffer.from(body);
  return new Promise((resolve, reject) => {
    const all = data ? { ...headers, 'content-length': data.length } : headers;
    // A connection of its own each time: a kept-alive socket that the server closes just as a polling
    // loop reuses it answers "socket hang up".
    const req = request(`${DEMO}${p}`, { method, ca, headers: all, agent: false }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

// The demo's control routes.
export async function demoControl(tlsDir, method, p, body) {
  const json = body === undefined ? {} : { headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) };
  const { text } = await demoRequest(tlsDir, method, p, json);
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return text;
  }
}

// An access token of a demo account, through the shop's sign-in form and token endpoint, for the
// other side's changes (a staff member writing while the client looks).
export async function demoToken(tlsDir, email) {
  const { createHash, randomBytes } = await import('node:crypto');
  const clientId = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const redirect = 'shop.e2e.app://callback';
  const formHeaders = { 'content-type': 'application/x-www-form-urlencoded' };
  const form = new URLSearchParams({ client_id: clientId, response_type: 'code', code_challenge: challenge, code_challenge_method: 'S256', redirect_uri: redirect, state: 's', email, decision: 'allow' });
  const r = await demoRequest(tlsDir, 'POST', '/authentication/oauth/authorize', { headers: formHeaders, body: form.toString() });
  const code = new URL(r.headers.location).searchParams.get('code');
  const t = await demoRequest(tlsDir, 'POST', '/authentication/oauth/token', {
    headers: formHeaders,
    body: new URLSearchParams({ grant_type: 'authorization_code', client_id: clientId, code, redirect_uri: redirect, code_verifier: verifier }).toString(),
  });
  return JSON.parse(t.text).access_token;
}

// Signs in from the start page through the shop's page in the sign-in window, as the demo account
// `email`, and waits for the client page (or whatever page the account lands on).
export async function signInThroughShop(app, email = 'demo@tavlo.studio', landing = `${APP_ORIGIN}/app`) {
  const { page, context } = app;
  const signIn = page.getByTestId('sign-in');
  await signIn.waitFor({ timeout: 15000 });
  await signIn.click();
  const shop = await waitForPage(context, (p) => p.url().startsWith(`${DEMO}/authentication/oauth/authorize`));
  await shop.waitForLoadState();
  await shop.check(`input[name=email][value="${email}"]`);
  await shop.click('#allow');
  await page.waitForURL((u) => u.href.startsWith(landing), { timeout: 20000 });
  return shop;
}
