// The page of bench_page_many: small commands idle and with twenty long ones in flight (eight streamed
// HTTP bodies left open, twelve commands the native side holds), and a large raw body both ways.
import { invoke, invokeRaw } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

const ROUNDS = 300;
const BIG = 16 << 20;

const stats = (xs: number[]) => {
	const s = [...xs].sort((a, b) => a - b);
	return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)] };
};

async function small() {
	const out: number[] = [];
	for (let i = 0; i < ROUNDS; i++) {
		const t = performance.now();
		await invoke('quick', { i });
		out.push(performance.now() - t);
	}
	return stats(out);
}

async function large(bytes: Uint8Array) {
	const out: number[] = [];
	for (let i = 0; i < 3; i++) {
		const t = performance.now();
		const back = await invokeRaw<Uint8Array>('echo_raw', bytes, { 'x-file-name': 'big' });
		if (back.length !== bytes.length) throw new Error('short body');
		out.push(performance.now() - t);
	}
	return Math.min(...out);
}

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const config = await (await fetch('/config.json')).json();
		const bytes = new Uint8Array(BIG);
		for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 255;
		for (let i = 0; i < 30; i++) await invoke('quick', { i });
		r.idle = await small();
		r.largeIdleMs = await large(bytes);

		const readers: ReadableStreamDefaultReader<Uint8Array>[] = [];
		for (let i = 0; i < 8; i++) {
			const res = await http.fetch(config.endless);
			const reader = res.body!.getReader();
			if (((await reader.read()).value?.byteLength ?? 0) === 0) throw new Error('no first part');
			readers.push(reader);
		}
		const held = Array.from({ length: 12 }, (_, i) => invoke<number>('hold', { i }));
		await invoke('holding', { count: 12 });
		r.busy = await small();
		r.largeBusyMs = await large(bytes);
		await invoke('release', {});
		await Promise.all(held);
		for (const reader of readers) await reader.cancel();
		r.bigBytes = BIG;
	} catch (e) {
		r.error = String(e);
	}
	await invoke('report', r);
})();
