// Calls on loopback, in Debian's chromium with its fake camera and microphone, through the demo server
// and its relay: for two and four participants the time from opening the call to "live", the time to
// be live again after the server drops a socket (target under 2 s), the recorder's real frame rate read
// from the recorded file with ffprobe (target 15 fps), and the CPU of each window against a plain page
// doing the same job on the same relay (target at most 1.5 times). Every participant runs in a browser
// of its own, so that a browser's CPU is one window's. The owner's window records the call: it is
// compared with a plain page that records the same call in the simplest way (a 1280×720 canvas of its
// videos, 15 paints a second, into a recorder at 1 Mbit/s in the same formats); a window that does not
// record is compared with a plain page that does not. Three rounds (TAVLO_CALLS_ROUNDS; sizes in
// TAVLO_CALLS_SIZES), each size's plain page and call alternating; medians and ranges, and a non-zero
// exit on any missed target.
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
 * The CPU of browsers over the same window, in cores, one figure per browser: the whole tree, by
 * process kind (each renderer on its own, the busiest first), and its busiest threads (Chromium names
 * them: `CodecWorker` the recorder's encoder, `VizCompositorTh` the drawing of the pages,
 * `ThreadPoolPrese` the calls' video codecs, the renderer's main thread under the program's name), so
 * that a figure says where its time goes. Every participant runs in a browser of its own, so that a
 * browser's figure is one window's cost, with its share of the browser's GPU, audio and network work.
 */
async function cpuOver(browserPids, ms) {
	const trees = await Promise.all(browserPids.map((b) => processTree(b)));
	const before = await Promise.all(trees.map(async (pids) => [await cpuSeconds(pids), await threadSeconds(pids)]));
	await new Promise((r) => setTimeout(r, ms));
	const after = await Promise.all(trees.map(async (pids) => [await cpuSeconds(pids), await threadSeconds(pids)]));
	const out = [];
	for (let i = 0; i < trees.length; i++) {
		const [a, ta] = before[i];
		const [b, tb] = after[i];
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
		renderers.sort((x, y) => y[1] - x[1]).forEach(([p], j) => kinds.set(p, `renderer ${j + 1}`));
		const parts = [...byKind].sort((x, y) => y[1] - x[1]).map(([k, v]) => `${k.replace(/^renderer \d+/, 'renderer')} ${(v * 100).toFixed(0)}%`);
		const threads = [...tb]
			.map(([key, t]) => [key, (t - (ta.get(key) ?? 0)) / (ms / 1000)])
			.sort((x, y) => y[1] - x[1])
			.slice(0, 12)
			.map(([key, v]) => {
				const [p, name] = key.split('\t');
				return `${kinds.get(Number(p)) ?? p}/${name} ${(v * 100).toFixed(0)}%`;
			});
		out.push({ total, parts: parts.join(', '), threads: threads.join(', ') });
	}
	return out;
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
	const browsers = [];
	try {
		const token = await demoToken(demo.base, PEOPLE[0][0]);
		const call = (await (await fetch(`${demo.base}/app/calls`, { method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ company: '101', kind: 'ring', mode: 'video', invitees: PEOPLE.slice(1, n).map((x) => x[1]) }) })).json()).call;
		const pages = [];
		const joins = [];
		for (const [email] of PEOPLE.slice(0, n)) {
			const browser = await newBrowser();
			browsers.push(browser);
			const p = await page(browser, email, demo.base);
			const t0 = Date.now();
			await openCall(p, call.id);
			await live(p);
			joins.push(Date.now() - t0);
			pages.push(p);
		}
		for (const p of pages) await frames(p, n);
		// the owner's window records the call
		await pages[0].waitForFunction(() => !!window.__probe.track, null, { timeout: 60000 });
		const sample = () => pages[0].evaluate(() => {
			const p = window.__probe;
			const st = p.track?.stats;
			return { at: performance.now(), ticks: p.ticks, paintMs: p.paintMs, longMs: p.longMs, delivered: st?.deliveredFrames ?? NaN, discarded: st?.discardedFrames ?? NaN, total: st?.totalFrames ?? NaN };
		});
		const before = await sample();
		const cpu = await cpuOver(browsers.map((b) => b.pid), CPU_WINDOW_MS);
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
		return { joins, recording: cpu[0], others: cpu.slice(1), rejoin, rejoinFrames, profile, timeline, fps: span > 0 ? (recorded - 1) / span : NaN };
	} finally {
		await Promise.all(browsers.map((b) => b.close()));
	}
}

