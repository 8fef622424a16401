// The console's notice channels against the real demo server: the staff bot's state, a link confirmed
// in the bot's chat (the demo's stand-in page), the test messages, unlinking; the webhook and the chosen
// admin saved on the company.
import { describe, expect, it } from 'vitest';
import { authorize, useDemoServer } from '../../../tests/support/demo-server';
import { createAdminApi } from '$lib/api/admin';
import { createApiClient } from '$lib/api/client';
import { codeChallenge, randomToken } from '$lib/auth/pkce';

const demo = useDemoServer();
const CLIENT_ID = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
const REDIRECT = 'shop.484202766105.app://callback';
const STAFF = 'gid://shopify/Customer/9002';

async function staffAdmin() {
	const verifier = randomToken(32);
	const q = new URLSearchParams({
		scope: 'openid', client_id: CLIENT_ID, response_type: 'code', redirect_uri: REDIRECT, state: 's', nonce: 'n',
		code_challenge: await codeChallenge(verifier), code_challenge_method: 'S256',
	});
	const cb = new URL(await authorize(`${demo.base}/authentication/oauth/authorize?${q}`, 'allow', 'staff@tavlo.studio'));
	const r = await fetch(`${demo.base}/authentication/oauth/token`, {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ client_id: CLIENT_ID, grant_type: 'authorization_code', code: cb.searchParams.get('code')!, redirect_uri: REDIRECT, code_verifier: verifier }).toString(),
	});
	const token = (await r.json()).access_token;
	const client = createApiClient({ tokens: { getAccessToken: async () => token, forceRefresh: async () => token }, http: (u, i) => fetch(u, i), base: demo.base });
	return createAdminApi(client);
}

describe('the team Telegram', () => {
	it('links through the start code, sends a test only once linked, and unlinks', async () => {
		const admin = await staffAdmin();
		const before = await admin.telegram();
		expect(before).toEqual({ bot: 'tavlo_team_bot', linked: false, admins: [{ customerId: 'gid://shopify/Customer/9003', name: 'Sara Conti' }] });
		expect((await admin.telegramTest().catch((e) => e)).status).toBe(409);

		const link = await admin.telegramLink();
		expect(link.code).toMatch(/^[0-9a-f]{12}$/);
		expect(link.expiresAt).toBeGreaterThan(Date.now() / 1000 + 500);
		expect(new URL(link.url).pathname).toBe(`/__demo/telegram/start/${link.code}`);
		expect((await admin.telegram()).linked).toBe(false);
		// pressing Start in the bot's chat
		const page = await fetch(link.url);
		expect(await page.text()).toContain('Avvia');
		expect((await fetch(link.url, { method: 'POST' })).status).toBe(200);
		expect((await fetch(link.url, { method: 'POST' })).status).toBe(404);
		const after = await admin.telegram();
		expect(after.linked).toBe(true);
		expect(after.admins.map((a: { customerId: string }) => a.customerId)).toContain(STAFF);

		await admin.telegramTest();
		expect((await demo.control('GET', '/__demo/notices')).sent).toMatchObject([{ channel: 'telegram', to: STAFF }]);
		await admin.telegramUnlink();
		expect((await admin.telegram()).linked).toBe(false);
	});

	it('without a bot the state says so and no link is made', async () => {
		const admin = await staffAdmin();
		await demo.control('POST', '/__demo/telegram', { bot: null });
		expect(await admin.telegram()).toEqual({ bot: '', linked: false, admins: [] });
		expect((await admin.telegramLink().catch((e) => e)).status).toBe(409);
	});
});

describe('a company webhook', () => {
	it('the test takes https addresses only; the webhook and the chosen admin are saved on the company', async () => {
		const admin = await staffAdmin();
		const refused = await admin.testWebhook('101', 'http://hooks.example.test/x', 'Officina Rossi Srl').catch((e) => e);
		expect([refused.status, refused.message]).toEqual([400, 'Il webhook deve essere un indirizzo https']);
		await admin.testWebhook('101', 'https://hooks.example.test/rossi', 'Officina Rossi Srl');
		expect((await demo.control('GET', '/__demo/notices')).sent).toMatchObject([{ channel: 'webhook', company: '101', url: 'https://hooks.example.test/rossi', name: 'Officina Rossi Srl' }]);

		await admin.updateCompany('101', { webhook: 'https://hooks.example.test/rossi' });
		await admin.updateCompany('101', { notifyAdmins: 'gid://shopify/Customer/9003' });
		const rossi = (await admin.companies()).find((c: { id: string }) => c.id === '101');
		expect([rossi.webhook, rossi.notifyAdmins]).toEqual(['https://hooks.example.test/rossi', 'gid://shopify/Customer/9003']);
		await admin.updateCompany('101', { webhook: null });
		expect((await admin.companies()).find((c: { id: string }) => c.id === '101').webhook).toBeNull();
	});
});
