// The start page's first screen: an update to offer, or where the account leads. The update check, the
// session store and the account lookup all start at once, and whichever screen is known first is shown: a
// new user's sign-in screen does not wait for the release server. An update found later replaces the
// screen the start led to, while the user is still on it.
import type { LastFailure } from '$lib/auth';
import type { Update } from './launch';

export type AccountRoute = { kind: 'go'; to: '/admin' | '/app' | '/login' } | { kind: 'offline'; failure: LastFailure | null };
export type StartDecision = { kind: 'update'; update: Update } | AccountRoute;

export interface StartPorts {
	checkForUpdate(): Promise<Update | null>;
	account(): Promise<unknown | null>;
	isAdmin(): Promise<boolean>;
	hasSession(): Promise<boolean>;
	lastFailure(): LastFailure | null;
}

/** Where the account leads: its own screen, the offline screen of a stored session, or the sign-in screen. */
export async function accountRoute(p: StartPorts): Promise<AccountRoute> {
	// The store is read while the account is looked up: the answer is needed when there is no account.
	const stored = p.hasSession().catch((e) => {
		console.error('Session store could not be read', e);
		return true;
	});
	let account: unknown | null = null;
	try {
		account = await p.account();
	} catch {
		account = null;
	}
	if (account) {
		let admin = false;
		try {
			admin = await p.isAdmin();
		} catch {
			admin = false;
		}
		return { kind: 'go', to: admin ? '/admin' : '/app' };
	}
	const failure = p.lastFailure();
	if ((await stored) && failure?.kind !== 'session_expired') return { kind: 'offline', failure };
	return { kind: 'go', to: '/login' };
}

/** The start's questions, asked at once: where the account leads, and whether an update waits. */
export interface StartQuestions {
	route: Promise<AccountRoute>;
	/** The update, or null (a failed check counts as none). */
	update: Promise<Update | null>;
}

export function askAtStart(p: StartPorts): StartQuestions {
	const route = accountRoute(p);
	// An unanswered route is not an unhandled rejection while the update is shown.
	route.catch(() => {});
	let update: Promise<Update | null>;
	try {
		update = Promise.resolve(p.checkForUpdate());
	} catch (e) {
		update = Promise.reject(e);
	}
	update = update.catch((e) => {
		console.error('Update check failed', e);
		return null;
	});
	return { route, update };
}

/**
 * The first screen: an update found before the route is known, else the route (without waiting for the
 * update check). When both are known at once, the update.
 */
export function firstScreen(q: StartQuestions): Promise<StartDecision> {
	return new Promise<StartDecision>((resolve, reject) => {
		void q.update.then((update) => {
			if (update) resolve({ kind: 'update', update });
		});
		q.route.then(resolve, reject);
	});
}

// The root layout's services that the first screen does not draw with (deep links, presence and the bar of
// running calls) start once that screen is on the display, so that their code, their commands and their
// answers do not stand between the window's first paint and its first screen. The start page says when
// its own screen is shown (an update, the offline screen) or the layout when a page it led to has opened;
// the services follow after the next frame.
let shown: (() => void) | null = null;
export const firstScreenDrawn: Promise<void> = new Promise((resolve) => (shown = resolve));

export function firstScreenShown() {
	const done = shown;
	if (!done) return;
	shown = null;
	if (typeof requestAnimationFrame !== 'function') return done();
	requestAnimationFrame(() => setTimeout(done, 0));
}
