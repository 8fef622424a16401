// The console's API against the real demo server: staff paths refuse a client's token, the company
// colour is checked by the server too, parking round trips, the new-call dialog's people leave the caller
// out, and the console never sends the view-as header.
import { describe, expect, it } from 'vitest';
import { authorize, useDemoServer } from '../../../tests/support/demo-server';
import { createAdminApi } from '$lib/api/admin';
import { createApiClient, viewAsState } from '$lib/api/client';
import { codeChallenge, randomToken } from '$lib/auth/pkce';
import { createCallsApi } from '$lib/calls/records';
import { candidates, ownIdOf, preselected } from '$lib/calls/new-call';

const demo = useDemoServer();
const CLIENT_ID = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
const REDIRECT = 'shop.484202766105.app://callback';

async function tokenOf(email: string): Promise<string> {
	const verifier = randomToken(32);
	const q = new URLSearchParams({
		scope: 'openid', client_id: CLIENT_ID, response_type: 'code', redirect_uri: REDIRECT, state: 's', nonce: 'n',
		code_challenge: await codeChallenge(verifier), code_challenge_method: 'S256',
	});
	const cb = new URL(await authorize(`${demo.base}/authentication/oauth/authorize?${q}`, 'allow', email));
	const r = await fetch(`${demo.base}/authentication/oauth/token`, {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ client_id: CLIENT_ID, grant_type: 'authorization_code', code: cb.searchParams.get('code')!, redirect_uri: REDIRECT, code_verifier: verifier }).toString(),
	});
	return (await r.json()).access_token;
}

const clientFor = async (email: string) => {
	const token = await tokenOf(email);
	return createApiClient({ tokens: { getAccessToken: async () => token, forceRefresh: async () => token }, http: (u, i) => fetch(u, i), base: demo.base });
};
const adminFor = async (email: string) => createAdminApi(await clientFor(email));

describe('staff paths', () => {
	it('every staff path of the console answers 403 to a client and not to the staff', async () => {
		const STAFF_PATHS = (await demo.control('GET', '/__demo/staff-paths')).paths;
		expect(STAFF_PATHS.length).toBeGreaterThan(5);
		const client = await tokenOf('demo@tavlo.studio');
		const staff = await tokenOf('staff@tavlo.studio');
		for (const [method, pattern] of STAFF_PATHS as [string, string][]) {
			const p = pattern.replace(/:[a-z]+/gi, '101');
			const ask = (token: string) =>
				fetch(demo.base + p, { method, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: method === 'GET' ? undefined : '{}' });
			expect([method, p, (await ask(client)).status]).toEqual([method, p, 403]);
			expect([method, p, (await ask(staff)).status]).not.toEqual([method, p, 403]);
		}
	});

	it('the console shows a refused answer as an error with its message', async () => {
		const admin = await adminFor('demo@tavlo.studio');
		const err = await admin.companies().catch((e) => e);
		expect([err.name, err.status]).toEqual(['AdminApiError', 403]);
	});
});

describe('companies', () => {
	it('lists every company with members, roles and activations, and takes a valid colour only', async () => {
		const admin = await adminFor('staff@tavlo.studio');
		const list = await admin.companies();
		expect(list.map((c: { id: string }) => c.id)).toEqual(['101', '102', '103', '104']);
		const rossi = list[0];
		expect(rossi.contacts.map((c: { role: string }) => c.role)).toEqual(['owner', 'member']);
		expect(rossi.modules.find((m: { module: string }) => m.module === 'quotes')).toMatchObject({ status: 'trial', endsAt: '2027-01-31' });

		await admin.updateCompany('101', { color: '#112233' });
		const err = await admin.updateCompany('101', { color: 'red' }).catch((e) => e);
		expect([err.status, err.message]).toEqual([400, 'Colore non valido']);
		expect((await admin.companies())[0].color).toBe('#112233');
	});

	it('a new company gets a numeric id', async () => {
		const admin = await adminFor('staff@tavlo.studio');
		const made = await admin.createCompany('  Nuova Srl ');
		expect(made).toMatchObject({ name: 'Nuova Srl', contacts: [], modules: [] });
		expect(made.id).toMatch(/^\d+$/);
	});
});

describe('waiting list', () => {
	it('a parked thread leaves the list and comes back when unparked', async () => {
		const admin = await adminFor('staff@tavlo.studio');
		const before = await admin.waiting();
		expect(before.threads.map((t: { thread: string }) => t.thread)).toContain('th-w1');
		await admin.park('101', 'thread:th-w1');
		expect((await admin.waiting()).threads.map((t: { thread: string }) => t.thread)).not.toContain('th-w1');
		expect(await admin.waitingParked()).toEqual(['thread:th-w1']);
		await admin.park('101', 'thread:th-w1', false);
		expect(await admin.waiting()).toEqual(before);
		const bad = await admin.park('101', 'thread:a:b').catch((e) => e);
		expect(bad.status).toBe(400);
	});

	it('a parked request comes back when the client writes in it again, and not before', async () => {
		const admin = await adminFor('staff@tavlo.studio');
		await admin.park('102', 'thread:th-b1');
		await admin.park('101', 'thread:th-w1');
		expect(await admin.waitingParked()).toEqual(['thread:th-b1', 'thread:th-w1']);
		// the staff's own answer leaves it parked
		const staff = await tokenOf('staff@tavlo.studio');
		const write = (token: string, body: string) =>
			fetch(`${demo.base}/app/messages/102/th-b1`, { method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: JSON.stringify({ body }) });
		expect((await write(staff, 'Ci pensiamo noi.')).status).toBe(200);
		expect(await admin.waitingParked()).toEqual(['thread:th-b1', 'thread:th-w1']);
		expect((await write(await tokenOf('demo@tavlo.studio'), 'Grazie, aspettiamo.')).status).toBe(200);
		expect(await admin.waitingParked()).toEqual(['thread:th-w1']);
	});
});

describe("the new-call dialog's people", () => {
	it("the caller's own customer id leaves him out of the people offered", async () => {
		// as the dialog asks: the company's people and the user's own record, from the console's two clients
		const client = await clientFor('staff@tavlo.studio');
		const [people, me] = await Promise.all([createCallsApi((p, init) => client.apiFetch(p, init)).people('101'), createAdminApi(client).me()]);
		expect(people.map((p) => p.name)).toContain('Marco Staff');
		const list = candidates(people, ownIdOf(me.customerId));
		expect(list.map((p) => p.name).sort()).toEqual(['Giulia Demo', 'Luca Verdi', 'Sara Neri']);
		expect(preselected(list)).toEqual(list.map((p) => String(p.id)));
		// a record without its customer id would offer the caller himself
		expect(candidates(people, ownIdOf(undefined)).map((p) => p.name)).toContain('Marco Staff');
	});
});

it('the console never sends the view-as header, even while a view-as is set', async () => {
	viewAsState.company = { id: 'gid://shopify/Company/101' };
	try {
		const admin = await adminFor('staff@tavlo.studio');
		await admin.companies();
		await admin.waiting();
	} finally {
		viewAsState.company = null;
	}
	const log = await demo.requests();
	const staff = log.filter((r) => r.path.startsWith('/app/admin/'));
	expect(staff.length).toBe(2);
	expect(staff.every((r) => !('x-tavlo-as-client' in r.headers))).toBe(true);
});
