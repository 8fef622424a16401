import assert from 'node:assert/strict';

// What the calls roads share: the page's peer connections kept for the test, what a page receives, and
// the way a plain page of the interface reaches the call page.

/** Every peer connection the page makes, kept in `window.__pcs` so that a test reads its senders and statistics. */
export const keepConnections = () => {
	const Native = window.RTCPeerConnection;
	window.__pcs = [];
	window.RTCPeerConnection = function (...args) {
		const pc = new Native(...args);
		window.__pcs.push(pc);
		return pc;
	};
	window.RTCPeerConnection.prototype = Native.prototype;
};

/** Inbound audio packets, their energy and decoded video frames of the page's open connections. */
export const inbound = (page) =>
	page.evaluate(async () => {
		const out = { audioPackets: 0, videoFrames: 0, audioEnergy: 0 };
		for (const pc of window.__pcs ?? []) {
			if (pc.connectionState === 'closed') continue;
			for (const s of (await pc.getStats()).values()) {
				if (s.type !== 'inbound-rtp') continue;
				if (s.kind === 'audio') {
					out.audioPackets += s.packetsReceived ?? 0;
					out.audioEnergy += s.totalAudioEnergy ?? 0;
				} else out.videoFrames += s.framesDecoded ?? 0;
			}
		}
		return out;
	});

/**
 * Outside the shell the tokens live for one page load: the call page is reached by the router, as a
 * link inside the signed-in page would.
 */
export async function openCall(page, query) {
	if (new URL(page.url()).pathname === '/call') {
		// a window of its own in the shell: here the router leaves the page first
		await page.evaluate(() => {
			const a = document.createElement('a');
			a.href = '/';
			document.body.append(a);
			a.click();
		});
		await page.waitForURL((u) => /^\/(app|admin)/.test(u.pathname));
		await page.waitForLoadState('networkidle');
	}
	await page.evaluate((href) => {
		const a = document.createElement('a');
		a.href = href;
		document.body.append(a);
		a.click();
	}, `/call?${query}`);
	await page.locator('[data-call-page]').waitFor({ timeout: 30000 });
}

/**
 * `page` shows `n` tiles, each video with frames, and receives: its inbound audio packets grow and its
 * remote videos decode frames within a second. `until(page, fn, arg, what, timeout)` is the road's wait.
 */
export async function seesAndHearsEveryone(page, who, n, until, timeout = 30000) {
	await until(page, (n) => document.querySelectorAll('[data-tile]').length === n, n, `${who} has ${n} tiles`);
	await until(page, (n) => [...document.querySelectorAll('[data-tile] video')].filter((v) => v.videoWidth > 0).length === n, n, `${who} sees ${n} videos with frames`, timeout);
	const a = await inbound(page);
	await new Promise((r) => setTimeout(r, 1000));
	const b = await inbound(page);
	assert.ok(b.audioPackets > a.audioPackets + 20, `${who}: inbound audio packets grow (${a.audioPackets} → ${b.audioPackets})`);
	assert.ok(b.videoFrames > a.videoFrames, `${who}: remote videos decode frames`);
}

/**
 * What the page receives from each person, read from the receiver of the track it plays for them: the
 * audio packets of their voice (`[data-sound="<id>:audio"]`) and the decoded frames of their camera (the
 * video of `[data-tile="<id>"]`). A person the page plays nothing of counts 0 and 0.
 */
export const fromEach = (page, ids) =>
	page.evaluate(async (ids) => {
		const receivers = (window.__pcs ?? []).filter((pc) => pc.connectionState !== 'closed').flatMap((pc) => pc.getReceivers());
		const inbound = async (track) => {
			const r = track && receivers.find((x) => x.track === track);
			if (r) for (const s of (await r.getStats()).values()) if (s.type === 'inbound-rtp') return s;
			return {};
		};
		const out = {};
		for (const id of ids) {
			const voice = await inbound(document.querySelector(`[data-sound="${id}:audio"]`)?.srcObject?.getAudioTracks()[0]);
			const picture = await inbound(document.querySelector(`[data-tile="${id}"] video`)?.srcObject?.getVideoTracks()[0]);
			out[id] = {
				audio: voice.packetsReceived ?? 0,
				frames: picture.framesDecoded ?? 0,
				videoPackets: picture.packetsReceived ?? 0,
				keyFrames: picture.keyFramesDecoded ?? 0,
				plis: picture.pliCount ?? 0,
				nacks: picture.nackCount ?? 0,
				lost: picture.packetsLost ?? 0,
				ssrc: picture.ssrc ?? null,
				mid: picture.mid ?? null,
			};
		}
		return out;
	}, ids);

/**
 * Every page hears and sees every other person: over one second each page's audio packets from each
 * other person grow by more than 20 and their decoded frames grow. `pages` is [[name, page, personId]];
 * waits up to `timeout` ms and then names every pair that stays silent or still.
 */
export async function everyoneReceivesEveryone(pages, timeout = 30000) {
	const end = Date.now() + timeout;
	for (;;) {
		const missing = [];
		const firsts = await Promise.all(pages.map(([, page, me]) => fromEach(page, pages.map((p) => p[2]).filter((id) => id !== me))));
		await new Promise((r) => setTimeout(r, 1000));
		const seconds = await Promise.all(pages.map(([, page, me]) => fromEach(page, pages.map((p) => p[2]).filter((id) => id !== me))));
		pages.forEach(([name], i) => {
			for (const [id, b] of Object.entries(seconds[i])) {
				const a = firsts[i][id];
				const who = pages.find((p) => p[2] === id)[0];
				if (!(b.audio > a.audio + 20)) missing.push(`${name} hears ${who}: ${a.audio} → ${b.audio} packets`);
				if (!(b.frames > a.frames)) missing.push(`${name} sees ${who}: ${a.frames} → ${b.frames} frames (${a.videoPackets} → ${b.videoPackets} packets, ${b.keyFrames} key frames, ${b.plis} PLIs, ${b.nacks} NACKs, ${b.lost} lost, mid ${b.mid} ssrc ${b.ssrc})`);
			}
		});
		if (!missing.length) return;
		if (Date.now() > end) throw new Error(`not everyone receives everyone after ${timeout} ms: ${missing.join('; ')}`);
	}
}

