// Starts two downloads of a body that never ends and stops each after its first part: one by
// cancelling the body's reader, one through its AbortSignal, and a third through its AbortSignal while
// the whole body is being read at once; reports what the page saw.
import { invoke } from '../../../ui/src/lib/shell/index';
import * as http from '../../../ui/src/lib/shell/sets/http';

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const config = await (await fetch('/config.json')).json();
		const res = await http.fetch(config.endless);
		const reader = res.body!.getReader();
		r.firstPart = ((await reader.read()).value?.byteLength ?? 0) > 0;
		await reader.cancel();
		r.cancelled = true;

		const ctl = new AbortController();
		const res2 = await http.fetch(config.endless, { signal: ctl.signal });
		const reader2 = res2.body!.getReader();
		r.firstPart2 = ((await reader2.read()).value?.byteLength ?? 0) > 0;
		ctl.abort();
		try {
			for (;;) if ((await reader2.read()).done) break;
			r.aborted = 'the body ended normally';
		} catch (e) {
			r.aborted = e instanceof DOMException ? e.name : String(e);
		}

		// Aborting while the whole body is being read at once.
		const ctl3 = new AbortController();
		const res3 = await http.fetch(config.endless, { signal: ctl3.signal });
		setTimeout(() => ctl3.abort(), 200);
		r.aborted3 = await res3.arrayBuffer().then(
			() => 'the body ended normally',
			(e) => (e instanceof DOMException ? e.name : String(e)),
		);
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
