// Counts its loads and holds back the first close request of each load; tells the test of both.
import { invoke } from '../../../ui/src/lib/shell/index';
import { getCurrentWindow } from '../../../ui/src/lib/shell/sets/window';

(async () => {
	const loads = Number(sessionStorage.getItem('loads') ?? '0') + 1;
	sessionStorage.setItem('loads', String(loads));
	let asked = 0;
	await getCurrentWindow().onCloseRequested(async (e) => {
		asked += 1;
		await invoke('close_asked', { asked });
		if (asked === 1) e.preventDefault();
	});
	await invoke('ready', { loads });
})();
