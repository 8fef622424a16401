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
