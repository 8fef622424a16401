// Calls on loopback, in Debian's chromium with its fake camera and microphone, through the demo server
// and its relay: for two and four participants the time from opening the call to "live", the time to
// be live again after the server drops a socket (target under 2 s), the recorder's real frame rate read
// from the recorded file with ffprobe (target 15 fps), and the browser's CPU per participant against a
// plain page of two people on the same relay (each one connection to it, the same camera and microphone
// constraints, publishing both tracks and pulling the other's, none of the interface). Three rounds
// (TAVLO_CALLS_ROUNDS), the plain page and both call sizes alternating; medians and ranges, and a
// non-zero exit on any missed target.
//
//   cd ui && node e2e/client/build.mjs /tmp/tavlo-ui-e2e && TAVLO_UI_OUT=/tmp/tavlo-ui-e2e node ../bench/calls/bench_calls.mjs
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { serveBuild, startDemo, demoToken, BROWSER_FLAGS } from '../../ui/e2e/client/harness.mjs';

// playwright-core of the interface's packages
const { chromium } = createRequire(new URL('../../ui/package.json', import.meta.url))('playwright-core');

const PEOPLE = [
	['staff@tavlo.studio', '9002'],
	['demo@tavlo.studio', '9001'],
	['luca@tavlo.studio', '9003'],
	['sara@tavlo.studio', '9004'],
];
const CPU_WINDOW_MS = 10_000;
const TICK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function processTree(root) {
	const kids = new Map();
	for (const d of await readdir('/proc')) {
		if (!/^\d+$/.test(d)) continue;
		const stat = await readFile(`/proc/${d}/stat`, 'utf8').catch(() => '');
		const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
		if (!kids.has(ppid)) kids.set(ppid, []);
		kids.get(ppid).push(Number(d));
	}
	const out = [];
	const walk = (p) => {
		out.push(p);
		for (const k of kids.get(p) ?? []) walk(k);
	};
	walk(root);
	return out;
}

/** The kind of a browser's process: its --type (and utility sub-type), the browser itself without one. */
async function processKind(pid) {
	// a child of chromium rewrites its command line into one string: split on spaces too
	const cmd = (await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '')).split(/[\0 ]/);
	const type = cmd.find((a) => a.startsWith('--type='))?.slice(7);
	if (!type) return cmd[0]?.includes('chrom') ? 'browser' : 'other';
	const sub = cmd.find((a) => a.startsWith('--utility-sub-type='))?.slice(19).split('.').at(-1);
	return type === 'renderer' ? `renderer ${pid}` : sub ? `${type} ${sub}` : type;
}

async function cpuSeconds(pids) {
	const each = new Map();
	for (const p of pids) {
		const stat = await readFile(`/proc/${p}/stat`, 'utf8').catch(() => '');
		if (!stat) continue;
		const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
		each.set(p, (Number(f[11]) + Number(f[12])) / TICK);
	}
	return each;
}

/** CPU seconds of each thread of the processes, keyed by process and thread name (threads of a name summed). */
async function threadSeconds(pids) {
	const each = new Map();
	for (const p of pids) {
		const tids = await readdir(`/proc/${p}/task`).catch(() => []);
		for (const t of tids) {
			const stat = await readFile(`/proc/${p}/task/${t}/stat`, 'utf8').catch(() => '');
			if (!stat) continue;
			const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
			const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
			const key = `${p}\t${name}`;
			each.set(key, (each.get(key) ?? 0) + (Number(f[11]) + Number(f[12])) / TICK);
		}
	}
	return each;
}

/**
 * The browser's CPU over a window, in cores: the whole tree, by process kind (each renderer on its
 * own, the busiest first), and its busiest threads (Chromium names them: `CodecWorker` the recorder's
 * encoder, `VizCompositorTh` the drawing of the pages, `ThreadPoolPrese` the calls' video codecs, the
 * renderer's main thread under the program's name), so that a figure says where its time goes.
 */
