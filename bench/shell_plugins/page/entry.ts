// The page of bench_shell_http: the same 50 MiB download in rounds that rotate which goes first, through
// the shell's HTTP wrapper (ours), by curl on the native side (asked for by a command, timed there), as a
// streamed reply that the native side serves from memory (the browser's intake, no upstream at all), and by
// the browser's own fetch of the same address (for scale). Reports each road's MiB/s per round and the
// checksum of the first body of each page road.
import { invoke } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

const hex = async (body: ArrayBuffer) =>
	[...new Uint8Array(await crypto.subtle.digest('SHA-256', body))].map((b) => b.toString(16).padStart(2, '0')).join('');

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const config = await (await fetch('/config.json')).json();
		const b = window.__TAVLO__!;
		const mib = (bytes: number, ms: number) => bytes / 1048576 / (ms / 1000);
		const runs: Record<string, number[]> = { ours: [], curl: [], memory: [], browser: [] };
		const sums: Record<string, string> = {};
		const timed = async (name: string, get: () => Promise<Response>, first: boolean) => {
			const t0 = performance.now();
			const body = await (await get()).arrayBuffer();
			const ms = performance.now() - t0;
			if (body.byteLength !== config.size) throw new Error(`${name}: ${body.byteLength} bytes of ${config.size}`);
			if (first && name !== 'memory') sums[name] = await hex(body);
			runs[name].push(mib(body.byteLength, ms));
		};
		const roads: [string, (first: boolean) => Promise<void>][] = [
			['ours', (first) => timed('ours', () => http.fetch(config.url), first)],
			['curl', async () => void runs.curl.push(mib(config.size, await invoke<number>('curl_round', {})))],
			['memory', (first) => timed('memory', () => fetch(`${b.ipc}/invoke/from_memory`, {
				method: 'POST',
				headers: { 'content-type': 'application/json', 'x-tavlo-token': b.token },
				body: '{}',
			}), first)],
			['browser', (first) => timed('browser', () => fetch(config.url, { cache: 'no-store' }), first)],
		];
		for (const [, road] of roads) await road(true); // unmeasured: warms every road once
		for (const k of Object.keys(runs)) runs[k] = [];
		for (let i = 0; i < config.rounds; i++)
			for (let j = 0; j < roads.length; j++) await roads[(i + j) % roads.length][1](false);
		r.runs = runs;
		r.sums = sums;
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
