// A view that stays on screen keeps its data fresh: when the window gets focus or the page comes back
// into view (at most once in five seconds, never while hidden), and on a five-minute timer.

const FOCUS_GAP_MS = 5000;
const TIMER_MS = 300_000;

/** Starts both refreshes; answers the function that stops them (what an $effect gives back). */
export function refreshWhileShown(onFocus: () => void, onTimer: () => void): () => void {
	let last = 0;
	const focused = () => {
		if (document.hidden || Date.now() - last < FOCUS_GAP_MS) return;
		last = Date.now();
		onFocus();
	};
	// The server came back after a spell offline: load again at once, whatever the gap.
	const online = () => {
		last = Date.now();
		onFocus();
	};
	const timer = setInterval(onTimer, TIMER_MS);
	window.addEventListener('focus', focused);
	window.addEventListener('tavlo:online', online);
	document.addEventListener('visibilitychange', focused);
	return () => {
		clearInterval(timer);
		window.removeEventListener('tavlo:online', online);
		window.removeEventListener('focus', focused);
		document.removeEventListener('visibilitychange', focused);
	};
}
