// Start-up and memory of the real application against the same browser opening a static page.
//
//   ours:  the built executable (test build, for its DevTools port) with a fresh data folder, from the
//          spawn of the native process to the paints of the first page a new user sees (the start screen,
//          which goes on to the sign-in screen); memory is the PSS of the native process and every
//          browser process below it.
//   peer:  the same browser binary with exactly the flags the application gave it (read from the
//          application's browser process), opening a static copy of the sign-in screen as the
//          application rendered it (its styles inlined, no scripts, the same images and fonts); memory is
//          the PSS of every process of that browser.
//
// Rounds alternate which side goes first after one unmeasured round of each; every figure is the median of
// the rounds, printed with its range, its ratio and a verdict against its target: first paint and first
// contentful paint within 1.2 times the peer, the sign-in screen's largest paint within 1.3 times, memory
// within 1.2 times. Memory is read at the same moment on both sides: six seconds after the spawn. A third
// side in every round is ours again with a large settings store (8 MiB in the store's own file, keys the
// interface does not know, beside its own): what it adds to the start-up memory against the empty store of
// the first side, per MiB of store (target: at most 1 MiB per MiB). The run exits non-zero on any miss.
//
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/startup/bench_startup.mjs build/src/main/tavlo-test [rounds]
import { spawn, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { median as medianOf, Report, rounds as roundsOf } from '../support/report.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const require = createRequire(path.join(source, 'ui') + '/');
const { chromium } = require('playwright-core');

const APP_ORIGIN = 'https://tavlo.localhost';
const STORE_MIB = 8;
const MEMORY_AT_MS = Number(process.env.BENCH_MEMORY_AT_MS ?? 6000);
// A folder: each measured round of ours with the empty store also writes the browser's trace from its own
// start (timeline, script execution and the sampling profiler), for tools/startup-trace.mjs to read.
const TRACE_DIR = process.env.BENCH_TRACE ? path.resolve(process.env.BENCH_TRACE) : null;
const TRACE_CATEGORIES = [
  'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'v8', 'blink.user_timing', 'loading',
  'navigation', 'disabled-by-default-v8.cpu_profiler', 'toplevel',
].join(',');
let traced = 0;

const exe = path.resolve(process.argv[2] ?? 'build/src/main/tavlo-test');
const rounds = process.argv[3] ? Math.max(3, Number(process.argv[3])) : roundsOf(3);
if (!fs.existsSync(exe)) {
  console.error(`no executable at ${exe} (give the path of the built tavlo-test)`);
  process.exit(2);
}
if (!process.env.DISPLAY) {
  console.error("needs a display: xvfb-run -a -s '-screen 0 1920x1080x24' node bench/startup/bench_startup.mjs EXE");
  process.exit(2);
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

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

// ---- processes ------------------------------------------------------------------------------------------

function processTable() {
  const table = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      table.set(Number(name), ppid);
    } catch {}
  }
  return table;
}

function descendants(root) {
  const table = processTable();
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, ppid] of table) if (ppid === out[i]) out.push(pid);
  return out.filter((p) => table.has(p));
}

function cmdline(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  } catch {
    return [];
  }
}

// The flags the application gave its browser. The browser rewrites its command line into one string
// (the launcher script's own flags first), so it is split at each flag; the application's flags start at
// the pipe switch.
function ownFlags(pid) {
  const flags = cmdline(pid).join(' ').split(/ (?=--)/).slice(1);
  const from = flags.indexOf('--remote-debugging-pipe');
  return from < 0 ? [] : flags.slice(from);
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// What a process is: the native process, the browser, or a browser child by its --type (renderers also
// by their extra switches, so that a spare or a utility renderer can be told apart).
function kind(pid, nativePid) {
  if (pid === nativePid) return 'native';
  const args = cmdline(pid).join(' ').split(/ (?=--)/);
  const type = args.find((a) => a.startsWith('--type='))?.slice(7);
  if (!type) return 'browser';
  if (type === 'utility') return `utility ${args.find((a) => a.startsWith('--utility-sub-type='))?.slice(19) ?? ''}`.trim();
  if (type === 'renderer') return args.includes('--extension-process') ? 'renderer (extension)' : 'renderer';
  if (type === 'zygote') return args.includes('--no-zygote-sandbox') ? 'zygote (unsandboxed)' : 'zygote';
  return type;
}

function memory(root, nativePid) {
  const list = descendants(root).map((pid) => ({ pid, kind: kind(pid, nativePid), mib: pssKiB(pid) / 1024 }));
  return { total: list.reduce((s, p) => s + p.mib, 0), list };
}

async function endTree(child, root) {
  const all = descendants(root);
  const exited = new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once('exit', r)));
  try {
    process.kill(root, 'SIGTERM');
  } catch {}
  await Promise.race([exited, wait(15000)]);
  for (const pid of all) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
}