/**
 * The peer: plain pages of n people on the same relay, with none of the interface, each in a browser
 * of its own and a window of the call's size. Each joins a call of their own through the demo server
 * (ticket, call socket), publishes its microphone and camera with the call's constraints in one push,
 * pulls the others' tracks once the relay names them, and shows every camera, its own among them. The
 * first also records the call in the simplest way: a 1280×720 canvas of the videos it shows, painted
 * 15 times a second and captured into a recorder at 1 Mbit/s beside a mix of the voices, in the formats
 * the call chooses, with the call's key-frame interval and timeslices; an audio-only recorder of the mix
 * beside it. The others do not record.
 */
async function plainPeers(n) {
	const browsers = [];
	try {
		const tokens = await Promise.all(PEOPLE.slice(0, n).map(([email]) => demoToken(demo.base, email)));
		const auth = (t) => ({ authorization: `Bearer ${t}`, 'content-type': 'application/json' });
		const call = (await (await fetch(`${demo.base}/app/calls`, { method: 'POST', headers: auth(tokens[0]), body: JSON.stringify({ company: '101', kind: 'ring', mode: 'video', invitees: PEOPLE.slice(1, n).map((x) => x[1]) }) })).json()).call;
		const pages = [];
		for (let i = 0; i < n; i++) {
			const ticket = (await (await fetch(`${demo.base}/app/calls/${call.id}/join`, { method: 'POST', headers: auth(tokens[i]), body: '{}' })).json()).ticket;
			const browser = await newBrowser();
			browsers.push(browser);
			const context = await browser.newContext({ viewport: { width: 980, height: 660 }, permissions: ['camera', 'microphone'] });
			const p = await context.newPage();
			await p.goto(web.origin + '/login');
			await p.evaluate(plainPerson, { ws, ticket, name: `p${i}`, others: n - 1, record: i === 0 });
			pages.push(p);
		}
		await Promise.all(pages.map((p) => p.waitForFunction((n) => window.__pulled && [...document.querySelectorAll('video')].filter((v) => v.videoWidth > 0).length >= n, n, { timeout: 60000 })));
		const paints = () => pages[0].evaluate(() => ({ at: performance.now(), n: window.__painted, ms: window.__paintMs }));
		const a = await paints();
		const cpu = await cpuOver(browsers.map((b) => b.pid), CPU_WINDOW_MS);
		const b = await paints();
		if (!(b.n > a.n)) throw new Error('the plain recorder painted nothing');
		return { recording: cpu[0], others: cpu.slice(1), paints: (b.n - a.n) / ((b.at - a.at) / 1000), paintMs: (b.ms - a.ms) / (b.n - a.n) };
	} finally {
		await Promise.all(browsers.map((b) => b.close()));
	}
}

