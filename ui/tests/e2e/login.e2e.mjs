// End-to-end: the built interface in Debian's Chromium, served from 127.0.0.1, signs in against the
// real demo server (the shop's sign-in page in a popup, the code exchange, the start page's routing).
// Builds the interface into build-e2e/ with the demo server's address, since the port is picked here.
import { spawn } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createServer as netServer } from 'node:net';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = join(ui, 'build-e2e');
const shots = join(ui, 'test-results', 'e2e');
mkdirSync(shots, { recursive: true });

const children = [];
let browser = null;
let staticServer = null;
async function cleanup() {
  if (browser) await browser.close().catch(() => undefined);
  if (staticServer) staticServer.close();
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = netServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

function run(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const c = spawn(cmd, args, { cwd: ui, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(c);
    let log = '';
    c.stdout.on('data', (d) => (log += d));
    c.stderr.on('data', (d) => (log += d));
    c.on('exit', (code) => (code === 0 ? resolve(log) : reject(new Error(`${cmd} ${args.join(' ')} failed:\n${log}`))));
  });
}

function startDemo(port) {
  return new Promise((resolve, reject) => {
    const c = spawn(process.execPath, [join(ui, '..', 'tools', 'demo-server', 'server.js'), '--port', String(port), '--quiet'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    children.push(c);
    c.stdout.on('data', (d) => /listening on/.test(String(d)) && resolve(`http://127.0.0.1:${port}`));
    c.on('exit', (code) => reject(new Error(`demo server exited with ${code}`)));
  });
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2' };

// Serves the build the way the shell does: the path, else path + ".html", else the router's fallback.
function serveStatic(port) {
  staticServer = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const candidates = [join(out, path), join(out, `${path}.html`), join(out, path, 'index.html'), join(out, '200.html')];
    const file = candidates.find((f) => f.startsWith(out) && existsSync(f) && statSync(f).isFile());
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => staticServer.listen(port, '127.0.0.1', () => resolve(`http://127.0.0.1:${port}`)));
}

function check(cond, message) {
  if (!cond) throw new Error(message);
}

async function main() {
  const demoPort = Number(process.env.TAVLO_E2E_DEMO_PORT) || (await freePort());
  const webPort = await freePort();
  const demo = await startDemo(demoPort);
  const demoHost = `http://localhost:${demoPort}`;
  if (!process.env.TAVLO_E2E_REUSE_BUILD) await run(process.execPath, [join(ui, 'node_modules', 'vite', 'bin', 'vite.js'), 'build'], {
    TAVLO_UI_OUT: 'build-e2e',
    TAVLO_UI_KIT_DIR: '.svelte-kit-e2e',
    VITE_TAVLO_API_BASE: demoHost,
    VITE_TAVLO_ACCOUNT_BASE: demoHost,
    VITE_TAVLO_ACCOUNT_API_BASE: demoHost,
  });
  const web = await serveStatic(webPort);

  const root = process.getuid?.() === 0;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--host-resolver-rules=MAP * 127.0.0.1',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-domain-reliability',
      ...(root ? ['--no-sandbox', '--test-type'] : []),
    ],
  });
  const context = await browser.newContext({ viewport: { width: 1100, height: 760 }, locale: 'en-GB' });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(`${m.type()}: ${m.text()}`));
  globalThis.dumpPage = async () => {
    console.error(consoleLines.join('\n'));
    await page.screenshot({ path: join(shots, 'failure.png') }).catch(() => undefined);
  };

  // 1. The start page finds no session and leads to the login page.
  await page.goto(`${web}/`);
  await page.waitForURL(`${web}/login`, { timeout: 15000 });
  await page.getByTestId('sign-in').waitFor();
  await page.screenshot({ path: join(shots, '1-login.png') });

  // The language switcher changes the texts at once and remembers the choice.
  await page.getByRole('button', { name: 'Language' }).click();
  await page.getByRole('menuitemradio', { name: 'Italiano' }).click();
  await page.getByRole('heading', { name: 'Accedi a Tavlo' }).waitFor();
  check((await page.evaluate(() => localStorage.getItem('tavlo.locale'))) === 'it', 'the locale was not stored');
  check((await page.evaluate(() => document.documentElement.lang)) === 'it', 'the document language did not follow');

  // 2. A cancelled sign-in shows the cancelled text, not the refused one.
  let popupPromise = context.waitForEvent('page');
  await page.getByTestId('sign-in').click();
  let popup = await popupPromise;
  await popup.waitForLoadState();
  await popup.click('#deny');
  await page.locator('[role=alert][data-code=OAUTH_DENIED]').waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(shots, '2-denied.png') });

  // 3. The real sign-in: the shop's page, the callback, the exchange, then /app.
  popupPromise = context.waitForEvent('page');
  await page.getByTestId('sign-in').click();
  popup = await popupPromise;
  await popup.waitForLoadState();
  check((await popup.title()).includes('Demo shop'), 'the sign-in popup is not the shop page');
  await popup.screenshot({ path: join(shots, '3-shop-sign-in.png') });
  await popup.click('#allow');
  await page.waitForURL(`${web}/app`, { timeout: 15000 });
  await page.waitForTimeout(1500);
  await page.screenshot({ path: join(shots, '4-app.png') });

  const log = await (await fetch(`${demo}/__demo/requests`)).json();
  const tokenCalls = log.filter((r) => r.path === '/authentication/oauth/token');
  check(tokenCalls.length === 1, `expected one token request, saw ${tokenCalls.length}`);
  const body = await page.locator('body').innerText();
  if (body.includes('Officina Rossi Srl')) check(body.includes('Studio Bianchi'), 'only one of the two companies is shown');

  // The start page again, in the same page load (the tokens of a plain browser live in memory).
  const fault = (f) => fetch(`${demo}/__demo/faults`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(f) });
  const gql = '/484202766105/account/customer/api/2026-10/graphql';
  const toStart = () =>
    page.evaluate(() => {
      const a = document.createElement('a');
      a.href = '/';
      document.body.append(a);
      a.click();
      a.remove();
    });
  // Waits until the page has stopped calling the demo server (the client page loads its data).
  const quiet = async () => {
    let last = -1;
    for (let i = 0; i < 50; i++) {
      const n = (await (await fetch(`${demo}/__demo/requests`)).json()).length;
      if (n === last) return;
      last = n;
      await new Promise((r) => setTimeout(r, 300));
    }
  };
  const offlineText = async () => {
    await page.getByTestId('offline').waitFor({ timeout: 15000 });
    return page.locator('main').innerText();
  };

  // An account service that fails leaves the session signed in: the offline screen, then retry.
  await quiet();
  await fault({ path: gql, status: 500 });
  await toStart();
  let text = await offlineText();
  check(text.includes('Non riusciamo a caricare il tuo account') && text.includes('Il tuo accesso è ancora valido'), `offline text: ${text}`);
  await page.screenshot({ path: join(shots, '5-offline.png') });
  await page.getByRole('button', { name: 'Riprova' }).click();
  await page.waitForURL(`${web}/app`, { timeout: 15000 });

  // A refused token whose refresh cannot reach the shop: offline with the network text.
  await quiet();
  await fault({ path: gql, status: 401 });
  // The network goes down for the token endpoint: the browser itself fails the request.
  let cut = 0;
  await page.route('**/authentication/oauth/token', (route) => {
    cut++;
    return route.abort('internetdisconnected');
  });
  const mark = (await (await fetch(`${demo}/__demo/requests`)).json()).length;
  await toStart();
  text = await offlineText().catch(async (e) => {
    const log = (await (await fetch(`${demo}/__demo/requests`)).json()).slice(mark);
    console.error(log.map((r) => `${r.method} ${r.path}`).join('\n'));
    throw e;
  });
  check(text.includes('Controlla la connessione'), `network text missing: ${text}`);
  check(cut === 1, `expected one refresh attempt, saw ${cut}`);
  await page.unroute('**/authentication/oauth/token');

  // A refresh that the shop rejects ends the session: back to the login page.
  await fault({ path: gql, status: 401 });
  await fault({ path: '/authentication/oauth/token', status: 400, body: { error: 'invalid_grant' } });
  await page.getByRole('button', { name: 'Riprova' }).click();
  await page.waitForURL(`${web}/login`, { timeout: 15000 });

  check(pageErrors.length === 0, `page errors: ${pageErrors.join('; ')}`);
  console.log(`screenshots in ${shots}`);
}

// The bound covers a whole interface build too, which beside the rest of the suite takes minutes.
const timer = setTimeout(() => {
  console.error('e2e: timed out');
  cleanup().finally(() => process.exit(1));
}, 480_000);
main()
  .then(async () => {
    console.log('1 passed, 0 failed');
    await cleanup();
    clearTimeout(timer);
  })
  .catch(async (e) => {
    console.error(e);
    await globalThis.dumpPage?.();
    console.log('0 passed, 1 failed');
    await cleanup();
    clearTimeout(timer);
    process.exitCode = 1;
  });
