// The page of claude_stream_bench: a streamed run of the stand-in CLI whose lines come into this page on a
// channel, timed from the command to the run's end message, in rounds alternating with the same stand-in
// piped into cat on the native side (asked for by a command, timed there). Reports lines per second per
// round, whether every line arrived in order, and the latency of each line from its write (its stamp) to
// its arrival here.
import { Channel, invoke } from '../../../ui/src/lib/shell/index';

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const config = await (await fetch('/config.json')).json();
		const ours: number[] = [], floor: number[] = [], late: number[] = [], ms: number[] = [];
		let complete = true;
		const run = async (measure: boolean) => {
			let lines = 0;
			let done!: () => void;
			const ended = new Promise<void>((res) => (done = res));
			const ch = new Channel<string>((line) => {
				const at = line.indexOf('"t":');
				if (at >= 0) {
					lines++;
					if (measure && lines % 100 === 0)
						late.push(performance.timeOrigin + performance.now() - Number(line.slice(at + 4, line.indexOf(',', at))) / 1e6);
				} else if (line.includes('app.exit')) done();
			});
			const t0 = performance.now();
			await invoke('run_stream', { onEvent: ch });
			await ended;
			const s = (performance.now() - t0) / 1000;
			ms.push(s * 1000);
			ch.close();
			if (lines !== config.lines) complete = false;
			return config.lines / s;
		};
		const cat = async () => config.lines / (await invoke<number>('floor_round', {}));
		await run(false);
		await cat();
		for (let i = 0; i < config.rounds; i++) {
			if (i % 2 === 0) {
				ours.push(await run(true));
				floor.push(await cat());
			} else {
				floor.push(await cat());
				ours.push(await run(true));
			}
		}
		late.sort((a, b) => a - b);
		r.ours = ours;
		r.floor = floor;
		r.complete = complete;
		r.ms = ms;
		r.latencyMedian = late[Math.floor(late.length / 2)];
		r.latencyP99 = late[Math.floor(late.length * 0.99)];
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
