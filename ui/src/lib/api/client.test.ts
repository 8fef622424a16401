import { beforeEach, describe, expect, it } from 'vitest';
import { useDemoServer } from '../../../tests/support/demo-server';
import { createAdminApi } from './admin';
import { createApiClient, path, viewAsState, type TokenSource } from './client';
import { AdminApiError, TavloApiError } from './errors';
import { KNOWN_MODULES } from './modules';

const demo = useDemoServer();
beforeEach(() => {
	viewAsState.company = null;
});

/** Signs the demo account in at the demo shop and keeps its tokens, refreshing on request. */
async function realTokens(email = 'demo@tavlo.studio') {
	const { authorize } = await import('../../../tests/support/demo-server');
	const { codeChallenge, randomToken } = await import('$lib/auth/pkce');
	const verifier = randomToken(32);
	const q = new URLSearchParams({
		scope: 'openid', client_id: '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21', response_type: 'code',
		redirect_uri: 'shop.484202766105.app://callback', state: 's', nonce: 'n',
		code_challenge: await codeChallenge(verifier), code_challenge_method: 'S256',
	});
	const cb = new URL(await authorize(`${demo.base}/authentication/oauth/authorize?${q}`, 'allow', email));
	const grant = async (form: Record<string, string>) =>
		(await fetch(`${demo.base}/authentication/oauth/token`, {
			method: 'POST',
			headers: { 'content-type': 'application/x-www-form-urlencoded' },
			body: new URLSearchParams({ client_id: '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21', ...form }).toString(),
		})).json();
	let t = await grant({ grant_type: 'authorization_code', code: cb.searchParams.get('code')!, redirect_uri: 'shop.484202766105.app://callback', code_verifier: verifier });
	let forced = 0;
	const source: TokenSource & { forced: () => number; none: boolean } = {
		none: false,
		forced: () => forced,
		getAccessToken: async () => (source.none ? null : t.access_token),
		forceRefresh: async () => {
			forced++;
			t = await grant({ grant_type: 'refresh_token', refresh_token: t.refresh_token });
			return t.access_token ?? null;
		},
	};
	return source;
}

