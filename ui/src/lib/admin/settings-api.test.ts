// A company's settings against the real demo server: contacts added (with and without the welcome
// e-mail, a failed one), their weekly e-mail and role addressed by the customer id, their removal by the
// contact's id; the logo's bytes served back and removed; the image settings saved and read back by the
// blocks client; the name and the colour each sent alone.
import { beforeEach, describe, expect, it } from 'vitest';
import { authorize, useDemoServer } from '../../../tests/support/demo-server';
import { createAdminApi } from '$lib/api/admin';
import { createApiClient } from '$lib/api/client';
import { codeChallenge, randomToken } from '$lib/auth/pkce';
import { blocksApi, imageSettingsFor, forgetImageSettings } from '$lib/blocks/api';
import { setTransport } from '$lib/workspace/http';
import type { ConsoleCompany, ConsoleContact } from './model';

const demo = useDemoServer();
const CLIENT_ID = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
const REDIRECT = 'shop.484202766105.app://callback';

async function tokenOf(email: string): Promise<string> {
	const verifier = randomToken(32);
	const q = new URLSearchParams({
		scope: 'openid', client_id: CLIENT_ID, response_type: 'code', redirect_uri: REDIRECT, state: 's', nonce: 'n',
		code_challenge: await codeChallenge(verifier), code_challenge_method: 'S256'
	});
	const cb = new URL(await authorize(`${demo.base}/authentication/oauth/authorize?${q}`, 'allow', email));
	const r = await fetch(`${demo.base}/authentication/oauth/token`, {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ client_id: CLIENT_ID, grant_type: 'authorization_code', code: cb.searchParams.get('code')!, redirect_uri: REDIRECT, code_verifier: verifier }).toString()
	});
	return (await r.json()).access_token;
}

async function staff() {
	const token = await tokenOf('staff@tavlo.studio');
	const client = createApiClient({ tokens: { getAccessToken: async () => token, forceRefresh: async () => token }, http: (u, i) => fetch(u, i), base: demo.base });
	// the blocks client goes the way the console's embedded views go: the same signed-in fetch
	setTransport((p, init) => client.apiFetch(p, init));
	return createAdminApi(client);
}
const companyOf = async (admin: ReturnType<typeof createAdminApi>, id: string): Promise<ConsoleCompany> =>
	(await admin.companies()).find((c: ConsoleCompany) => c.id === id);
const contact = (c: ConsoleCompany, email: string): ConsoleContact | undefined => c.contacts.find((p) => p.email === email);
// The demo server's log of one request, with the JSON body it received.
type Logged = { method: string; path: string; query: string; headers: Record<string, string>; body?: unknown; bodyBytes?: number };
const sent = async (method: string, path: string) =>
	((await demo.requests(path)) as unknown as Logged[]).filter((r) => r.method === method).map((r) => r.body);

describe('contacts', () => {
	it('a new address becomes a contact who can sign in; the welcome e-mail is sent, or reported as failed', async () => {
		const admin = await staff();
		expect(await admin.addContact('103', '  Marta@FerramentaGalli.example ', true)).toBe('sent');
		expect(await admin.addContact('103', 'ufficio@ferramentagalli.invalid', true)).toBe('failed');
		expect(await admin.addContact('103', 'magazzino@ferramentagalli.example', false)).toBeNull();
		const galli = await companyOf(admin, '103');
		expect(galli.contacts.map((p) => [p.email, p.role, p.weekly])).toEqual([
			['marta@ferramentagalli.example', 'owner', false],
			['ufficio@ferramentagalli.invalid', 'owner', false],
			['magazzino@ferramentagalli.example', 'owner', false]
		]);
		expect(galli.contacts.every((p) => /^gid:\/\/shopify\/Customer\/\d+$/.test(p.customerId))).toBe(true);
		expect((await demo.control('GET', '/__demo/welcomes')).sent.map((w: { email: string }) => w.email)).toEqual(['marta@ferramentagalli.example']);
		// the new customer signs in and sees the company
		const theirs = await tokenOf('marta@ferramentagalli.example');
		const seen = await (await fetch(`${demo.base}/app/modules`, { headers: { authorization: `Bearer ${theirs}` } })).json();
		expect(seen.companies.map((c: { id: string }) => c.id)).toEqual(['gid://shopify/Company/103']);
		const again = await admin.addContact('103', 'marta@ferramentagalli.example', false).catch((e) => e);
		expect([again.status, again.message]).toEqual([409, "Questo contatto c'è già"]);
		const bad = await admin.addContact('103', 'non-una-email', false).catch((e) => e);
		expect(bad.status).toBe(400);
	});

	it("the role and the weekly e-mail are addressed by the customer id, the removal by the contact's id", async () => {
		const admin = await staff();
		const luca = contact(await companyOf(admin, '101'), 'luca@officinarossi.example')!;
		expect([luca.id, luca.customerId]).toEqual(['ct-2', 'gid://shopify/Customer/9101']);
		await admin.setContactRole('101', luca.customerId, 'member', ['pr-1', 'mn-1']);
		await admin.setContactWeekly('101', luca.customerId, true);
		const at = `/app/admin/companies/101/contacts/${encodeURIComponent(luca.customerId)}`;
		expect([await sent('PUT', `${at}/role`), await sent('PUT', `${at}/weekly`)]).toEqual([[{ role: 'member', modules: ['pr-1', 'mn-1'] }], [{ on: true }]]);
		let now = contact(await companyOf(admin, '101'), 'luca@officinarossi.example')!;
		expect([now.role, now.modules, now.weekly]).toEqual(['member', ['pr-1', 'mn-1'], true]);
		// the contact's own id is not a customer id: the server finds no contact by it
		const byId = await admin.setContactRole('101', luca.id, 'owner').catch((e) => e);
		expect(byId.status).toBe(404);
		await admin.setContactRole('101', luca.customerId, 'owner', []);
		now = contact(await companyOf(admin, '101'), 'luca@officinarossi.example')!;
		expect([now.role, now.modules]).toEqual(['owner', []]);
		await admin.removeContact('101', luca.id);
		expect(contact(await companyOf(admin, '101'), 'luca@officinarossi.example')).toBeUndefined();
	});
});

