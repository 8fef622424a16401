// Harness of the client end-to-end run: the built interface served from ui/build on 127.0.0.1, the
// real demo server as API and account service, Debian's chromium driven with playwright-core.
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { mkdir, readFile, rm, stat } from 'node:fs/promises';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const uiDir = join(here, '..', '..');
const defaultBuildDir = process.env.TAVLO_UI_OUT || join(uiDir, 'build');
const demoJs = join(uiDir, '..', 'tools', 'demo-server', 'server.js');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.png': 'image/png', '.json': 'application/json' };

export async function serveBuild(buildDir = defaultBuildDir) {
	await stat(join(buildDir, '200.html')).catch(() => {
		throw new Error(`no built interface in ${buildDir}: run "npm run build" in ui/ first`);
	});
	const server = createServer(async (req, res) => {
		const url = new URL(req.url, 'http://x');
		const clean = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
		for (const candidate of [clean, `${clean}.html`, join(clean, 'index.html'), '/200.html']) {
			const file = join(buildDir, candidate);
			if (!file.startsWith(buildDir)) continue;
			try {
				if (!(await stat(file)).isFile()) continue;
				res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
				res.end(await readFile(file));
				return;
			} catch {
				/* next candidate */
			}
		}
		res.writeHead(404).end();
	});
	await new Promise((r) => server.listen(0, '127.0.0.1', r));
	return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function startDemo() {
	const child = spawn(process.execPath, [demoJs, '--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
	const base = await new Promise((resolve, reject) => {
		let out = '';
		child.stdout.on('data', (d) => {
			out += d;
			const m = /listening on (http:\/\/\S+)/.exec(out);
			if (m) resolve(m[1]);
		});
		child.on('exit', (code) => reject(new Error(`demo server exited with ${code}`)));
	});
	const control = async (method, path, body) => {
		const r = await fetch(base + path, { method, headers: body ? { 'content-type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined });
		return r.json();
	};
	return {
		base,
		control,
		stop: () => new Promise((r) => (child.exitCode !== null ? r() : (child.once('exit', r), child.kill('SIGTERM'))))
	};
}

export const BROWSER_FLAGS = [
	'--host-resolver-rules=MAP * 127.0.0.1',
	'--disable-background-networking',
	'--disable-component-update',
	'--disable-sync',
	'--no-first-run',
	'--disable-domain-reliability',
	'--disable-features=LocalNetworkAccessChecks',
	...(process.getuid?.() === 0 ? ['--no-sandbox', '--test-type'] : [])
];

export async function launch() {
	return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: BROWSER_FLAGS });
}

/**
 * An X screen of our own (Xvfb on a display it picks) of `width` × `height`, for roads whose pictures
 * are of the whole screen: `shot(file)` writes it as PNG, `launch()` starts Debian's chromium on it,
 * its one window filling the screen.
 */
export async function openScreen({ width = 1360, height = 860 } = {}) {
	const proc = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
		stdio: ['ignore', 'ignore', 'ignore', 'pipe']
	});
	const display = await new Promise((resolve, reject) => {
		let text = '';
		const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10000);
		proc.stdio[3].on('data', (d) => {
			text += d.toString();
			if (text.includes('\n')) {
				clearTimeout(timer);
				resolve(':' + text.trim());
			}
		});
		proc.on('exit', () => reject(new Error('Xvfb ended')));
	});
	return {
		display,
		launch: () =>
			chromium.launch({
				executablePath: '/usr/bin/chromium',
				headless: false,
				env: { ...process.env, DISPLAY: display },
				args: [...BROWSER_FLAGS, '--window-position=0,0', `--window-size=${width},${height}`, '--hide-scrollbars']
			}),
		shot(file) {
			const xwd = execFileSync('xwd', ['-root', '-silent', '-display', display], { maxBuffer: 64 << 20 });
			const ppm = execFileSync('xwdtopnm', [], { input: xwd, maxBuffer: 64 << 20, stdio: ['pipe', 'pipe', 'ignore'] });
			writeFileSync(file, execFileSync('pnmtopng', [], { input: ppm, maxBuffer: 64 << 20, stdio: ['pipe', 'pipe', 'ignore'] }));
		},
		stop: () => new Promise((r) => (proc.exitCode !== null ? r() : (proc.once('exit', r), proc.kill('SIGTERM'))))
	};
}

/**
 * The interface was built for the API on localhost:8787 (https, or http in older builds): answer
 * those requests from the demo server, which speaks plain http on a port of its own.
 */
export async function routeApi(context, demoBase) {
	await context.route(/^https?:\/\/localhost:8787\//, async (route) => {
		const req = route.request();
		const u = new URL(req.url());
		const headers = { ...req.headers() };
		delete headers.host;
		try {
			const r = await fetch(demoBase + u.pathname + u.search, {
				method: req.method(),
				headers,
				body: ['GET', 'HEAD'].includes(req.method()) ? undefined : (req.postDataBuffer() ?? undefined),
				redirect: 'manual'
			});
			const out = Object.fromEntries(r.headers.entries());
			delete out['content-encoding'];
			delete out['content-length'];
			if (out.location) out.location = out.location.replace(demoBase, `${u.protocol}//${u.host}`);
			await route.fulfill({ status: r.status, headers: out, body: Buffer.from(await r.arrayBuffer()) });
		} catch {
			await route.abort().catch(() => {});
		}
	});
}

