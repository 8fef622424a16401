// Downloads the body a few times through the shell's HTTP wrapper and reports each time and checksum;
// then reads as many times a streamed reply that the native side serves from memory.
import { invoke } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

(async () => {
	const r: { runs: number[]; size: number; sha: string; memoryRuns: number[]; memorySize: number; error?: string } = {
		runs: [],
		size: 0,
		sha: '',
		memoryRuns: [],
		memorySize: 0,
	};
	try {
		const config = await (await fetch('/config.json')).json();
		for (let i = 0; i < config.rounds; i++) {
			const t0 = performance.now();
			const res = await http.fetch(config.url);
			const body = await res.arrayBuffer();
			r.runs.push(performance.now() - t0);
			r.size = body.byteLength;
			if (i === 0)
				r.sha = [...new Uint8Array(await crypto.subtle.digest('SHA-256', body))]
					.map((b) => b.toString(16).padStart(2, '0'))
					.join('');
		}
		const b = window.__TAVLO__!;
		for (let i = 0; i < config.rounds; i++) {
			const t0 = performance.now();
			const res = await fetch(`${b.ipc}/invoke/from_memory`, {
				method: 'POST',
				headers: { 'content-type': 'application/json', 'x-tavlo-token': b.token },
				body: '{}',
			});
			const body = await res.arrayBuffer();
			r.memoryRuns.push(performance.now() - t0);
			r.memorySize = body.byteLength;
		}
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