describe('logo', () => {
	it("an uploaded logo's bytes are served back at the company's logo address, and removed again", async () => {
		const admin = await staff();
		const svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><circle cx="4" cy="4" r="4" fill="#0f766e"/></svg>';
		await admin.uploadLogo('102', new File([svg], 'logo bianchi.svg', { type: 'image/svg+xml' }), 'Studio Bianchi');
		const put = (await demo.requests('/app/admin/companies/102/logo')).at(-1) as unknown as Logged;
		expect(put.method).toBe('PUT');
		expect(new URLSearchParams(put.query).get('filename')).toBe('logo bianchi.svg');
		expect(new URLSearchParams(put.query).get('alt')).toBe('Studio Bianchi');
		expect(put.headers['content-type']).toBe('image/svg+xml');
		// bytes that are not JSON are logged by their size
		expect([put.body, put.bodyBytes]).toEqual([undefined, svg.length]);
		const { logo } = await companyOf(admin, '102');
		expect(logo).toMatchObject({ id: expect.stringMatching(/^lg-/), url: expect.stringContaining('/__demo/company-logo/102') });
		const served = await fetch(logo!.url);
		expect([served.headers.get('content-type'), await served.text()]).toEqual(['image/svg+xml', svg]);
		const refused = await admin.uploadLogo('102', new File(['x'], 'logo.gif', { type: 'image/gif' }), 'Studio Bianchi').catch((e) => e);
		expect(refused.status).toBe(415);
		await admin.removeLogo('102');
		expect((await companyOf(admin, '102')).logo).toBeNull();
	});
});

describe('name, colour and image settings', () => {
	beforeEach(() => forgetImageSettings('102'));

	it('the name and the colour go each in a request of its own, logged with its body', async () => {
		const admin = await staff();
		await admin.updateCompany('102', { name: 'Studio Bianchi & Co' });
		await admin.updateCompany('102', { color: '#ffee00', colorSecondary: null });
		const c = await companyOf(admin, '102');
		expect([c.name, c.color, c.colorSecondary]).toEqual(['Studio Bianchi & Co', '#ffee00', null]);
		expect(await sent('PATCH', '/app/admin/companies/102')).toEqual([{ name: 'Studio Bianchi & Co' }, { color: '#ffee00', colorSecondary: null }]);
		// a large body is logged by its size alone
		const webhook = `https://chat.example/${'x'.repeat(20_000)}`;
		await admin.updateCompany('102', { webhook });
		const last = (await demo.requests('/app/admin/companies/102')).at(-1) as unknown as Logged;
		expect([last.body, last.bodyBytes]).toEqual([undefined, JSON.stringify({ webhook }).length]);
	});

	it('saved image settings are what the blocks client reads next; out-of-range values are refused', async () => {
		await staff();
		expect(await imageSettingsFor('102')).toEqual({ enabled: true, maxSide: 1600, quality: 75 });
		expect(await blocksApi.setImageSettings('102', { enabled: false, maxSide: 3000, quality: 60 })).toEqual({ enabled: false, maxSide: 3000, quality: 60 });
		expect(await sent('PUT', '/app/companies/102/image-settings')).toEqual([{ enabled: false, maxSide: 3000, quality: 60 }]);
		// the cache still holds the old answer until the console forgets it, as it does after a save
		expect(await imageSettingsFor('102')).toEqual({ enabled: true, maxSide: 1600, quality: 75 });
		forgetImageSettings('102');
		expect(await imageSettingsFor('102')).toEqual({ enabled: false, maxSide: 3000, quality: 60 });
		for (const bad of [{ enabled: true, maxSide: 8001, quality: 80 }, { enabled: true, maxSide: 2000, quality: 39 }, { enabled: 'yes', maxSide: 2000, quality: 80 }]) {
			const e = await blocksApi.setImageSettings('102', bad as never).catch((x) => x);
			expect(e.status).toBe(400);
		}
		expect(await blocksApi.imageSettings('102')).toEqual({ enabled: false, maxSide: 3000, quality: 60 });
	});
});