// ---- a private session bus with an unlocked keyring, as a desktop has -------------------------------------

// The bus starts no services of its own: a portal or document service activated on a bare bus takes
// seconds to answer (or never does), which a desktop's running services do not.
const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>`;

async function startSessionBus(home) {
  fs.writeFileSync(path.join(home, 'bus.conf'), BUS_CONFIG);
  const bus = spawn('dbus-daemon', [`--config-file=${path.join(home, 'bus.conf')}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, HOME: home },
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
  spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    input: 'tavlo-bench',
    env: { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  return { bus, address };
}

// ---- what a page reports about its own loading -----------------------------------------------------------

const PAINTS = `(async () => {
  const paint = (name) => { const e = performance.getEntriesByName(name)[0]; return e ? performance.timeOrigin + e.startTime : null; };
  await new Promise((resolve) => {
    if (paint('first-contentful-paint')) return resolve();
    new PerformanceObserver(() => { if (paint('first-contentful-paint')) resolve(); }).observe({ type: 'paint', buffered: true });
  });
  // The largest paint so far, once half a second went by without a larger one.
  const lcp = await new Promise((resolve) => {
    let last = null, timer = null;
    const done = () => resolve(last && { at: performance.timeOrigin + last.startTime, what: last.element ? last.element.tagName + ' ' + (last.element.textContent || '').trim().slice(0, 40) : '' });
    const again = () => { clearTimeout(timer); timer = setTimeout(done, 500); };
    new PerformanceObserver((l) => { for (const e of l.getEntries()) last = e; again(); }).observe({ type: 'largest-contentful-paint', buffered: true });
    again();
  });
  const nav = performance.getEntriesByType('navigation')[0];
  const res = performance.getEntriesByType('resource');
  return {
    path: location.pathname,
    firstPaint: paint('first-paint'),
    firstContentfulPaint: paint('first-contentful-paint'),
    lcp,
    // Where the time to the paints goes: the page's navigation start, its document's last byte, the last
    // byte of the code and styles the first screen loaded.
    started: performance.timeOrigin,
    document: nav ? performance.timeOrigin + nav.responseEnd : null,
    code: res.length ? performance.timeOrigin + Math.max(...res.filter((r) => /\.(js|css)$/.test(new URL(r.name).pathname)).map((r) => r.responseEnd), 0) : null,
    bytes: (nav ? nav.decodedBodySize : 0) + res.reduce((s, r) => s + r.decodedBodySize, 0),
    resources: res.length + 1,
  };
})()`;

// The sign-in screen as the application drew it, with no scripts: every style sheet inlined.
const SNAPSHOT = `(() => {
  const css = [...document.styleSheets].map((s) => { try { return [...s.cssRules].map((r) => r.cssText).join('\\n'); } catch { return ''; } }).join('\\n');
  const doc = document.documentElement.cloneNode(true);
  for (const el of doc.querySelectorAll('script, link[rel=stylesheet], link[rel=modulepreload], style')) el.remove();
  const style = document.createElement('style');
  style.textContent = css;
  doc.querySelector('head').append(style);
  return '<!doctype html>' + doc.outerHTML;
})()`;