/** One plain person, in the page (see plainPeers). */
async function plainPerson({ ws, ticket, name, others, record }) {
	const constraints = { audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: { width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 24 } } };
	const gathered = (pc) =>
		pc.iceGatheringState === 'complete' ? null : new Promise((r) => pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && r()));
	// the videos fill the window, two to a row, over the page
	const stage = document.createElement('div');
	stage.style.cssText = 'position:fixed;inset:0;z-index:1000;display:grid;grid-template-columns:1fr 1fr;grid-auto-rows:1fr;gap:12px;padding:12px;background:#0a0a0a';
	document.body.append(stage);
	const show = (stream) => {
		const v = document.createElement('video');
		v.autoplay = true;
		v.muted = true;
		v.srcObject = stream;
		v.style.cssText = 'width:100%;height:100%;object-fit:cover;min-width:0;min-height:0';
		stage.append(v);
		return v;
	};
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
	const voices = [];
	const videos = [];
	pc.ontrack = (e) => {
		if (e.track.kind === 'video') videos.push(show(new MediaStream([e.track])));
		else {
			const a = document.createElement('audio');
			a.autoplay = true;
			a.srcObject = new MediaStream([e.track]);
			document.body.append(a);
			voices.push(e.track);
		}
	};
	const s = await navigator.mediaDevices.getUserMedia(constraints);
	videos.push(show(new MediaStream(s.getVideoTracks())));
	voices.push(...s.getAudioTracks());
	const lines = s.getTracks().map((t) => [t.kind, pc.addTransceiver(t, { direction: 'sendonly' })]);
	await pc.setLocalDescription(await pc.createOffer());
	await gathered(pc);
	const tracks = lines.map(([kind, tr]) => ({ trackName: `${name}-${kind}`, mid: tr.mid, kind }));
	const a = await request('push', { offer: { type: 'offer', sdp: pc.localDescription.sdp }, tracks });
	await pc.setRemoteDescription(a.answer);
	// once the relay's state names every other person with both tracks, one pull of them all
	const pulling = new Promise((resolve, reject) => {
		let done = false;
		onState = async (st) => {
			const them = st.people.filter((x) => x.sessionId && x.tracks.length === 2 && !x.tracks[0].trackName.startsWith(`${name}-`));
			if (done || them.length < others) return;
			done = true;
			try {
				const r = await request('pull', { tracks: them.flatMap((o) => o.tracks.map((t) => ({ sessionId: o.sessionId, trackName: t.trackName }))) });
				await pc.setRemoteDescription(r.offer);
				await pc.setLocalDescription(await pc.createAnswer());
				await gathered(pc);
				await request('renegotiate', { answer: { type: 'answer', sdp: pc.localDescription.sdp } });
				resolve();
			} catch (e) {
				reject(e);
			}
		};
	});
	// the others join after this one: their states come later; a state before the listener is asked again
	const poke = setInterval(() => sock.send(JSON.stringify({ t: 'media', mic: true, cam: true })), 500);
	void pulling.then(
		() => ((window.__pulled = true), clearInterval(poke)),
		() => clearInterval(poke),
	);
	if (record) void pulling.then(recordCall);

	// (inside: a page function takes nothing from around it)
	function recordCall() {
		const supported = (list) => list.find((f) => MediaRecorder.isTypeSupported(f)) ?? '';
		const audioType = supported(['audio/mp4', 'audio/webm;codecs=opus', 'audio/webm']);
		const videoType = supported(['video/mp4;codecs=avc1,mp4a.40.2', 'video/mp4', 'video/webm;codecs=vp8,opus', 'video/webm']);
		const slice = (type) => (/^(audio|video)\/mp4/.test(type) ? 2000 : 10000);
		let ctx;
		try {
			ctx = new AudioContext({ sinkId: { type: 'none' } });
		} catch {
			ctx = new AudioContext();
		}
		const mix = ctx.createMediaStreamDestination();
		mix.channelCount = 1;
		for (const t of voices) ctx.createMediaStreamSource(new MediaStream([t])).connect(mix);
		new MediaRecorder(mix.stream, { mimeType: audioType, audioBitsPerSecond: 32000 }).start(slice(audioType));
		const canvas = document.createElement('canvas');
		canvas.width = 1280;
		canvas.height = 720;
		const g = canvas.getContext('2d');
		const picture = canvas.captureStream(0).getVideoTracks()[0];
		const rec = new MediaRecorder(new MediaStream([picture, ...mix.stream.getAudioTracks()]), { mimeType: videoType, videoBitsPerSecond: 1000000, audioBitsPerSecond: 64000, videoKeyFrameIntervalDuration: 2000 });
		rec.start(slice(videoType));
		window.__painted = 0;
		window.__paintMs = 0;
		setInterval(() => {
			const t0 = performance.now();
			const rows = Math.ceil(videos.length / 2);
			const w = (1280 - 12 * 3) / 2;
			const h = (720 - 12 * (rows + 1)) / rows;
			g.fillStyle = '#0a0a0a';
			g.fillRect(0, 0, 1280, 720);
			videos.forEach((v, i) => {
				if (!v.videoWidth) return;
				// the middle of the picture that covers the cell
				const k = Math.min(v.videoWidth / w, v.videoHeight / h);
				const [sw, sh] = [w * k, h * k];
				g.drawImage(v, (v.videoWidth - sw) / 2, (v.videoHeight - sh) / 2, sw, sh, 12 + (i % 2) * (w + 12), 12 + Math.floor(i / 2) * (h + 12), w, h);
			});
			window.__paintMs += performance.now() - t0;
			picture.requestFrame();
			window.__painted++;
		}, 1000 / 15);
	}
}

