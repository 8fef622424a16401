// The page of bench_shell, on the interface's own door to the native side (ui/src/lib/shell), in rounds
// that alternate with its peers from the same page:
//   small command round trip        vs  a bare WebSocket echo to a loopback server
//   channel messages, 200 B, ordered vs  the same number of 200-byte messages from a bare WebSocket
//   10 MiB raw round trip           vs  the same bytes posted to a loopback HTTP echo
import { Channel, invoke, invokeRaw } from '../../../ui/src/lib/shell/index';

interface Config {
	floor: string;
	ws: string;
	rounds: number;
	calls: number;
	messages: number;
	rawBytes: number;
}

function socket(url: string): Promise<WebSocket> {
	return new Promise((resolve, reject) => {
		const ws = new WebSocket(url);
		ws.binaryType = 'arraybuffer';
		ws.onopen = () => resolve(ws);
		ws.onerror = () => reject(new Error(`no socket at ${url}`));
	});
}

async function alternate(rounds: number, ours: () => Promise<void>, peer: () => Promise<void>) {
	for (let i = 0; i < rounds; i++) {
		if (i % 2 === 0) {
			await ours();
			await peer();
		} else {
			await peer();
			await ours();
		}
	}
}

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const c: Config = await (await fetch('/config.json')).json();
		const echo = await socket(`${c.ws}/echo`);
		const bare = (i: number) =>
			new Promise<unknown>((resolve) => {
				echo.onmessage = (e) => resolve(JSON.parse(e.data as string));
				echo.send(JSON.stringify({ i, s: 'abc' }));
			});

		// Small commands: the median call of a round. The page's clock counts in tenths of a millisecond, too
		// coarse for one call, so calls are timed in groups of ten one after the other and the median is that of
		// the groups' means (a slow call moves one group, as it moves one call of a per-call median).
		const timedCalls = async (call: (i: number) => Promise<unknown>) => {
			const group = 10;
			const means: number[] = [];
			for (let i = 0; i < c.calls; i += group) {
				const t = performance.now();
				for (let j = i; j < i + group; j++) await call(j);
				means.push((performance.now() - t) / group);
			}
			means.sort((a, b) => a - b);
			const n = means.length;
			return n % 2 ? means[(n - 1) / 2] : (means[n / 2 - 1] + means[n / 2]) / 2;
		};
		for (let i = 0; i < 50; i++) {
			await invoke('small', { i, s: 'abc' });
			await bare(i);
		}
		const small: number[] = [], bareSmall: number[] = [];
		await alternate(
			c.rounds,
			async () => void small.push(await timedCalls((i) => invoke('small', { i, s: 'abc' }))),
			async () => void bareSmall.push(await timedCalls(bare)),
		);
		r.small = small;
		r.bareSmall = bareSmall;

		// Channel messages: one command streams them; the peer is a burst of as many from a bare socket.
		let ordered = true;
		const channelRound = async () => {
			let n = 0;
			let done!: () => void;
			const all = new Promise<void>((res) => (done = res));
			const ch = new Channel<{ i: number; p: string }>((m) => {
				if (m.i !== n) ordered = false;
				if (++n === c.messages) done();
			});
			const t = performance.now();
			await invoke('stream', { count: c.messages, onEvent: ch });
			await all;
			const rate = c.messages / ((performance.now() - t) / 1000);
			ch.close();
			return rate;
		};
		const burstRound = async () => {
			const ws = await socket(`${c.ws}/burst`);
			let n = 0;
			const t = performance.now();
			await new Promise<void>((res) => {
				ws.onmessage = (e) => {
					const m = JSON.parse(e.data as string);
					if (m.i !== n) ordered = false;
					if (++n === c.messages) res();
				};
				ws.send(JSON.stringify({ n: c.messages }));
			});
			const rate = c.messages / ((performance.now() - t) / 1000);
			ws.close();
			return rate;
		};
		await channelRound();
		await burstRound();
		const channel: number[] = [], burst: number[] = [];
		await alternate(
			c.rounds,
			async () => void channel.push(await channelRound()),
			async () => void burst.push(await burstRound()),
		);
		r.channel = channel;
		r.burst = burst;
		r.ordered = ordered;

		// Raw bodies both ways: MiB/s counting the bytes up and down.
		const big = new Uint8Array(c.rawBytes);
		for (let i = 0; i < big.length; i++) big[i] = (i * 31) & 255;
		const mibs = (ms: number) => (2 * big.length) / 1048576 / (ms / 1000);
		const rawRound = async () => {
			const t = performance.now();
			const back = await invokeRaw<Uint8Array>('raw', big, { 'x-bench': '1' });
			if (back.byteLength !== big.length) throw new Error('a short raw reply');
			return mibs(performance.now() - t);
		};
		const postRound = async () => {
			const t = performance.now();
			const res = await fetch(`${c.floor}/echo`, { method: 'POST', headers: { 'content-type': 'application/octet-stream' }, body: big });
			const back = new Uint8Array(await res.arrayBuffer());
			if (back.byteLength !== big.length) throw new Error('a short echo');
			return mibs(performance.now() - t);
		};
		await rawRound();
		await postRound();
		const raw: number[] = [], post: number[] = [];
		await alternate(
			c.rounds,
			async () => void raw.push(await rawRound()),
			async () => void post.push(await postRound()),
		);
		r.raw = raw;
		r.post = post;
		echo.close();
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