async function cpuOver(browserPid, ms) {
	const pids = await processTree(browserPid);
	const [a, ta] = [await cpuSeconds(pids), await threadSeconds(pids)];
	await new Promise((r) => setTimeout(r, ms));
	const [b, tb] = [await cpuSeconds(pids), await threadSeconds(pids)];
	const byKind = new Map();
	const kinds = new Map();
	const renderers = [];
	let total = 0;
	for (const [p, t] of b) {
		const used = (t - (a.get(p) ?? 0)) / (ms / 1000);
		total += used;
		const k = await processKind(p);
		kinds.set(p, k);
		if (k.startsWith('renderer')) renderers.push([p, used]);
		byKind.set(k, (byKind.get(k) ?? 0) + used);
	}
	// renderers are numbered busiest first
	renderers.sort((x, y) => y[1] - x[1]).forEach(([p], i) => kinds.set(p, `renderer ${i + 1}`));
	const parts = [...byKind].sort((x, y) => y[1] - x[1]).map(([k, v]) => `${k.replace(/^renderer \d+/, 'renderer')} ${(v * 100).toFixed(0)}%`);
	const threads = [...tb]
		.map(([key, t]) => [key, (t - (ta.get(key) ?? 0)) / (ms / 1000)])
		.sort((x, y) => y[1] - x[1])
		.slice(0, 12)
		.map(([key, v]) => {
			const [p, name] = key.split('\t');
			return `${kinds.get(Number(p)) ?? p}/${name} ${(v * 100).toFixed(0)}%`;
		});
	return { total, parts: parts.join(', '), threads: threads.join(', ') };
}

const media = await mkdtemp(join(tmpdir(), 'tavlo-calls-bench-'));
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x480:rate=24', '-t', '4', '-pix_fmt', 'yuv420p', join(media, 'cam.y4m')]);
execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'aevalsrc=0.6*sin(2*PI*(300+200*sin(2*PI*3*t))*t)*lt(mod(t\\,0.8)\\,0.5):s=48000', '-t', '4', '-ac', '1', join(media, 'mic.wav')]);
const web = await serveBuild();
const demo = await startDemo();
const ws = demo.base.replace(/^http/, 'ws');

/** The browser process of a launched browser, found by a mark on its command line. */
async function browserPid(mark) {
	for (const d of await readdir('/proc')) {
		if (!/^\d+$/.test(d)) continue;
		const cmd = await readFile(`/proc/${d}/cmdline`, 'utf8').catch(() => '');
		if (cmd.includes(mark) && !cmd.includes('--type=')) return Number(d);
	}
	throw new Error('no browser process');
}

let launches = 0;
async function newBrowser() {
	const mark = `--calls-bench-mark=${process.pid}-${++launches}`;
	const browser = await chromium.launch({
		executablePath: '/usr/bin/chromium',
		headless: true,
		args: [
			...BROWSER_FLAGS,
			'--allow-loopback-in-peer-connection',
			'--use-fake-device-for-media-stream',
			'--use-fake-ui-for-media-stream',
			`--use-file-for-fake-video-capture=${join(media, 'cam.y4m')}`,
			`--use-file-for-fake-audio-capture=${join(media, 'mic.wav')}`,
			'--autoplay-policy=no-user-gesture-required',
			// the application's call window runs without background throttling; so do these pages, of which
			// only one can be in front (a throttled timer paints the recorder's canvas once a second)
			'--disable-background-timer-throttling',
			'--disable-renderer-backgrounding',
			'--disable-backgrounding-occluded-windows',
			mark,
		],
	});
	browser.pid = await browserPid(mark);
	return browser;
}

