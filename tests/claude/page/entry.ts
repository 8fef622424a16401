// The page of the Claude page test: mounts the harness that starts a run through the bridge and shows it in
// the run log. Any failure of the page itself is reported too, so the test never waits in the dark.
import { mount } from 'svelte';
import { invoke } from '../../../ui/src/lib/shell/index';
import Harness from './Harness.svelte';

const fail = (what: unknown) =>
	void invoke('report', { error: what instanceof Error ? `${what.message}\n${what.stack}` : String(what) });
window.addEventListener('error', (e) => fail(e.error ?? e.message));
window.addEventListener('unhandledrejection', (e) => fail(e.reason));

(async () => {
	try {
		const config = await (await fetch('/config.json')).json();
		mount(Harness, { target: document.body, props: { config } });
	} catch (e) {
		fail(e);
	}
})();
