// The one window labelled "call": its address, how it opens (incoming: small, on top, fixed size) and
// how the page reads its query back.
import { emitTo, invoke, isDesktop, loadSet } from '$lib/shell';
import type { WebviewWindowOptions } from '$lib/shell/sets/webview';
import { CALL_ID, RECOVER_PATH } from './records';

export { RECOVER_PATH };

export const CALL_LABEL = 'call';

export interface CallOpenRequest {
	id: string;
	incoming?: boolean;
	from?: string;
	company?: string;
	mode?: 'audio' | 'video';
}

export type CallQuery =
	| { form: 'recover'; path: string }
	| { form: 'incoming' | 'call'; id: string; from: string; company: string; mode: 'audio' | 'video' }
	| null;

export function callAddress(r: CallOpenRequest): string {
	const q = new URLSearchParams({ id: r.id });
	if (r.incoming) q.set('incoming', '1');
	if (r.from) q.set('from', r.from);
	if (r.company) q.set('company', r.company);
	q.set('mode', r.mode ?? 'audio');
	return `/call?${q}`;
}

export function parseCallQuery(search: string): CallQuery {
	const q = new URLSearchParams(search);
	const recover = q.get('recover');
	if (recover !== null && RECOVER_PATH.test(recover)) return { form: 'recover', path: recover };
	const id = q.get('id');
	if (id === null || !CALL_ID.test(id)) return null;
	return {
		form: q.get('incoming') === '1' ? 'incoming' : 'call',
		id,
		from: q.get('from') ?? '',
		company: q.get('company') ?? '',
		mode: q.get('mode') === 'video' ? 'video' : 'audio',
	};
}

interface Profile {
	store?: unknown;
	name?: string;
}

async function profile(): Promise<Profile | null> {
	try {
		return (await invoke<Profile | null>('app_profile')) ?? null;
	} catch {
		return null;
	}
}

async function callWindowExists(): Promise<boolean> {
	const win = await loadSet<typeof import('$lib/shell/sets/window')>('window');
	const all = (await win?.getAllWindows()) ?? [];
	return all.some((w) => w.label === CALL_LABEL);
}

export async function findCallWindow(): Promise<boolean | null> {
	if (!isDesktop()) return null;
	try {
		return await callWindowExists();
	} catch {
		return null;
	}
}

/** The window options of each form: the incoming prompt stays small, on top and fixed. */
export function callWindowOptions(address: string, incoming: boolean, p: Profile | null): WebviewWindowOptions {
	return {
		url: address,
		title: p ? `Tavlo (${p.name ?? ''})` : 'Tavlo',
		...(p ? { dataStoreIdentifier: p.store } : {}),
		width: incoming ? 380 : 980,
		height: incoming ? 240 : 660,
		minWidth: 360,
		minHeight: 220,
		center: true,
		alwaysOnTop: incoming,
		focus: true,
		resizable: !incoming,
		backgroundThrottling: 'disabled',
		dragDropEnabled: false,
	};
}

export async function openCallWindow(r: CallOpenRequest): Promise<void> {
	const address = callAddress(r);
	if (!isDesktop()) {
		window.open(address, CALL_LABEL, 'width=960,height=640');
		return;
	}
	if (await callWindowExists()) {
		await emitTo(CALL_LABEL, 'call-open', r);
		const { Window } = await import('$lib/shell/sets/window');
		await new Window(CALL_LABEL).setFocus();
		return;
	}
	const { createWebviewWindow } = await import('$lib/shell/sets/webview');
	await createWebviewWindow(CALL_LABEL, callWindowOptions(address, !!r.incoming, await profile()));
}

export async function openRecoverWindow(path: string): Promise<void> {
	if (!isDesktop() || (await callWindowExists())) return;
	const p = await profile();
	const { createWebviewWindow } = await import('$lib/shell/sets/webview');
	await createWebviewWindow(CALL_LABEL, {
		url: `/call?${new URLSearchParams({ recover: path })}`,
		title: p ? `Tavlo (${p.name ?? ''})` : 'Tavlo',
		...(p ? { dataStoreIdentifier: p.store } : {}),
		width: 560,
		height: 560,
		center: true,
		focus: true,
	});
}
