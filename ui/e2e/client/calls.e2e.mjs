// Calls in the built interface, against the demo server and its media relay, in Debian's chromium with
// its fake camera and microphone fed from a small y4m and wav made here with ffmpeg: four people in one
// call see and hear each other (remote videos have frames, inbound audio packets grow, the speaking
// ring follows the microphone), a decline reaches the caller, the camera goes off and on again on the
// same sender, a microphone switch followed by mute silences what is published, screen sharing shows
// the screen tile, and a socket the server drops reconnects. Screenshots in e2e/client/out-calls/.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node --test e2e/client/calls.e2e.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serveBuild, startDemo, routeApi, routeApiSockets, demoToken, BROWSER_FLAGS, signInThroughShop } from './harness.mjs';
import { CALL_SEQUENCES, everyoneReceivesEveryone, keepConnections, noScreenPublished, openCall, runStep, seesAndHearsEveryone } from './calls-steps.mjs';

const OUT = join(import.meta.dirname, 'out-calls');
const shot = (name) => join(OUT, `${name}.png`);
let web, demo, browser, media;
const people = {};
const errors = [];
const consoleLines = [];

const PEOPLE = [
	['staff', 'staff@tavlo.studio', '9002'],
	['giulia', 'demo@tavlo.studio', '9001'],
	['luca', 'luca@tavlo.studio', '9003'],
	['sara', 'sara@tavlo.studio', '9004'],
];

/** Waits for a condition of a page, polled; fails with what it waited for. */
async function until(page, fn, arg, what, timeout = 20000) {
	try {
		await page.waitForFunction(fn, arg, { timeout, polling: 200 });
	} catch (e) {
		await page.screenshot({ path: shot(`failed-${what.replace(/\W+/g, '-')}`) }).catch(() => {});
		throw new Error(`${what}: ${e.message.split('\n')[0]}`);
	}
}

const signIn = (p, email) => signInThroughShop(p, web.origin, email, (u) => !u.pathname.startsWith('/login'));

before(async () => {
	await rm(OUT, { recursive: true, force: true });
	await mkdir(OUT, { recursive: true });
	media = await mkdtemp(join(tmpdir(), 'tavlo-calls-media-'));
	// a moving test picture and a steady tone: deterministic inputs that a meter and a decoder see
	execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=15', '-t', '4', '-pix_fmt', 'yuv420p', join(media, 'cam.y4m')]);
	// bursts of a gliding tone, like syllables: a steady tone is taken away by noise suppression
	execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'aevalsrc=0.6*sin(2*PI*(300+200*sin(2*PI*3*t))*t)*lt(mod(t\\,0.8)\\,0.5):s=48000', '-t', '4', '-ac', '1', join(media, 'mic.wav')]);
	web = await serveBuild();
	demo = await startDemo();
	// The machine has no GPU: with it left on, the browser draws all four pages through a software GL,
	// and on two cores that took the time their media need. Chromium's fake screen repaints all of its
	// 1280×720 at the device's rate, where a real shared screen mostly stands still; the fake devices
	// paint five frames a second (the cameras come from the file at its own 15). Alone on two cores the
	// road failed without these, and passes with them.
	browser = await chromium.launch({
		executablePath: '/usr/bin/chromium',
		headless: true,
		args: [
			...BROWSER_FLAGS,
			'--allow-loopback-in-peer-connection',
			'--disable-gpu',
			'--use-fake-device-for-media-stream=fps=5',
			'--use-fake-ui-for-media-stream',
			`--use-file-for-fake-video-capture=${join(media, 'cam.y4m')}`,
			`--use-file-for-fake-audio-capture=${join(media, 'mic.wav')}`,
			'--autoplay-policy=no-user-gesture-required',
			'--auto-accept-this-tab-capture',
			'--auto-select-desktop-capture-source=Entire screen',
		],
	});
	for (const [key, email, id] of PEOPLE) {
		const context = await browser.newContext({ viewport: { width: 980, height: 660 }, locale: 'it-IT', permissions: ['camera', 'microphone'] });
		await routeApi(context, demo.base);
		await routeApiSockets(context, demo.base);
		await context.addInitScript(keepConnections);
		const page = await context.newPage();
		page.setDefaultTimeout(15000);
		page.on('pageerror', (e) => errors.push(`${key}: ${e.message}`));
		page.on('console', (m) => consoleLines.push(`${key} ${m.type()}: ${m.text()}`));
		await signIn(page, email);
		people[key] = { page, context, id, token: await demoToken(demo.base, email) };
	}
});