describe('apiFetch and adminFetch against the demo API server', () => {
	it('send the bearer token and the built-in modules list over what the caller set', async () => {
		const tokens = await realTokens();
		const api = createApiClient({ tokens, http: (u, i) => fetch(u, i), base: demo.base });
		await api.apiFetch('/me', { headers: { Authorization: 'Basic abc', 'x-tavlo-modules': 'nope', 'X-Extra': '1' } });
		const [req] = await demo.requests('/app/me');
		expect(req.headers.authorization).toBe(`Bearer ${await tokens.getAccessToken()}`);
		expect(req.headers['x-tavlo-modules']).toBe(KNOWN_MODULES.join(','));
		expect(req.headers['x-extra']).toBe('1');
		expect(req.headers).not.toHaveProperty('x-tavlo-as-client');
	});

	it('add the view-as header to apiFetch only', async () => {
		const tokens = await realTokens('staff@tavlo.studio');
		const api = createApiClient({ tokens, http: (u, i) => fetch(u, i), base: demo.base });
		viewAsState.company = { id: 'gid://shopify/Company/42' };
		await api.apiFetch('/me');
		await api.adminFetch('/me');
		const [client, admin] = await demo.requests('/app/me');
		expect(client.headers['x-tavlo-as-client']).toBe('42');
		expect(admin.headers).not.toHaveProperty('x-tavlo-as-client');
	});

	it('refresh once and resend on a 401; a second 401 is a normal failure', async () => {
		const tokens = await realTokens();
		const api = createApiClient({ tokens, http: (u, i) => fetch(u, i), base: demo.base });
		await demo.fault({ path: '/app/me', status: 401 });
		const me = await (await api.apiFetch('/me')).json();
		expect(me.email).toBe('demo@tavlo.studio');
		expect(tokens.forced()).toBe(1);
		await demo.fault({ path: '/app/me', status: 401, times: 2, body: { error: { message: 'Sign in again' } } });
		const err = await api.adminFetch('/me').catch((e) => e);
		expect(err).toBeInstanceOf(AdminApiError);
		expect([err.name, err.status, err.message]).toEqual(['AdminApiError', 401, 'Sign in again']);
		expect(tokens.forced()).toBe(2);
	});

	it('fail with TavloApiError 401 without sending anything when there is no token', async () => {
		const tokens = await realTokens();
		tokens.none = true;
		const api = createApiClient({ tokens, http: (u, i) => fetch(u, i), base: demo.base });
		const err = await api.apiFetch('/me').catch((e) => e);
		expect(err).toBeInstanceOf(TavloApiError);
		expect([err.name, err.status, err.message]).toEqual(['TavloApiError', 401, 'tavlo-api answered 401']);
		expect(await demo.requests('/app/me')).toHaveLength(0);
	});

	it.each([
		[{ status: 500, body: 'upstream down', headers: { 'content-type': 'text/plain' } }, 500, 'tavlo-api 500'],
		[{ status: 409, body: { error: { message: 'Already taken' } } }, 409, 'Already taken'],
		[{ status: 422, body: { error: {} } }, 422, 'tavlo-api 422'],
	])('turn a failed answer %j into its status and message', async (fault, status, message) => {
		const api = createApiClient({ tokens: await realTokens(), http: (u, i) => fetch(u, i), base: demo.base });
		await demo.fault({ path: '/app/me', ...fault });
		const err = await api.apiFetch('/me').catch((e) => e);
		expect([err.status, err.message]).toEqual([status, message]);
	});

	it('keep every path segment taken from data inside its segment', async () => {
		expect(path`/admin/companies/${'gid://shopify/Company/7'}/contacts/${'a b?c#d'}`).toBe(
			'/admin/companies/gid%3A%2F%2Fshopify%2FCompany%2F7/contacts/a%20b%3Fc%23d',
		);
		expect(() => path`/admin/calendar/${'..'}`).toThrow();
		const api = createApiClient({ tokens: await realTokens('staff@tavlo.studio'), http: (u, i) => fetch(u, i), base: demo.base });
		const admin = createAdminApi(api);
		await admin.removeContact('../../me', 'x/../y').catch(() => undefined);
		const log = await demo.requests();
		expect(log.map((r) => r.path)).toContain('/app/admin/companies/..%2F..%2Fme/contacts/x%2F..%2Fy');
	});

	it('lists only active and trial instances of known modules', async () => {
		const tokens = await realTokens();
		const api = createApiClient({ tokens, http: (u, i) => fetch(u, i), base: demo.base });
		const modules = await api.fetchModules((await tokens.getAccessToken())!);
		expect(Object.keys(modules)).toEqual(['gid://shopify/Company/101', 'gid://shopify/Company/102']);
		const ids = Object.values(modules).flat().map((m) => m.id);
		// the seed lists a paused instance ("fatture") and an id the interface does not know
		expect(ids).not.toContain('fatture');
		expect(ids).not.toContain('unknown_module');
		expect(ids).toEqual(expect.arrayContaining(['site_builder', 'whatsapp', 'quotes', 'progetto', 'mcp', 'archivio', 'analisi']));
		expect(Object.values(modules).flat().every((m) => (KNOWN_MODULES as readonly string[]).includes(m.id) && ['active', 'trial'].includes(m.status))).toBe(true);
		expect(modules['gid://shopify/Company/101'].find((m) => m.id === 'quotes')).toMatchObject({ status: 'trial', endsAt: '2027-01-31', label: '', iconUrl: null });
		await demo.fault({ path: '/app/modules', status: 503 });
		expect(await api.fetchModules('x').catch((e) => [e.name, e.status])).toEqual(['TavloApiError', 503]);
	});
});