async function page(browser, email, demoBase) {
	const context = await browser.newContext({ viewport: { width: 980, height: 660 }, permissions: ['camera', 'microphone'] });
	await context.route(/^https?:\/\/localhost:8787\//, async (route) => {
		const req = route.request();
		const u = new URL(req.url());
		const headers = { ...req.headers() };
		delete headers.host;
		const r = await fetch(demoBase + u.pathname + u.search, { method: req.method(), headers, body: ['GET', 'HEAD'].includes(req.method()) ? undefined : (req.postDataBuffer() ?? undefined), redirect: 'manual' });
		const out = Object.fromEntries(r.headers.entries());
		delete out['content-encoding'];
		delete out['content-length'];
		if (out.location) out.location = out.location.replace(demoBase, `${u.protocol}//${u.host}`);
		await route.fulfill({ status: r.status, headers: out, body: Buffer.from(await r.arrayBuffer()) });
	});
	await context.addInitScript((target) => {
		const Native = window.WebSocket;
		// the call socket's traffic and the join requests, with times, for the rejoin's timeline
		const steps = (window.__steps = []);
		const step = (what) => steps.push([Date.now(), what]);
		window.WebSocket = function (url, protocols) {
			const ws = new Native(String(url).replace(/^wss?:\/\/localhost:8787/, target), protocols);
			if (!String(url).includes('/calls/ws')) return ws;
			const kind = (d) => (d === 'ping' || d === 'pong' ? d : (() => { try { return JSON.parse(d).t; } catch { return '?'; } })());
			step('socket: new');
			ws.addEventListener('open', () => step('socket: open'));
			ws.addEventListener('close', (e) => step(`socket: closed ${e.code}`));
			ws.addEventListener('message', (e) => step(`in: ${kind(e.data)}`));
			const send = ws.send.bind(ws);
			ws.send = (d) => (step(`out: ${kind(d)}`), send(d));
			return ws;
		};
		const fetchNative = window.fetch;
		window.fetch = function (input, init) {
			const u = String(input instanceof Request ? input.url : input);
			if (!/\/calls\/[^/]+\/join/.test(u)) return fetchNative.call(this, input, init);
			step('join: sent');
			return fetchNative.call(this, input, init).then((r) => (step(`join: ${r.status}`), r));
		};
		Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
		window.WebSocket.prototype = Native.prototype;
		// the recorder's video chunks, kept for the frame count
		const Rec = window.MediaRecorder;
		window.__video = [];
		window.MediaRecorder = function (stream, options) {
			const r = new Rec(stream, options);
			if (stream.getVideoTracks().length) r.addEventListener('dataavailable', (e) => e.data.size && window.__video.push(e.data));
			return r;
		};
		window.MediaRecorder.prototype = Rec.prototype;
		window.MediaRecorder.isTypeSupported = Rec.isTypeSupported.bind(Rec);
		// where the recorder's time goes: its paint timer's ticks and their cost, the canvas track's
		// captured frames, and the main thread's long tasks
		const probe = (window.__probe = { ticks: 0, paintMs: 0, longMs: 0, track: null });
		// a paint hands the canvas track one frame (requestFrame); its cost is the time spent drawing
		// the videos into the canvas
		const requestFrame = window.CanvasCaptureMediaStreamTrack?.prototype.requestFrame;
		if (requestFrame)
			window.CanvasCaptureMediaStreamTrack.prototype.requestFrame = function () {
				probe.ticks++;
				return requestFrame.call(this);
			};
		const drawImage = CanvasRenderingContext2D.prototype.drawImage;
		CanvasRenderingContext2D.prototype.drawImage = function (...a) {
			const t = performance.now();
			try {
				return drawImage.apply(this, a);
			} finally {
				probe.paintMs += performance.now() - t;
			}
		};
		const capture = HTMLCanvasElement.prototype.captureStream;
		HTMLCanvasElement.prototype.captureStream = function (...a) {
			const s = capture.apply(this, a);
			probe.track = s.getVideoTracks()[0] ?? null;
			return s;
		};
		try {
			new PerformanceObserver((l) => l.getEntries().forEach((e) => (probe.longMs += e.duration))).observe({ entryTypes: ['longtask'] });
		} catch {}
	}, ws);
	const p = await context.newPage();
	p.setDefaultTimeout(30000);
	await p.goto(web.origin + '/login');
	const [popup] = await Promise.all([p.waitForEvent('popup'), p.getByTestId('sign-in').click()]);
	await popup.locator(`input[value="${email}"]`).check();
	await popup.locator('#allow').click();
	await p.waitForURL((u) => /^\/(app|admin)/.test(u.pathname));
	await p.waitForLoadState('networkidle');
	return p;
}

const live = (p) =>
	p.waitForFunction(() => document.querySelector('[data-phase]')?.dataset.phase === 'live', null, { polling: 20, timeout: 60000 }).catch(async (e) => {
		await p.screenshot({ path: join(tmpdir(), 'calls-bench-failed.png') }).catch(() => {});
		throw e;
	});
const frames = (p, n) => p.waitForFunction((n) => [...document.querySelectorAll('[data-tile] video')].filter((v) => v.videoWidth > 0).length >= n, n, { polling: 50, timeout: 60000 });

