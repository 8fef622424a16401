// Twenty long commands in flight from one page (eight streamed HTTP bodies left open after their first
// part, twelve commands the native side holds), then one small command: it must not wait for them.
// Also a raw round trip and a streamed body read whole while the long ones hold their connections.
import { invoke, invokeRaw } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const config = await (await fetch('/config.json')).json();
		const readers: ReadableStreamDefaultReader<Uint8Array>[] = [];
		for (let i = 0; i < 8; i++) {
			const res = await http.fetch(config.endless);
			const reader = res.body!.getReader();
			if (((await reader.read()).value?.byteLength ?? 0) === 0) throw new Error('no first part');
			readers.push(reader);
		}
		const held = Array.from({ length: 12 }, (_, i) => invoke<number>('hold', { i }));
		await invoke('holding', { count: 12 });

		const t0 = performance.now();
		r.quick = await invoke('quick', {});
		r.quickMs = performance.now() - t0;

		const bytes = new Uint8Array(3 << 20);
		for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 255;
		const back = await invokeRaw<Uint8Array>('echo_raw', bytes, { 'x-file-name': 'a%20b' });
		r.rawIntact = back.length === bytes.length && back.every((v, i) => v === bytes[i]);
		const whole = await (await http.fetch(config.small)).text();
		r.smallBody = whole.length;

		await invoke('release', {});
		r.held = (await Promise.all(held)).reduce((a, b) => a + b, 0);
		for (const reader of readers) await reader.cancel();
		r.cancelled = readers.length;
	} catch (e) {
		r.error = String(e);
	}
	await invoke('report', r);
})();
