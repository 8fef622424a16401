// A company's activations against the real demo server: what the editor saves is what the console reads
// back and what the client application lists; refused fields keep the stored activation; logos round trip.
import { describe, expect, it } from 'vitest';
import { authorize, useDemoServer } from '../../../tests/support/demo-server';
import { createAdminApi } from '$lib/api/admin';
import { createApiClient } from '$lib/api/client';
import { codeChallenge, randomToken } from '$lib/auth/pkce';
import { activationFields, blockConfigFromManifest, formFromInstance, type Manifest } from './activation';
import type { ConsoleInstance } from './model';

const demo = useDemoServer();
const CLIENT_ID = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
const REDIRECT = 'shop.484202766105.app://callback';

async function clientFor(email: string) {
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
	const token = (await r.json()).access_token as string;
	const client = createApiClient({ tokens: { getAccessToken: async () => token, forceRefresh: async () => token }, http: (u, i) => fetch(u, i), base: demo.base });
	return { admin: createAdminApi(client), modules: () => client.fetchModules(token) };
}

const find = async (admin: ReturnType<typeof createAdminApi>, id: string): Promise<ConsoleInstance | undefined> =>
	(await admin.companies())[0].modules.find((m: ConsoleInstance) => m.id === id);

describe('activations', () => {
	it('a further activation with its blocks is added, changed, listed to the client as configured, and removed', async () => {
		const staff = await clientFor('staff@tavlo.studio');
		const client = await clientFor('demo@tavlo.studio');
		const manifest = (await staff.admin.manifests()).progetto as Manifest;
		expect(manifest.blocks?.map((b) => [b.key, b.default])).toContainEqual(['documenti', { enabled: true, visibility: 'client_write' }]);

		const ctx = { catalogueDescription: 'Il progetto, passo per passo.', manifest, draft: true };
		const form = formFromInstance(null, ctx);
		form.label = '  Sito nuovo ';
		form.description = ctx.catalogueDescription;
		form.config!.blocks.scadenze.enabled = false;
		form.config!.blocks.documenti.visibility = 'admin';
		const made = await staff.admin.addModule('101', 'progetto', { ...activationFields(form, { ...ctx, isNew: true, now: Date.parse('2026-12-16T12:00:00Z') }) });
		expect(made).toMatchObject({ module: 'progetto', label: 'Sito nuovo', description: '', status: 'active', startsAt: '2026-12-16', endsAt: null });

		// the console reads back what was saved; the client lists the enabled blocks only, the team's hidden
		const stored = (await find(staff.admin, made.id))!;
		expect(blockConfigFromManifest(manifest, stored.config)).toEqual(form.config);
		const listed = (await client.modules())['gid://shopify/Company/101'].find((m) => m.instance === made.id)!;
		expect(listed.blocks.map((b) => b.key)).toEqual(['lavori', 'questionario']);

		// a change: the documents shown to the client, a question added, an end date
		const edit = formFromInstance(stored, { ...ctx, draft: false });
		edit.config!.blocks.documenti.visibility = 'client_read';
		edit.config!.blocks.questionario.questions = [{ key: 'abc12345', label: 'Chi lo userà?', long: false }];
		edit.endsAt = '2027-06-30';
		await staff.admin.setModule('101', made.id, { ...activationFields(edit, { ...ctx, draft: false, isNew: false, now: Date.now() }) });
		const after = (await client.modules())['gid://shopify/Company/101'].find((m) => m.instance === made.id)!;
		expect(after.blocks.map((b) => [b.key, b.visibility])).toEqual([['documenti', 'client_read'], ['lavori', 'client_write'], ['questionario', 'client_write']]);
		expect(after.blocks.find((b) => b.key === 'questionario')?.questions).toEqual([{ key: 'abc12345', label: 'Chi lo userà?', long: false }]);
		expect((await find(staff.admin, made.id))?.endsAt).toBe('2027-06-30');

		await staff.admin.removeModule('101', made.id);
		expect(await find(staff.admin, made.id)).toBeUndefined();
		const gone = await staff.admin.removeModule('101', made.id).catch((e) => e);
		expect(gone.status).toBe(404);
	});

	it.each([
		['a status that is not one', { status: 'on' }, 'Stato non valido'],
		['a date that is not one', { startsAt: '16/12/2026' }, 'Data non valida'],
		['an end before the start', { startsAt: '2027-02-01', endsAt: '2027-01-31' }, "La fine viene prima dell'inizio"],
		['a name over 80 characters', { label: 'x'.repeat(81) }, 'Nome non valido'],
		['a configuration without blocks', { config: { blocks: [] } }, 'Configurazione non valida'],
		['a group that is not one', { group: 'vendite' }, 'Gruppo non valido']
	])('refuses %s and keeps the activation as it was', async (_, change, text) => {
		const { admin } = await clientFor('staff@tavlo.studio');
		const before = await find(admin, 'q-1');
		const err = await admin.setModule('101', 'q-1', change).catch((e) => e);
		expect([err.status, err.message]).toEqual([400, text]);
		expect(await find(admin, 'q-1')).toEqual(before);
	});

	it('a site builder takes one activation only', async () => {
		const { admin } = await clientFor('staff@tavlo.studio');
		const err = await admin.addModule('101', 'site_builder', { status: 'active' }).catch((e) => e);
		expect(err.status).toBe(409);
	});

	it("a logo is uploaded, made from the site's icon, and removed", async () => {
		const { admin } = await clientFor('staff@tavlo.studio');
		const png = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 1, 2])], 'logo.png', { type: 'image/png' });
		await admin.uploadModuleLogo('101', 'pr-1', png);
		const url = (await find(admin, 'pr-1'))!.iconUrl!;
		expect(new Uint8Array(await (await fetch(url)).arrayBuffer())).toEqual(new Uint8Array(await png.arrayBuffer()));
		const refused = await admin.uploadModuleLogo('101', 'pr-1', new File(['x'], 'logo.gif', { type: 'image/gif' })).catch((e) => e);
		expect(refused.status).toBe(415);
		await admin.moduleLogoFromSite('101', 'pr-1', 'https://www.officinarossi.example/');
		const icon = await fetch((await find(admin, 'pr-1'))!.iconUrl!);
		expect([icon.headers.get('content-type'), (await icon.text()).includes('>O</text>')]).toEqual(['image/svg+xml', true]);
		const bad = await admin.moduleLogoFromSite('101', 'pr-1', 'javascript:alert(1)').catch((e) => e);
		expect(bad.status).toBe(400);
		await admin.removeModuleLogo('101', 'pr-1');
		expect((await find(admin, 'pr-1'))!.iconUrl).toBeNull();
	});
});
