// Alternating rounds of the same download: through the shell's HTTP wrapper (ours), by the browser's own
// fetch of the same address (the peer), and a streamed reply that the native side serves from memory
// (for scale). Reports each time and the checksum of the first body of each road.
import { invoke } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

const hex = async (body: ArrayBuffer) =>
	[...new Uint8Array(await crypto.subtle.digest('SHA-256', body))].map((b) => b.toString(16).padStart(2, '0')).join('');

(async () => {
	const r: {
		runs: number[];
		browserRuns: number[];
		memoryRuns: number[];
		size: number;
		sha: string;
		browserSize: number;
		browserSha: string;
		memorySize: number;
		error?: string;
	} = { runs: [], browserRuns: [], memoryRuns: [], size: 0, sha: '', browserSize: 0, browserSha: '', memorySize: 0 };
	try {
		const config = await (await fetch('/config.json')).json();
		const b = window.__TAVLO__!;
		const timed = async (get: () => Promise<Response>) => {
			const t0 = performance.now();
			const body = await (await get()).arrayBuffer();
			return { ms: performance.now() - t0, body };
		};
		for (let i = 0; i < config.rounds; i++) {
			const ours = await timed(() => http.fetch(config.url));
			r.runs.push(ours.ms);
			r.size = ours.body.byteLength;
			if (i === 0) r.sha = await hex(ours.body);
			const peer = await timed(() => fetch(config.url, { cache: 'no-store' }));
			r.browserRuns.push(peer.ms);
			r.browserSize = peer.body.byteLength;
			if (i === 0) r.browserSha = await hex(peer.body);
			const memory = await timed(() =>
				fetch(`${b.ipc}/invoke/from_memory`, {
					method: 'POST',
					headers: { 'content-type': 'application/json', 'x-tavlo-token': b.token },
					body: '{}',
				}),
			);
			r.memoryRuns.push(memory.ms);
			r.memorySize = memory.body.byteLength;
		}
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