after(async () => {
	await writeFile(join(OUT, 'console.log'), consoleLines.join('\n')).catch(() => {});
	await browser?.close();
	await demo?.stop();
	await web?.close();
	if (media) await rm(media, { recursive: true, force: true });
});

const api = async (who, method, p, body) => {
	const r = await fetch(`${demo.base}/app${p}`, {
		method,
		headers: { authorization: `Bearer ${people[who].token}`, ...(body ? { 'content-type': 'application/json' } : {}) },
		body: body ? JSON.stringify(body) : undefined,
	});
	return r.status === 204 ? null : r.json();
};

let call;
const joinedAt = {};

test('the incoming prompt rings and declines; the caller sees the decline', async () => {
	call = (await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'video', invitees: ['9001', '9003', '9004'], title: 'Punto settimanale' })).call;
	const staff = people.staff.page;
	const started = Date.now();
	await openCall(staff, `id=${call.id}&mode=video&company=Officina%20Rossi%20Srl`);
	await until(staff, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, 'the caller is live');
	joinedAt.staff = Date.now() - started;
	await until(staff, () => document.querySelector('[data-ringing]')?.textContent.includes('Sara Neri'), null, 'the caller sees who is rung');

	const sara = people.sara.page;
	await openCall(sara, `id=${call.id}&incoming=1&from=Marco%20Staff&company=Officina%20Rossi%20Srl&mode=video`);
	await sara.locator('[data-incoming]').waitFor();
	assert.match(await sara.locator('[data-incoming]').innerText(), /Marco Staff ti sta chiamando/);
	await sara.screenshot({ path: shot('incoming') });
	await sara.locator('[data-decline]').click();
	await until(staff, () => !document.querySelector('[data-ringing]')?.textContent.includes('Sara Neri'), null, 'Sara is no longer rung');
});

test('four people see and hear each other; the speaking ring follows the microphone', async () => {
	const staff = people.staff.page;
	for (const who of ['giulia', 'luca']) {
		const started = Date.now();
		await openCall(people[who].page, `id=${call.id}&mode=video`);
		await until(people[who].page, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, `${who} is live`);
		joinedAt[who] = Date.now() - started;
	}
	// nobody is rung any more: the caller sees Sara's decline and rings her again
	await until(staff, () => document.querySelector('[data-notice="declined"]')?.textContent.includes('Sara Neri ha rifiutato'), null, 'the decline notice');
	await staff.getByRole('button', { name: /Richiama Sara Neri/ }).click();
	await until(staff, () => document.querySelector('[data-ringing]')?.textContent.includes('Sara Neri'), null, 'Sara is rung again');
	await openCall(people.sara.page, `id=${call.id}&incoming=1&from=Marco%20Staff&mode=video`);
	await people.sara.page.locator('[data-answer]').click();
	await until(people.sara.page, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, 'sara is live');
	for (const [who, { page }] of Object.entries(people)) await seesAndHearsEveryone(page, who, 4, until);
	// the creator records the call once another person is there, and everyone sees the banner
	for (const [who, { page }] of Object.entries(people))
		await until(page, () => document.querySelector('[data-recording-banner]')?.textContent.includes('La registra Marco Staff'), null, `${who} sees the recording banner`);
	await until(staff, () => /^REC \d\d:\d\d$/.test(document.querySelector('[data-rec]')?.textContent.trim() ?? ''), null, 'the caller sees REC and its time');
	// the tone of each fake microphone is loud: the others see the ring on the caller's tile
	await until(people.giulia.page, (id) => document.querySelector(`[data-tile="${id}"]`)?.dataset.speaking === 'true', people.staff.id, 'the speaking ring on the caller');
	await staff.screenshot({ path: shot('call-four') });
});