async function pageOf(port, origin, deadline) {
  let browser;
  while (!browser && Date.now() < deadline) {
    try {
      browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    } catch {
      await wait(50);
    }
  }
  if (!browser) throw new Error('the DevTools port never opened');
  const context = browser.contexts()[0];
  let page;
  while (!page && Date.now() < deadline) {
    page = context.pages().find((p) => p.url().startsWith(origin));
    if (!page) await wait(50);
  }
  if (!page) throw new Error(`no page of ${origin}`);
  return { browser, page };
}

async function targets(browser) {
  const s = await browser.newBrowserCDPSession();
  const { targetInfos } = await s.send('Target.getTargets');
  await s.detach();
  return targetInfos.map((t) => `${t.type} ${t.url.slice(0, 60)}`);
}

// Memory is read six seconds after the spawn, or, on a machine so loaded that the first screen was not
// drawn by then, a second after it was: both sides are read in the same state.
async function settle(t0, r) {
  const painted = r.lcp?.at ?? r.firstContentfulPaint ?? Date.now();
  await wait(Math.max(t0 + MEMORY_AT_MS, painted + 1000) - Date.now());
}

// ---- one round of each side ---------------------------------------------------------------------------------

// A settings store of about `mib` MiB, as the store writes it (2-space indentation): the interface's own
// keys absent (a new user), a key it does not know holding many small records.
function largeStore(mib) {
  const records = [];
  let size = 0;
  for (let i = 0; size < mib * 1048576; i++) {
    const r = { id: `r-${i}`, title: `Voce numero ${i} dell'elenco`, at: 1_700_000_000 + i, tags: ['uno', 'due'], done: i % 2 === 0 };
    records.push(r);
    size += JSON.stringify(r, null, 2).length + 6;
  }
  return JSON.stringify({ history: records }, null, 2);
}