async function openCall(p, id) {
	// the router takes the link once the page listens for clicks
	for (let i = 0; i < 60 && new URL(p.url()).pathname !== '/call'; i++) {
		await p.evaluate((href) => {
			const a = document.createElement('a');
			a.href = href;
			document.body.append(a);
			a.click();
		}, `/call?id=${id}&mode=video`);
		await p.waitForURL((u) => u.pathname === '/call', { timeout: 1000 }).catch(() => {});
	}
	if (new URL(p.url()).pathname !== '/call') throw new Error(`the call page never opened: ${p.url()}`);
}

async function round(n) {
	const browser = await newBrowser();
	try {
		const token = await demoToken(demo.base, PEOPLE[0][0]);
		const call = (await (await fetch(`${demo.base}/app/calls`, { method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ company: '101', kind: 'ring', mode: 'video', invitees: PEOPLE.slice(1, n).map((x) => x[1]) }) })).json()).call;
		const pages = [];
		const joins = [];
		for (const [email] of PEOPLE.slice(0, n)) {
			const p = await page(browser, email, demo.base);
			const t0 = Date.now();
			await openCall(p, call.id);
			await live(p);
			joins.push(Date.now() - t0);
			pages.push(p);
		}
		for (const p of pages) await frames(p, n);
		const sample = () => pages[0].evaluate(() => {
			const p = window.__probe;
			const st = p.track?.stats;
			return { at: performance.now(), ticks: p.ticks, paintMs: p.paintMs, longMs: p.longMs, delivered: st?.deliveredFrames ?? NaN, discarded: st?.discardedFrames ?? NaN, total: st?.totalFrames ?? NaN };
		});
		const before = await sample();
		const { total: cpu, parts, threads } = await cpuOver(browser.pid, CPU_WINDOW_MS);
		const after = await sample();
		const secs = (after.at - before.at) / 1000;
		const profile = {
			ticks: (after.ticks - before.ticks) / secs,
			paintMs: (after.paintMs - before.paintMs) / Math.max(1, after.ticks - before.ticks),
			longShare: (after.longMs - before.longMs) / 1000 / secs,
			delivered: (after.delivered - before.delivered) / secs,
			discarded: (after.discarded - before.discarded) / secs,
			total: (after.total - before.total) / secs,
		};
		// the server drops the last participant's socket: time until live again and seeing the others
		const last = pages.at(-1);
		const t0 = Date.now();
		await demo.control('POST', '/__demo/calls/kill', { email: PEOPLE[n - 1][0] });
		await last.waitForFunction(() => document.querySelector('[data-phase]')?.dataset.phase !== 'live', null, { polling: 10 });
		await live(last).catch(async (e) => {
			await last.screenshot({ path: join(tmpdir(), 'calls-bench-failed.png') });
			throw e;
		});
		const rejoin = Date.now() - t0;
		const timeline = (await last.evaluate(() => window.__steps)).filter(([at]) => at >= t0).map(([at, what]) => `${at - t0} ${what}`);
		await frames(last, n);
		const rejoinFrames = Date.now() - t0;
		// the owner's recording: hang up, then count the frames of the recorded video
		await pages[0].locator('[data-control="hangup"]').click();
		await pages[0].locator('[data-save-form]').waitFor({ timeout: 60000 });
		const b64 = await pages[0].evaluate(async () => {
			const blob = new Blob(window.__video, { type: window.__video[0]?.type || 'video/webm' });
			const bytes = new Uint8Array(await blob.arrayBuffer());
			let s = '';
			for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
			return btoa(s);
		});
		const file = join(media, `rec-${n}.webm`);
		await writeFile(file, Buffer.from(b64, 'base64'));
		const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames:format=duration', '-of', 'json', file]).toString());
		const recorded = Number(probe.streams[0].nb_read_frames);
		// webm from a live recorder may carry no duration: the frame times say it
		const times = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=pts_time', '-of', 'csv=p=0', file]).toString().trim().split('\n').map(Number).filter(Number.isFinite);
		const span = times.length > 1 ? times.at(-1) - times[0] : Number(probe.format?.duration);
		return { joins, cpu, parts, threads, rejoin, rejoinFrames, profile, timeline, fps: span > 0 ? (recorded - 1) / span : NaN };
	} finally {
		await browser.close();
	}
}

