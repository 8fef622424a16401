// The page of the stream-lines test: every message of a streamed run's channel, as it came, until the run's
// end record.
import { Channel, invoke } from '../../../ui/src/lib/shell/index';

(async () => {
	const r: Record<string, unknown> = {};
	try {
		const messages: unknown[] = [];
		await new Promise<void>((done, fail) => {
			const ch = new Channel<unknown>((m) => {
				messages.push(m);
				if (typeof m === 'string' && m.includes('"app.exit"')) done();
			});
			invoke('run_stream', { onEvent: ch }).catch(fail);
		});
		r.messages = messages;
	} catch (e) {
		r.error = e instanceof Error ? e.message : String(e);
	}
	await invoke('report', r);
})();