// Three rounds, each call size's plain peer and call alternating, so that a change of the machine's
// load falls on both; each figure prints its median and range against its peer or target, and any miss
// makes the exit code non-zero. The recording window (the owner's) is compared with the plain page that
// records, a window that does not record with a plain page that does not.
const ROUNDS = Number(process.env.TAVLO_CALLS_ROUNDS || 3);
const SIZES = (process.env.TAVLO_CALLS_SIZES || '2,4').split(',').map(Number);
const range = (xs) => `median ${median(xs).toFixed(2)} (range ${Math.min(...xs).toFixed(2)}–${Math.max(...xs).toFixed(2)})`;
const pct = (x) => `${(x * 100).toFixed(0)}%`;
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
let missed = 0;
const verdict = (ok) => (ok ? 'PASS' : (missed++, 'FAIL'));
const where = (label, c) => `  ${label}: ${pct(c.total)} of a core (${c.parts})\n    busiest threads: ${c.threads}`;
try {
	console.log(`load: ${execFileSync('uptime').toString().trim()}`);
	const plain = Object.fromEntries(SIZES.map((n) => [n, []]));
	const calls = Object.fromEntries(SIZES.map((n) => [n, []]));
	for (let i = 0; i < ROUNDS; i++) {
		for (const n of SIZES) {
			const q = await plainPeers(n);
			plain[n].push(q);
			console.log(`round ${i + 1}, plain page of ${n} (${execFileSync('uptime').toString().trim().replace(/^.*load/, 'load')})`);
			console.log(where('recording window', q.recording));
			console.log(`  its recorder: ${q.paints.toFixed(1)} paints/s, ${q.paintMs.toFixed(1)} ms each`);
			console.log(where('a window that does not record', q.others[0]));
			const r = await round(n);
			calls[n].push(r);
			console.log(`round ${i + 1}, call of ${n} (${execFileSync('uptime').toString().trim().replace(/^.*load/, 'load')}): the rejoin, ms after the drop: ${r.timeline.join(' · ')}`);
			console.log(where("owner's window, recording", r.recording));
			console.log(where('a window that does not record', r.others[0]));
			const f = r.profile;
			console.log(`  recorder's page: ${f.ticks.toFixed(1)} paints/s drawing videos ${f.paintMs.toFixed(1)} ms each, main thread in long tasks ${(f.longShare * 100).toFixed(0)}%`);
		}
	}
	for (const n of SIZES) {
		const rs = calls[n];
		const ps = plain[n];
		console.log(`${n} participants`);
		console.log(`  join to live: ${range(rs.map((r) => median(r.joins)))} ms`);
		const rejoins = rs.map((r) => r.rejoin);
		console.log(`  live again after a socket drop: ${range(rejoins)} ms, seeing everyone again ${range(rs.map((r) => r.rejoinFrames))} ms; target under 2000 ms: ${verdict(median(rejoins) < 2000)}`);
		const fps = rs.map((r) => r.fps);
		console.log(`  recorder: ${range(fps)} fps from the recorded file; target 15 (at least 14.25): ${verdict(median(fps) >= 14.25)}`);
		const rec = rs.map((r, i) => r.recording.total / ps[i].recording.total);
		console.log(`  recording window: ${range(rs.map((r) => r.recording.total * 100))} % of a core; plain page with its recorder ${range(ps.map((p) => p.recording.total * 100))} %; ratio ${range(rec)}; target at most 1.5: ${verdict(median(rec) <= 1.5)}`);
		// a window that does not record: the mean of those in the call against the mean of those in the peer
		const other = rs.map((r, i) => mean(r.others.map((c) => c.total)) / mean(ps[i].others.map((c) => c.total)));
		console.log(`  a window that does not record: ${range(rs.map((r) => mean(r.others.map((c) => c.total)) * 100))} % of a core; plain page ${range(ps.map((p) => mean(p.others.map((c) => c.total)) * 100))} %; ratio ${range(other)}; target at most 1.5: ${verdict(median(other) <= 1.5)}`);
	}
} finally {
	await demo.stop();
	await web.close();
	await rm(media, { recursive: true, force: true });
}
process.exit(missed ? 1 : 0);
