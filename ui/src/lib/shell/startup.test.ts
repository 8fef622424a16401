import { describe, expect, it } from 'vitest';
import type { LastFailure } from '$lib/auth';
import type { Update } from './launch';
import { askAtStart, firstScreen, type StartPorts } from './startup';

// A promise that the test settles by hand, to fix the order in which the answers come.
function later<T>() {
	let resolve!: (v: T) => void, reject!: (e: unknown) => void;
	const promise = new Promise<T>((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}

const anUpdate: Update = { version: '2.0.0', downloadAndInstall: async () => {} };

function ports(over: Partial<StartPorts> = {}) {
	const asked: string[] = [];
	const p: StartPorts = {
		checkForUpdate: async () => (asked.push('update'), null),
		account: async () => (asked.push('account'), null),
		isAdmin: async () => (asked.push('admin'), false),
		hasSession: async () => (asked.push('store'), false),
		lastFailure: () => null,
		...over,
	};
	return { p, asked };
}

const decide = (p: StartPorts) => firstScreen(askAtStart(p));

describe('the start decision', () => {
	it('asks the update, the store and the account at once, before any of them answers', async () => {
		const update = later<Update | null>();
		const asked: string[] = [];
		const decision = decide({
			checkForUpdate: () => (asked.push('update'), update.promise),
			account: () => (asked.push('account'), new Promise(() => {})),
			isAdmin: async () => false,
			hasSession: () => (asked.push('store'), new Promise(() => {})),
			lastFailure: () => null,
		});
		await Promise.resolve();
		expect(asked.sort()).toEqual(['account', 'store', 'update']);
		update.resolve(anUpdate);
		// An update found wins even while the account is still unanswered.
		expect(await decision).toEqual({ kind: 'update', update: anUpdate });
	});

	it('follows the account without waiting for the update check, which goes on and is kept', async () => {
		const update = later<Update | null>();
		const q = askAtStart(ports({ checkForUpdate: () => update.promise }).p);
		// A new user's sign-in screen while the release server has not answered.
		expect(await firstScreen(q)).toEqual({ kind: 'go', to: '/login' });
		update.resolve(anUpdate);
		expect(await q.update).toBe(anUpdate);
	});

	it('offers an update that is known as soon as the route', async () => {
		expect(await decide(ports({ checkForUpdate: async () => anUpdate }).p)).toEqual({ kind: 'update', update: anUpdate });
	});

	it('counts a failed or a throwing check as no update', async () => {
		const failed = askAtStart(ports({ checkForUpdate: async () => Promise.reject(new Error('offline')) }).p);
		expect(await failed.update).toBeNull();
		const thrown = askAtStart(ports({ checkForUpdate: () => { throw new Error('no set'); } }).p);
		expect(await thrown.update).toBeNull();
		expect(await firstScreen(thrown)).toEqual({ kind: 'go', to: '/login' });
	});

	const expired: LastFailure = { kind: 'session_expired' };
	const offline: LastFailure = { kind: 'network_unavailable' };
	it.each([
		['a new user goes to sign in', {}, { kind: 'go', to: '/login' }],
		['an account goes to its screens', { account: async () => ({ id: 1 }) }, { kind: 'go', to: '/app' }],
		['staff go to the console', { account: async () => ({ id: 1 }), isAdmin: async () => true }, { kind: 'go', to: '/admin' }],
		['staff lookup failing is not staff', { account: async () => ({ id: 1 }), isAdmin: async () => Promise.reject(new Error('x')) }, { kind: 'go', to: '/app' }],
		['a stored session that cannot be reached is offline', { account: async () => Promise.reject(new Error('down')), hasSession: async () => true, lastFailure: () => offline }, { kind: 'offline', failure: offline }],
		['an unreadable store counts as a stored session', { hasSession: async () => Promise.reject(new Error('locked')) }, { kind: 'offline', failure: null }],
		['an expired session goes to sign in', { hasSession: async () => true, lastFailure: () => expired }, { kind: 'go', to: '/login' }],
		['a failed update check is no update', { checkForUpdate: async () => Promise.reject(new Error('offline')) }, { kind: 'go', to: '/login' }],
	] as [string, Partial<StartPorts>, unknown][])('%s', async (_name, over, want) => {
		expect(await decide(ports(over).p)).toEqual(want);
	});
});