async function oursRound(ctx, { snapshot = false, store = null, trace = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-startup-'));
  if (store) {
    const stores = path.join(dir, 'data', 'studio.tavlo', 'stores');
    fs.mkdirSync(stores, { recursive: true });
    fs.writeFileSync(path.join(stores, 'account.json'), store);
  }
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: ctx.home,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_RUNTIME_DIR: ctx.runtime,
    DBUS_SESSION_BUS_ADDRESS: ctx.bus,
    TMPDIR: ctx.tmp,
    TAVLO_TEST_DEVTOOLS_PORT: String(port),
    TAVLO_BROWSER_ARGS: JSON.stringify([
      '--host-resolver-rules=MAP * 127.0.0.1',
      ...(trace && TRACE_DIR
        ? [`--trace-startup=${TRACE_CATEGORIES}`, `--trace-startup-file=${path.join(TRACE_DIR, `ours-${++traced}.json`)}`, '--trace-startup-duration=4', '--trace-startup-format=json']
        : []),
    ]),
    https_proxy: 'http://127.0.0.1:9',
    HTTPS_PROXY: 'http://127.0.0.1:9',
    http_proxy: 'http://127.0.0.1:9',
    no_proxy: 'localhost,127.0.0.1',
    NO_PROXY: 'localhost,127.0.0.1',
  };
  delete env.WAYLAND_DISPLAY;
  const t0 = Date.now();
  const child = spawn(exe, [], { env, stdio: 'ignore' });
  try {
    const { browser, page } = await pageOf(port, APP_ORIGIN, Date.now() + 60000);
    await page.waitForURL(/\/login$/, { timeout: 60000 });
    const r = await page.evaluate(PAINTS);
    await settle(t0, r);
    const mem = memory(child.pid, child.pid);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576;
    await cdp.detach();
    const browserPid = mem.list.find((p) => p.kind === 'browser')?.pid;
    const browserArgs = browserPid ? ownFlags(browserPid) : [];
    const out = { t0, ...r, memory: mem, heap, browserArgs, targets: await targets(browser) };
    if (snapshot) out.html = await page.evaluate(SNAPSHOT);
    await browser.close().catch(() => {});
    return out;
  } finally {
    await endTree(child, child.pid);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function peerRound(ctx) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-startup-peer-'));
  const port = await freePort();
  const args = ctx.browserArgs.map((a) => {
    if (a.startsWith('--user-data-dir=')) return `--user-data-dir=${dir}`;
    if (a.startsWith('--app=')) return `--app=${ctx.peerUrl}`;
    if (a.startsWith('--remote-debugging-port=')) return `--remote-debugging-port=${port}`;
    return a;
  });
  const env = { ...process.env, HOME: ctx.home, XDG_RUNTIME_DIR: ctx.runtime, DBUS_SESSION_BUS_ADDRESS: ctx.bus, TMPDIR: ctx.tmp };
  delete env.WAYLAND_DISPLAY;
  const t0 = Date.now();
  // fds 3 and 4 as the application gives them (--remote-debugging-pipe); nothing is sent on them.
  const child = spawn(ctx.browserPath, args, { env, stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  try {
    const { browser, page } = await pageOf(port, ctx.peerOrigin, Date.now() + 60000);
    const r = await page.evaluate(PAINTS);
    await settle(t0, r);
    const mem = memory(child.pid, -1);
    const out = { t0, ...r, memory: mem, targets: await targets(browser) };
    await browser.close().catch(() => {});
    return out;
  } finally {
    await endTree(child, child.pid);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// ---- the peer's server: the snapshot, and the interface's own files for its images and fonts ---------------

function peerServer(html, root) {
  const types = { '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff', '.png': 'image/png', '.css': 'text/css' };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/login') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      return res.end(html);
    }
    const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- the run ------------------------------------------------------------------------------------------------

const report = new Report('bench_startup');
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-startup-home-'));
const runtime = path.join(home, 'run');
fs.mkdirSync(runtime, { mode: 0o700 });
// The temporary folder of both sides' processes (a browser ended before it tidied up leaves its folders
// there), removed at the end; a short name, as the browser's socket path in it must stay under 108 bytes.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tsb-'));
const session = await startSessionBus(home);
const ctx = { home, runtime, tmp, bus: session.address };
let server;
try {
  if (TRACE_DIR) fs.mkdirSync(TRACE_DIR, { recursive: true });
  const first = await oursRound(ctx, { snapshot: true });
  if (!first.browserArgs.length) throw new Error("the application's browser process was not found");
  ctx.browserArgs = first.browserArgs;
  // The same launcher the application starts (the first Chromium-family browser on the path).
  ctx.browserPath = process.env.TAVLO_BROWSER || ['/opt/google/chrome/chrome', '/usr/bin/google-chrome-stable', '/usr/bin/google-chrome', '/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
  server = await peerServer(first.html, path.join(source, 'ui', 'build'));
  ctx.peerOrigin = `http://127.0.0.1:${server.address().port}`;
  ctx.peerUrl = `${ctx.peerOrigin}/login`;
  await peerRound(ctx);

  const store = largeStore(STORE_MIB);
  const storeMiB = store.length / 1048576;
  await oursRound(ctx, { store });
  const ours = [], peer = [], stored = [];
  // Three sides per round, in an order that turns each round.
  const sides = [
    async () => ours.push(await oursRound(ctx, { trace: true })),
    async () => peer.push(await peerRound(ctx)),
    async () => stored.push(await oursRound(ctx, { store })),
  ];
  for (let i = 0; i < rounds; i++) for (let j = 0; j < sides.length; j++) await sides[(i + j) % sides.length]();

  const since = (r, at) => (at == null ? NaN : at - r.t0);
  const figures = [
    ['first paint from the spawn', 'ms', (r) => since(r, r.firstPaint), 1.2],
    ['first contentful paint', 'ms', (r) => since(r, r.firstContentfulPaint), 1.2],
    ["the sign-in screen's largest paint", 'ms', (r) => since(r, r.lcp?.at), 1.3],
    [`memory at ${MEMORY_AT_MS / 1000} s (PSS)`, 'MiB', (r) => r.memory.total, 1.2],
  ];
  console.log(`start-up and memory, ${rounds} rounds turning the order of the sides (${os.loadavg().map((l) => l.toFixed(1)).join(' ')} load)`);
  console.log(`  ours: ${path.basename(exe)}, first page ${first.path === '/login' ? '/ then /login' : first.path}`);
  console.log(`  peer: the same browser and flags, a static copy of the sign-in screen (${first.html.length} bytes)`);
  for (const [name, unit, f, target] of figures) report.figure(name, unit, ours.map(f), peer.map(f), 'lower', target);
  const pss = (list) => list.map((r) => r.memory.total), heaps = (list) => list.map((r) => r.heap);
  report.note(
    `a ${storeMiB.toFixed(1)} MiB settings store: PSS ${medianOf(pss(stored)).toFixed(1)} MiB against ${medianOf(pss(ours)).toFixed(1)} empty; ` +
      `page heap ${medianOf(heaps(stored)).toFixed(1)} MiB against ${medianOf(heaps(ours)).toFixed(1)}`,
  );
  // Where the store's memory goes: each kind of process, the median over the rounds of each side.
  const byKind = (list) => {
    const kinds = new Map();
    for (const r of list) {
      const sums = new Map();
      for (const p of r.memory.list) sums.set(p.kind, (sums.get(p.kind) ?? 0) + p.mib);
      for (const [k, v] of sums) kinds.set(k, [...(kinds.get(k) ?? []), v]);
    }
    return new Map([...kinds].map(([k, v]) => [k, medianOf(v)]));
  };
  const withStore = byKind(stored), without = byKind(ours);
  report.note(
    'the store\'s memory by process: ' +
      [...withStore].map(([k, v]) => `${k} ${(v - (without.get(k) ?? 0)).toFixed(1)}`).join(', ') + ' (MiB, with the store minus without)',
  );
  report.figure(
    'start-up memory added per MiB of settings store',
    'MiB',
    // Each round's store side against the same round's empty one.
    stored.map((r, i) => r.memory.total - ours[i].memory.total),
    stored.map(() => storeMiB),
    'lower',
    1.0,
  );
  const at = (list, key) => medianOf(list.map((r) => since(r, r[key]))).toFixed(0);
  report.note(
    'from the spawn, ms (medians): ' +
      [['ours', ours], ['peer', peer]]
        .map(([label, list]) => `${label}: navigation ${at(list, 'started')}, document ${at(list, 'document')}, code and styles ${at(list, 'code')}, ` +
          `first paint ${at(list, 'firstPaint')}, largest ${medianOf(list.map((r) => since(r, r.lcp?.at))).toFixed(0)}`)
        .join('; '),
  );
  const last = ours[ours.length - 1], lastPeer = peer[peer.length - 1];
  report.note(`bytes the first page loads: ours ${last.bytes} in ${last.resources} responses, peer ${lastPeer.bytes} in ${lastPeer.resources}`);
  report.note(`the sign-in screen's largest paint: ours ${last.lcp?.what ?? '?'} | peer ${lastPeer.lcp?.what ?? '?'}`);
  for (const [label, r] of [['ours', last], ['peer', lastPeer]]) {
    console.log(`  processes (${label}, last round): ${r.memory.list.length}`);
    for (const p of [...r.memory.list].sort((x, y) => y.mib - x.mib)) console.log(`    ${p.mib.toFixed(1).padStart(7)} MiB  ${p.kind}`);
    console.log(`    targets: ${r.targets.join(' | ')}`);
  }
} catch (e) {
  report.failed('start-up', e instanceof Error ? e.message : String(e));
} finally {
  server?.close();
  session.bus.kill('SIGTERM');
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (fs.readFileSync(`/proc/${pid}/environ`).includes(Buffer.from(`HOME=${home}\0`)) && Number(pid) !== process.pid)
        process.kill(Number(pid), 'SIGKILL');
    } catch {}
  }
  try {
    fs.rmSync(home, { recursive: true, force: true });
    fs.rmSync(tmp, { recursive: true, force: true });
  } catch {}
}
process.exitCode = report.finish();
