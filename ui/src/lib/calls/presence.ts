// Presence and the live-calls watch of the main window, wired to the API, the shell and the call window.
import { desktopNotifications } from '$lib/notifications/desktop';
import { localeStore } from '$lib/i18n/store.svelte';
import { emitTo, isDesktop } from '$lib/shell';
import { CALLS_CHANGED, callsApi } from './api';
import { ActiveCalls, CallsPresence, type SocketLike } from './presence-loop';
import { listPendingRecordings } from './recordings';
import { callsState } from './state.svelte';
import { CALL_LABEL, findCallWindow, openCallWindow, openRecoverWindow } from './window';

export const activeCalls = new ActiveCalls({
	state: callsState,
	list: () => callsApi.list(),
	callWindowExists: findCallWindow,
	pendingRecordings: listPendingRecordings,
	openRecover: openRecoverWindow,
	listen: (name, fn) => {
		window.addEventListener(name, fn);
		return () => window.removeEventListener(name, fn);
	},
});

export const callsPresence = new CallsPresence({
	config: () => callsApi.config(),
	phoneTicket: () => callsApi.phoneTicket(),
	openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
	state: callsState,
	refresh: () => void activeCalls.refresh(),
	changed: () => window.dispatchEvent(new Event(CALLS_CHANGED)),
	ring: (m) => {
		void openCallWindow({ id: m.callId, incoming: true, from: m.from?.name ?? '', company: m.companyName ?? '', mode: m.mode }).catch((e) =>
			console.error('The incoming call could not open', e),
		);
		void desktopNotifications.send(localeStore.t.calls.incomingNotify(m.from?.name ?? ''), m.companyName ?? '');
	},
	ringStop: (m) => {
		if (isDesktop()) emitTo(CALL_LABEL, 'call-ring-stop', m).catch(() => {});
	},
	onOnline: (fn) => {
		window.addEventListener('online', fn);
		return () => window.removeEventListener('online', fn);
	},
});

/** Presence waiting after a failed request tries again now: the layout calls it after each navigation. */
export const nudgePresence = () => callsPresence.retryNow();

/** Starts presence and the watch; the function it returns stops both. */
export function startPresence(): () => void {
	const stopPresence = callsPresence.start();
	const stopWatch = activeCalls.watch();
	return () => {
		stopPresence();
		stopWatch();
	};
}