test('camera off and on uses the same sender; a microphone switch then mute silences what is published', async () => {
	const staff = people.staff.page;
	const giulia = people.giulia.page;
	const senders = () => staff.evaluate(() => window.__pcs.at(-1).getTransceivers().length);
	const before = await senders();
	await staff.locator('[data-control="cam"]').click();
	await until(giulia, (id) => document.querySelector(`[data-tile="${id}"]`)?.dataset.video === 'false', people.staff.id, 'the camera off is seen');
	await staff.locator('[data-control="cam"]').click();
	await until(giulia, (id) => document.querySelector(`[data-tile="${id}"] video`)?.videoWidth > 0, people.staff.id, 'the camera on again is seen');
	assert.equal(await senders(), before, 'no new transceiver for the camera');

	// fast off, on, off leaves it off
	await staff.locator('[data-control="cam"]').click();
	await staff.locator('[data-control="cam"]').click();
	await staff.locator('[data-control="cam"]').click();
	await until(staff, () => document.querySelector('[data-tile="me"]')?.dataset.video === 'false', null, 'the last choice holds');
	await new Promise((r) => setTimeout(r, 1500));
	assert.equal(await staff.locator('[data-tile="me"]').getAttribute('data-video'), 'false');

	await staff.locator('[data-control="devices"]').click();
	const options = await staff.locator('[data-device-kind="audioinput"] option').evaluateAll((os) => os.map((o) => o.value));
	const current = await staff.locator('[data-device-kind="audioinput"]').inputValue();
	const other = options.find((v) => v !== current && v !== 'default');
	assert.ok(other, `a second microphone to switch to (${options.join(', ')})`);
	await staff.locator('[data-device-kind="audioinput"]').selectOption(other);
	await until(staff, () => {
		const pc = window.__pcs.at(-1);
		return pc.getSenders().some((s) => s.track?.kind === 'audio' && s.track.getSettings().deviceId !== undefined && s.track.readyState === 'live');
	}, null, 'the new microphone is published');
	await staff.locator('[data-control="mic"]').click();
	const published = await staff.evaluate(() => window.__pcs.at(-1).getSenders().filter((s) => s.track?.kind === 'audio').map((s) => ({ enabled: s.track.enabled, id: s.track.getSettings().deviceId })));
	assert.deepEqual(published.map((p) => p.enabled), [false], 'the published microphone is silenced');
	assert.equal(published[0].id, other, 'the published microphone is the new one');
	const own = await staff.evaluate(() => [...document.querySelectorAll('[data-tile="me"]')].length);
	assert.equal(own, 1);
	await until(giulia, (id) => document.querySelector(`[data-tile="${id}"]`)?.dataset.speaking === 'false', people.staff.id, 'the muted caller no longer speaks');
	await staff.locator('[data-control="mic"]').click();
});

test('a shared screen fills the call for the others', async () => {
	const luca = people.luca.page;
	try {
		await luca.locator('[data-control="screen"]').click();
		await until(people.giulia.page, (id) => document.querySelector(`[data-tile="screen-${id}"] video`)?.videoWidth > 0, people.luca.id, 'the screen tile', 20000);
		await people.giulia.page.screenshot({ path: shot('call-screen') });
		await luca.locator('[data-control="screen"]').click();
		await until(people.giulia.page, (id) => !document.querySelector(`[data-tile="screen-${id}"]`), people.luca.id, 'the screen tile goes');
	} finally {
		await luca.screenshot({ path: shot('screen-sharer') });
	}
});

test('a socket the server drops reconnects, and the others see the tracks again', async () => {
	const giulia = people.giulia.page;
	const started = Date.now();
	await demo.control('POST', '/__demo/calls/kill', { email: 'demo@tavlo.studio' });
	await until(giulia, () => document.querySelector('[data-phase]')?.dataset.phase === 'reconnecting', null, 'reconnecting', 5000).catch(() => {});
	await until(giulia, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, 'live again');
	const rejoin = Date.now() - started;
	await until(giulia, () => [...document.querySelectorAll('[data-tile] video')].filter((v) => v.videoWidth > 0).length >= 3, null, 'videos again after the rejoin', 30000);
	await until(people.staff.page, (id) => document.querySelector(`[data-tile="${id}"] video`)?.videoWidth > 0, people.giulia.id, 'the caller sees the rejoined video');
	console.log(`join to live: ${JSON.stringify(joinedAt)} ms; rejoin after a socket drop: ${rejoin} ms`);
});