/**
 * The interface was built for the API on localhost:8787: its sockets (a call's) go to the demo server
 * instead, whose plain http port serves them too.
 */
export async function routeApiSockets(context, demoBase) {
	await context.addInitScript((target) => {
		const Native = window.WebSocket;
		window.WebSocket = function (url, protocols) {
			return new Native(String(url).replace(/^wss?:\/\/localhost:8787/, target), protocols);
		};
		Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
		window.WebSocket.prototype = Native.prototype;
	}, demoBase.replace(/^http/, 'ws'));
}

/** An access token of a demo account, through the demo shop's sign-in form and token endpoint. */
export async function demoToken(base, email) {
	const { createHash, randomBytes } = await import('node:crypto');
	const clientId = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
	const verifier = randomBytes(32).toString('base64url');
	const challenge = createHash('sha256').update(verifier).digest('base64url');
	const redirect = 'shop.e2e.app://callback';
	const form = new URLSearchParams({ client_id: clientId, response_type: 'code', code_challenge: challenge, code_challenge_method: 'S256', redirect_uri: redirect, state: 's', email, decision: 'allow' });
	const r = await fetch(`${base}/authentication/oauth/authorize`, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: form.toString(), redirect: 'manual' });
	const code = new URL(r.headers.get('location')).searchParams.get('code');
	const t = await fetch(`${base}/authentication/oauth/token`, {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ grant_type: 'authorization_code', client_id: clientId, code, redirect_uri: redirect, code_verifier: verifier }).toString()
	});
	return (await t.json()).access_token;
}

/**
 * Signs `page` in through the demo shop's window, as a user does from the sign-in screen, and waits
 * for `landing` (a URL pattern) when given.
 */
export async function signInThroughShop(page, origin, email, landing) {
	await page.goto(origin + '/login');
	const [popup] = await Promise.all([page.waitForEvent('popup'), page.getByTestId('sign-in').click()]);
	await popup.locator(`input[value="${email}"]`).check();
	await popup.locator('#allow').click();
	if (landing) await page.waitForURL(landing, { timeout: 15000 });
}

/**
 * The parts of one road: a fresh artifacts folder `out`, the built interface, the demo server,
 * Debian's chromium and one page of a context whose API requests reach the demo server. What the
 * page throws goes into `errors`; `prepare(context)` runs before the page opens.
 */
export async function openRoad({ out, context: options, timeout, errors, prepare }) {
	await rm(out, { recursive: true, force: true });
	await mkdir(out, { recursive: true });
	const web = await serveBuild();
	const demo = await startDemo();
	const browser = await launch();
	const context = await browser.newContext(options);
	await routeApi(context, demo.base);
	await prepare?.(context);
	const page = await context.newPage();
	page.setDefaultTimeout(timeout);
	page.on('pageerror', (e) => errors.push(e.message));
	return { web, demo, browser, context, page };
}

export async function closeRoad({ browser, demo, web }) {
	await browser?.close();
	await demo?.stop();
	await web?.close();
}