/**
 * The peer: a plain page of two people on the same relay, with none of the interface. Each joins a call
 * of its own pair through the demo server (ticket, call socket), publishes its microphone and camera
 * with the call's constraints in one push, pulls the other's two tracks, and plays what it receives.
 */
async function plainPeers() {
	const browser = await newBrowser();
	try {
		const tokens = await Promise.all(PEOPLE.slice(0, 2).map(([email]) => demoToken(demo.base, email)));
		const auth = (t) => ({ authorization: `Bearer ${t}`, 'content-type': 'application/json' });
		const call = (await (await fetch(`${demo.base}/app/calls`, { method: 'POST', headers: auth(tokens[0]), body: JSON.stringify({ company: '101', kind: 'ring', mode: 'video', invitees: [PEOPLE[1][1]] }) })).json()).call;
		const tickets = [];
		for (const t of tokens) tickets.push((await (await fetch(`${demo.base}/app/calls/${call.id}/join`, { method: 'POST', headers: auth(t), body: '{}' })).json()).ticket);
		const context = await browser.newContext({ viewport: { width: 980, height: 660 }, permissions: ['camera', 'microphone'] });
		const p = await context.newPage();
		await p.goto(web.origin + '/login');
		await p.evaluate(async ({ ws, tickets }) => {
			const constraints = { audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 24 } } };
			const gathered = (pc) =>
				pc.iceGatheringState === 'complete' ? null : new Promise((r) => pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && r()));
			// the videos fill the window side by side, over the page
			const stage = () => {
				let el = document.getElementById('plain-stage');
				if (!el) {
					el = document.createElement('div');
					el.id = 'plain-stage';
					el.style.cssText = 'position:fixed;inset:0;z-index:1000;display:grid;grid-template-columns:1fr 1fr;gap:12px;padding:12px;background:#0a0a0a';
					document.body.append(el);
				}
				return el;
			};
			const person = async (ticket, name) => {
				const sock = new WebSocket(`${ws}/app/calls/ws?t=${encodeURIComponent(ticket)}`);
				const waits = new Map();
				let rid = 0;
				let onState = () => {};
				sock.onmessage = (e) => {
					if (e.data === 'pong') return;
					const m = JSON.parse(e.data);
					if (m.rid !== undefined && waits.has(m.rid)) {
						const w = waits.get(m.rid);
						waits.delete(m.rid);
						if (m.ok) w.resolve(m);
						else w.reject(new Error(m.error));
					} else if (m.t === 'state') onState(m);
				};
				await new Promise((r, j) => ((sock.onopen = r), (sock.onerror = j)));
				const request = (t, body) =>
					new Promise((resolve, reject) => {
						waits.set(++rid, { resolve, reject });
						sock.send(JSON.stringify({ t, rid, ...body }));
					});
				await request('session', {});
				const pc = new RTCPeerConnection({ iceServers: [], bundlePolicy: 'max-bundle' });
				pc.ontrack = (e) => {
					const v = document.createElement(e.track.kind === 'video' ? 'video' : 'audio');
					v.autoplay = true;
					v.srcObject = new MediaStream([e.track]);
					if (e.track.kind === 'video') {
						// on the screen, as a call shows it: a video out of view is never drawn
						v.muted = true;
						v.style.cssText = 'width:100%;height:100%;object-fit:cover;min-width:0;min-height:0';
						stage().append(v);
					} else document.body.append(v);
				};
				const s = await navigator.mediaDevices.getUserMedia(constraints);
				const lines = s.getTracks().map((t) => [t.kind, pc.addTransceiver(t, { direction: 'sendonly' })]);
				await pc.setLocalDescription(await pc.createOffer());
				await gathered(pc);
				const tracks = lines.map(([kind, tr]) => ({ trackName: `${name}-${kind}`, mid: tr.mid, kind }));
				const a = await request('push', { offer: { type: 'offer', sdp: pc.localDescription.sdp }, tracks });
				await pc.setRemoteDescription(a.answer);
				return { pc, request, name, poke: () => sock.send(JSON.stringify({ t: 'media', mic: true, cam: true })), states: (fn) => (onState = fn) };
			};
			const people = [await person(tickets[0], 'a'), await person(tickets[1], 'b')];
			// each pulls the other's two tracks once the relay's state names them
			await Promise.all(
				people.map(
					(me) =>
						new Promise((resolve, reject) => {
							let done = false;
							me.states(async (st) => {
								const other = st.people.find((x) => x.sessionId && x.tracks.length === 2 && !x.tracks[0].trackName.startsWith(`${me.name}-`));
								if (done || !other) return;
								done = true;
								try {
									const r = await me.request('pull', { tracks: other.tracks.map((t) => ({ sessionId: other.sessionId, trackName: t.trackName })) });
									await me.pc.setRemoteDescription(r.offer);
									await me.pc.setLocalDescription(await me.pc.createAnswer());
									await gathered(me.pc);
									await me.request('renegotiate', { answer: { type: 'answer', sdp: me.pc.localDescription.sdp } });
									resolve();
								} catch (e) {
									reject(e);
								}
							});
							// a state that came before this listener: ask for a fresh one
							me.poke();
						}),
				),
			);
			window.__plain = people;
		}, { ws, tickets });
		await p.waitForFunction(() => [...document.querySelectorAll('video')].filter((v) => v.videoWidth > 0).length >= 2, null, { timeout: 60000 });
		const cpu = await cpuOver(browser.pid, CPU_WINDOW_MS);
		console.log(`plain two-peer page on the relay: browser ${(cpu.total * 100).toFixed(0)}% of a core (${cpu.parts}); busiest threads: ${cpu.threads}`);
		return cpu.total / 2;
	} finally {
		await browser.close();
	}
}