/**
 * What people do in a call, in orders that have broken calls before; every sequence leaves every
 * microphone and camera on and no screen shared, so that everyone must then see and hear everyone.
 * A step is "<who> <what>": mic (toggle), cam (toggle), cam2 (off and on again at once), screen
 * (toggle), device (switch to another microphone), drop (the server drops the call socket without a
 * close frame; the step waits until that person is live again), join (opens the call; nothing for a
 * person already in it), leave (hangs up; the others must stop waiting for that person). `apps` marks
 * the sequences that the road of the applications runs too.
 */
export const CALL_SEQUENCES = [
	{ apps: true, name: 'mute, the camera off and on at once, a screen shared and stopped, then the client drops; two more join', steps: ['staff mic', 'staff mic', 'staff cam2', 'staff screen', 'staff screen', 'client drop', 'luca join', 'sara join'] },
	{ apps: true, name: 'the staff drops while sharing a screen, then stops sharing', steps: ['staff screen', 'staff drop', 'staff screen'] },
	{ name: 'the client drops with the camera off and turns it on after', steps: ['client cam', 'client drop', 'client cam'] },
	{ apps: true, name: 'a microphone switch, then the staff and the client drop one after the other', steps: ['staff device', 'staff drop', 'client drop'] },
	{ name: 'two drop while a third shares a screen', steps: ['luca screen', 'staff drop', 'sara drop', 'luca screen'] },
	{ name: 'the camera off and on at once right after a drop, and muting across a drop', steps: ['client drop', 'client cam2', 'staff mic', 'staff drop', 'staff mic', 'staff cam2'] },
	{ name: 'a screen started and stopped at once, then a drop', steps: ['sara screen', 'sara screen', 'sara drop'] },
	{ name: 'people leave and come back around drops', steps: ['luca leave', 'client drop', 'luca join', 'sara leave', 'staff drop', 'sara join', 'client leave', 'client join'] },
];

/** Clicks a call control of the page. */
export const control = (page, name) => page.locator(`[data-control="${name}"]`).click();

/**
 * Runs one step of a sequence. `people` maps a name to {page, email}; `drop(email)` has the server drop
 * that person's call socket; `join(name)` brings that person into the call; `leave(name)` takes them
 * out of it once they hung up.
 */
export async function runStep(step, { people, drop, join, leave, timeout = 30000 }) {
	const [who, what] = step.split(' ');
	const page = people[who]?.page;
	switch (what) {
		case 'join':
			return join(who);
		case 'leave':
			await control(page, 'hangup');
			await page.waitForFunction(() => document.querySelector('[data-phase]')?.dataset.phase === 'ended', null, { timeout, polling: 100 });
			return leave(who);
		case 'mic':
			return control(page, 'mic');
		case 'cam':
			return control(page, 'cam');
		case 'cam2':
			await control(page, 'cam');
			return control(page, 'cam');
		case 'screen':
			return control(page, 'screen');
		case 'device': {
			await control(page, 'devices');
			const mics = page.locator('[data-device-kind="audioinput"]');
			const current = await mics.inputValue();
			const other = (await mics.locator('option').evaluateAll((os) => os.map((o) => o.value))).find((v) => v !== current && v !== 'default');
			assert.ok(other, `${who} has a second microphone`);
			await mics.selectOption(other);
			return control(page, 'devices');
		}
		case 'drop': {
			// every phase the page passes through is kept: the reconnection may be shorter than a poll
			await page.evaluate(() => {
				const el = document.querySelector('[data-phase]');
				window.__phases = [];
				window.__phaseWatch?.disconnect();
				window.__phaseWatch = new MutationObserver(() => window.__phases.push(el.dataset.phase));
				window.__phaseWatch.observe(el, { attributes: true, attributeFilter: ['data-phase'] });
			});
			const { killed } = await drop(people[who].email);
			assert.equal(killed, 1, `the server dropped ${who}'s call socket`);
			await page.waitForFunction(() => window.__phases.includes('reconnecting') && document.querySelector('[data-phase]').dataset.phase === 'live', null, { timeout, polling: 100 });
			return;
		}
		default:
			throw new Error(`no such step: ${step}`);
	}
}

/**
 * Nobody shares a screen any more: the relay carries no screen of anyone. A stop reaches the relay
 * behind the signalling the page queued before it (a reconnection's pulls), so the relay is read
 * until it holds none, for up to `timeout` ms. `relay()` gives the relay's figures (`/__demo/calls`).
 */
export async function noScreenPublished(relay, timeout = 15000) {
	const end = Date.now() + timeout;
	for (;;) {
		const screens = Object.values(await relay()).flatMap((s) => s.published.filter((p) => p.kind === 'screen'));
		if (!screens.length) return;
		if (Date.now() > end) assert.deepEqual(screens, [], `a screen is still published ${timeout} ms after the last stop`);
		await new Promise((r) => setTimeout(r, 250));
	}
}
