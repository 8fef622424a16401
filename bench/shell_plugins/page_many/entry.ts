// The page of bench_page_many: small commands and a large raw body both ways, idle and with twenty long
// commands in flight (eight streamed HTTP bodies left open, twelve commands the native side holds), in
// rounds that alternate which comes first. Both go the same road (the page's socket): the figure is what
// the long ones cost the others.
import { invoke, invokeRaw } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

const CALLS = 300;
const BIG = 16 << 20;

const stats = (xs: number[]) => {
	const s = [...xs].sort((a, b) => a - b);
	return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)] };
};

async function small() {
	const out: number[] = [];
	for (let i = 0; i < CALLS; i++) {
		const t = performance.now();
		await invoke('quick', { i });
		out.push(performance.now() - t);
	}
	return stats(out);
}

async function large(bytes: Uint8Array) {
	const t = performance.now();
	const back = await invokeRaw<Uint8Array>('echo_raw', bytes, { 'x-file-name': 'big' });
	if (back.length !== bytes.length) throw new Error('short body');
	return (2 * bytes.length) / 1048576 / ((performance.now() - t) / 1000);
}

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const config = await (await fetch('/config.json')).json();
		const bytes = new Uint8Array(BIG);
		for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 255;
		for (let i = 0; i < 30; i++) await invoke('quick', { i });
		await large(bytes);
		const idle = { median: [] as number[], p99: [] as number[], mibs: [] as number[] };
		const busy = { median: [] as number[], p99: [] as number[], mibs: [] as number[] };
		const measure = async (into: typeof idle) => {
			const s = await small();
			into.median.push(s.median);
			into.p99.push(s.p99);
			into.mibs.push(await large(bytes));
		};
		const idleRound = () => measure(idle);
		const busyRound = async () => {
			const readers: ReadableStreamDefaultReader<Uint8Array>[] = [];
			for (let i = 0; i < 8; i++) {
				const res = await http.fetch(config.endless);
				const reader = res.body!.getReader();
				if (((await reader.read()).value?.byteLength ?? 0) === 0) throw new Error('no first part');
				readers.push(reader);
			}
			const held = Array.from({ length: 12 }, (_, i) => invoke<number>('hold', { i }));
			await invoke('holding', { count: 12 });
			await measure(busy);
			await invoke('release', {});
			await Promise.all(held);
			for (const reader of readers) await reader.cancel();
		};
		for (let i = 0; i < config.rounds; i++) {
			if (i % 2 === 0) {
				await busyRound();
				await idleRound();
			} else {
				await idleRound();
				await busyRound();
			}
		}
		r.idle = idle;
		r.busy = busy;
		r.bigBytes = BIG;
	} catch (e) {
		r.error = String(e);
	}
	await invoke('report', r);
})();