// Three rounds, the plain page and each call size alternating, so that a change of the machine's load
// falls on both; each figure prints its median and range against its peer or target, and any miss
// makes the exit code non-zero.
const ROUNDS = Number(process.env.TAVLO_CALLS_ROUNDS || 3);
const range = (xs) => `median ${median(xs).toFixed(2)} (range ${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)})`;
let missed = 0;
const verdict = (ok) => (ok ? 'PASS' : (missed++, 'FAIL'));
try {
	console.log(`load: ${execFileSync('uptime').toString().trim()}`);
	const plain = [];
	const calls = { 2: [], 4: [] };
	for (let i = 0; i < ROUNDS; i++) {
		plain.push(await plainPeers());
		for (const n of [2, 4]) {
			const r = await round(n);
			calls[n].push(r);
			console.log(`round ${i + 1}, ${n} participants (${execFileSync('uptime').toString().trim().replace(/^.*load/, 'load')}): the rejoin, ms after the drop: ${r.timeline.join(' · ')}`);
			console.log(`  browser ${(r.cpu * 100).toFixed(0)}% of a core (${r.parts})`);
			console.log(`  busiest threads (renderers numbered busiest first): ${r.threads}`);
			const f = r.profile;
			console.log(`  recorder's page: ${f.ticks.toFixed(1)} paints/s drawing videos ${f.paintMs.toFixed(1)} ms each, canvas track ${f.total.toFixed(1)} frames/s (${f.delivered.toFixed(1)} delivered, ${f.discarded.toFixed(1)} discarded), main thread in long tasks ${(f.longShare * 100).toFixed(0)}%`);
		}
	}
	console.log(`plain two-peer page on the relay: ${range(plain.map((x) => x * 100))} % of a core per participant`);
	for (const n of [2, 4]) {
		const rs = calls[n];
		const ratios = rs.map((r, i) => r.cpu / n / plain[i]);
		console.log(`${n} participants`);
		console.log(`  join to live: ${range(rs.map((r) => median(r.joins)))} ms`);
		const rejoins = rs.map((r) => r.rejoin);
		console.log(`  live again after a socket drop: ${range(rejoins)} ms, seeing everyone again ${range(rs.map((r) => r.rejoinFrames))} ms; target under 2000 ms: ${verdict(median(rejoins) < 2000)}`);
		const fps = rs.map((r) => r.fps);
		console.log(`  recorder: ${range(fps)} fps from the recorded file; target 15 (at least 14.25): ${verdict(median(fps) >= 14.25)}`);
		console.log(`  browser CPU per participant: ${range(rs.map((r) => (r.cpu / n) * 100))} % of a core, ratio to the plain page ${range(ratios)}; target at most 1.5: ${verdict(median(ratios) <= 1.5)}`);
	}
} finally {
	await demo.stop();
	await web.close();
	await rm(media, { recursive: true, force: true });
}
process.exit(missed ? 1 : 0);
