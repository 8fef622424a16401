// The start page's first decision: an update to offer, or where the account leads. The update check,
// the session store and the account lookup all start at once; the update still decides first, so no
// screen is shown that an update would replace.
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

/** The update check and the account route side by side; an update found wins. */
export async function startDecision(p: StartPorts): Promise<StartDecision> {
	const route = accountRoute(p);
	// An unanswered route is not an unhandled rejection while the update is shown.
	route.catch(() => {});
	let update: Update | null = null;
	try {
		update = await p.checkForUpdate();
	} catch (e) {
		console.error('Update check failed', e);
		update = null;
	}
	if (update) return { kind: 'update', update };
	return route;
}