test('the connection label says what arrives: a camera the relay holds back makes it poor', async () => {
	const giulia = people.giulia.page;
	const quality = (want) => (page, what, timeout) => until(page, (q) => document.querySelector('[data-quality]')?.dataset.quality === q, want, what, timeout);
	await quality('good')(giulia, 'a good connection before', 15000);
	// Luca's camera stays published and its line open; only its packets stop at the relay
	const { held } = await demo.control('POST', '/__demo/calls/hold', { email: 'luca@tavlo.studio', kind: 'video' });
	assert.equal(held.length, 1, "the relay holds Luca's camera");
	try {
		await quality('poor')(giulia, "poor while Luca's camera brings nothing", 10000);
		await giulia.screenshot({ path: shot('camera-held') });
	} finally {
		await demo.control('POST', '/__demo/calls/hold', { email: 'luca@tavlo.studio', kind: 'video', on: false });
	}
	await quality('good')(giulia, 'good again once the camera comes', 15000);
});

test('the caller ends the call for everyone', async () => {
	const staff = people.staff.page;
	await staff.locator('[data-control="more"]').click();
	await staff.locator('[data-control="end-for-all"]').click();
	for (const [who, { page }] of Object.entries(people))
		await until(page, () => document.querySelector('[data-phase]')?.dataset.phase === 'ended', null, `${who} sees the end`);
	await people.giulia.page.screenshot({ path: shot('ended') });
	// the recording waits for the caller's choice (kept in memory in a plain browser)
	await people.staff.page.locator('[data-save-form]').waitFor();
	assert.match(await people.staff.page.locator('[data-save-form]').innerText(), /Video e audio · \d+(,\d+)? MB/);
	await people.staff.page.screenshot({ path: shot('save-form') });
	// the company of this call has no analysis module: saving says so and keeps the recording
	await people.staff.page.locator('[data-save]').click();
	await people.staff.page.locator('[data-save-error="no-analysis"]').waitFor();
	assert.match(await people.staff.page.locator('[data-save-error]').innerText(), /non ha il modulo Analisi/);
	assert.ok(await people.staff.page.locator('[data-save-form]').isVisible());
	assert.deepEqual(errors, []);
});

test('whatever people do around a dropped connection, everyone then sees and hears everyone', async (t) => {
	const again = (await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'video', invitees: ['9001', '9003', '9004'], title: 'Cadute di rete' })).call;
	const names = { staff: 'staff', client: 'giulia', luca: 'luca', sara: 'sara' };
	const byName = Object.fromEntries(Object.entries(names).map(([n, key]) => [n, { page: people[key].page, email: PEOPLE.find((p) => p[0] === key)[1], id: people[key].id }]));
	const inCall = [];
	const join = async (name) => {
		if (inCall.includes(name)) return;
		const { page } = byName[name];
		await openCall(page, `id=${again.id}&mode=video`);
		await until(page, () => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, `${name} is live`);
		inCall.push(name);
	};
	const leave = (name) => inCall.splice(inCall.indexOf(name), 1);
	await join('staff');
	await join('client');
	const ctx = { people: byName, join, leave, drop: (email) => demo.control('POST', '/__demo/calls/kill', { email }) };
	for (const row of CALL_SEQUENCES)
		await t.test(row.name, async () => {
			for (const step of row.steps) await runStep(step, ctx);
			try {
				await everyoneReceivesEveryone(inCall.map((n) => [n, byName[n].page, byName[n].id]), 30000);
				await noScreenPublished(async () => (await demo.control('GET', '/__demo/calls')).relay);
			} finally {
				const seq = `sequence-${CALL_SEQUENCES.indexOf(row) + 1}`;
				for (const n of inCall) await byName[n].page.screenshot({ path: shot(`${seq}-${n}`) }).catch(() => {});
				// what the relay forwarded, asked and heard of each track, for a sequence that went wrong
				await writeFile(`${OUT}/${seq}-relay.json`, JSON.stringify((await demo.control('GET', '/__demo/calls')).relay, null, 1)).catch(() => {});
			}
		});
	assert.deepEqual(errors, []);
});
