// Start-of-page services of the root layout: deep links and the hourly update check.
import { toast } from 'svelte-sonner';
import { localeStore } from '$lib/i18n/store.svelte';
import { signInController, redirectUri } from '$lib/auth/session';
import { isDesktop, listen, loadSet } from './index';
import { errorMessage } from '$lib/utils/error';

interface DeepLinkSet {
	getCurrent(): Promise<string[] | null>;
	onOpenUrl(handler: (urls: string[]) => void): Promise<unknown>;
}

export interface Update {
	version: string;
	body?: string | null;
	downloadAndInstall(onEvent?: (event: { event: string; data?: { contentLength?: number; chunkLength?: number } }) => void): Promise<void>;
}
interface UpdaterSet {
	check(): Promise<Update | null>;
}
interface ProcessSet {
	relaunch(): Promise<void>;
}

export const CALL_ID = /^[0-9a-f-]{36}$/;

function sameTarget(a: URL, b: URL): boolean {
	const p = (u: URL) => u.pathname.replace(/^\/\/[^/]*/, '') || '/';
	return a.protocol === b.protocol && p(a) === p(b);
}

export type LinkTarget = { kind: 'sign-in' } | { kind: 'call'; id: string } | null;

/** What a launch or deep-link address asks for: the sign-in callback, a call, or nothing. */
export function linkTarget(raw: string, redirect: string): LinkTarget {
	let url: URL;
	try {
		url = new URL(raw);
	} catch {
		return null;
	}
	if (sameTarget(url, new URL(redirect))) return { kind: 'sign-in' };
	const id = url.searchParams.get('call');
	return id !== null && CALL_ID.test(id) ? { kind: 'call', id } : null;
}

// Call windows are opened by the calls feature, loaded only when a link names a call.
const callLinks = import.meta.glob('../calls/deep-link.ts');

export async function handleUrls(urls: readonly string[]) {
	for (const raw of urls) {
		const target = linkTarget(raw, redirectUri());
		if (!target) continue;
		if (target.kind === 'sign-in') {
			await signInController.handleCallback(raw);
			continue;
		}
		const id = target.id;
		try {
			const load = callLinks['../calls/deep-link.ts'];
			if (!load) throw new Error('calls are not available');
			const mod = (await load()) as { openCallFromLink: (id: string) => Promise<void> };
			await mod.openCallFromLink(id);
		} catch (e) {
			console.error('Deep link: could not open the call', e);
		}
	}
}

let deepLinksStarted = false;

export async function startDeepLinks() {
	if (deepLinksStarted) return;
	deepLinksStarted = true;
	const deepLink = isDesktop() ? await loadSet<DeepLinkSet>('deep-link') : null;
	try {
		if (!deepLink) throw new Error('the deep-link command set is not available');
		const urls = await deepLink.getCurrent();
		if (urls?.length) await handleUrls(urls);
	} catch (e) {
		if (isDesktop()) console.error('Deep link: could not read the launch URL', e);
	}
	try {
		if (!deepLink) throw new Error('the deep-link command set is not available');
		await deepLink.onOpenUrl((urls) => void handleUrls(urls));
	} catch (e) {
		if (isDesktop()) console.error('Deep link: could not subscribe to open-url events', e);
	}
	try {
		await listen<string>('auth-window-callback', (e) => void handleUrls([String(e.payload)]));
		await listen('auth-window-closed', () => signInController.windowClosed());
	} catch (e) {
		console.error('Deep link: could not listen for the sign-in window', e);
	}
	// Outside the shell the sign-in page opens in a popup that comes back to /login of this origin
	// and hands its address over.
	if (!isDesktop() && typeof window !== 'undefined') {
		window.addEventListener('message', (event) => {
			if (event.origin !== location.origin || event.source === window) return;
			const data = event.data as { type?: string; url?: string } | null;
			if (data?.type === 'tavlo-sign-in-callback' && typeof data.url === 'string') void handleUrls([data.url]);
		});
	}
}

export async function checkForUpdate(): Promise<Update | null> {
	if (!isDesktop()) return null;
	const updater = await loadSet<UpdaterSet>('updater');
	if (!updater) return null;
	return updater.check();
}

export async function relaunch() {
	const p = await loadSet<ProcessSet>('process');
	if (!p) throw new Error('the process command set is not available');
	await p.relaunch();
}

export interface UpdateAnnouncer {
	/** One hourly check: announces a new version once; a failed install lets it be announced again. */
	tick(): Promise<void>;
}

export function createUpdateAnnouncer(o: {
	check: () => Promise<Update | null>;
	announce: (update: Update, install: () => Promise<void>) => void;
	installFailed: (update: Update, error: unknown) => void;
	relaunch: () => Promise<void>;
}): UpdateAnnouncer {
	let announced: string | null = null;
	return {
		async tick() {
			let update: Update | null;
			try {
				update = await o.check();
			} catch (e) {
				console.error('Hourly update check failed', e);
				return;
			}
			if (!update || update.version === announced) return;
			announced = update.version;
			const u = update;
			o.announce(u, async () => {
				try {
					await u.downloadAndInstall();
					await o.relaunch();
				} catch (e) {
					announced = null;
					o.installFailed(u, e);
				}
			});
		},
	};
}

let hourlyStarted = false;

export function startHourlyUpdateCheck(intervalMs = 3_600_000) {
	if (hourlyStarted || !isDesktop()) return;
	hourlyStarted = true;
	let loadingToast: string | number | undefined;
	const announcer = createUpdateAnnouncer({
		check: checkForUpdate,
		relaunch,
		announce: (u, install) => {
			const t = localeStore.t.startup;
			toast(t.updateReady(u.version), {
				duration: Number.POSITIVE_INFINITY,
				action: {
					label: t.updateInstall,
					onClick: () => {
						loadingToast = toast.loading(localeStore.t.startup.updating(u.version));
						void install();
					},
				},
			});
		},
		installFailed: (_u, e) => {
			toast.error(localeStore.t.startup.updateFailed(errorMessage(e)), { id: loadingToast });
		},
	});
	setInterval(() => void announcer.tick(), intervalMs);
}

/** Right-click opens no menu unless it is on an editable field or some text is selected. */
export function contextMenuRule(event: MouseEvent) {
	if (!isDesktop()) return;
	const target = event.target as Element | null;
	const editable = target?.closest?.('input, textarea, [contenteditable=""], [contenteditable="true"]');
	const selected = (window.getSelection()?.toString() ?? '') !== '';
	if (!editable && !selected) event.preventDefault();
}
