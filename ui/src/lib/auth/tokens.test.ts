import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { authorize, useDemoServer } from '../../../tests/support/demo-server';
import { memorySecrets } from '../../../tests/support/memory';
import { JsonFileStore } from '$lib/settings/json-file-store';
import { nodeBackend } from '$lib/settings/node-backend';
import { createApiClient } from '$lib/api/client';
import { AccountService } from './account';
import { CLIENT_ID, REDIRECT_URI } from './config';
import { buildAuthorizeUrl, exchangeCallback } from './signin';
import { TokenManager, type CrossWindowLock, type TokenRecord } from './tokens';

const demo = useDemoServer();
let root: string;
beforeEach(async () => {
	root = mkdtempSync(join(tmpdir(), 'tavlo-tokens-'));
	for (const m of ['warn', 'error'] as const) vi.spyOn(console, m).mockImplementation(() => undefined);
	return () => {
		vi.restoreAllMocks();
		rmSync(root, { recursive: true, force: true });
	};
});

const storeFile = () => join(root, 'stores', 'account.json');
const fileJson = () => JSON.parse(readFileSync(storeFile(), 'utf8'));

function setup(over: { secrets?: ReturnType<typeof memorySecrets>; lock?: CrossWindowLock; http?: typeof fetch; dir?: string } = {}) {
	const store = new JsonFileStore(nodeBackend(over.dir ?? root), 'account.json');
	const secrets = over.secrets ?? memorySecrets();
	const tokens = new TokenManager({
		store,
		secrets,
		http: (u, i) => (over.http ?? fetch)(u, i),
		tokenEndpoint: `${demo.base}/authentication/oauth/token`,
		clientId: CLIENT_ID,
		lock: over.lock,
	});
	return { store, secrets, tokens };
}

/** A real sign-in at the demo shop: the record the token manager gets after the exchange. */
async function signIn(store: JsonFileStore): Promise<TokenRecord> {
	const s = {
		authorizeEndpoint: `${demo.base}/authentication/oauth/authorize`,
		tokenEndpoint: `${demo.base}/authentication/oauth/token`,
		clientId: CLIENT_ID,
		redirectUri: REDIRECT_URI,
		http: (u: string, i?: RequestInit) => fetch(u, i),
		store,
	};
	return exchangeCallback(await authorize(await buildAuthorizeUrl(s)), s);
}

const refreshes = async () => (await demo.control('GET', '/__demo/oauth')).counts.refresh_token as number;

describe('token manager', () => {
	it('keeps the tokens in the credential store and only their metadata in the settings file', async () => {
		const { store, secrets, tokens } = setup();
		const record = await signIn(store);
		await tokens.saveToken(record);
		expect(JSON.parse(secrets.value!)).toEqual({ accessToken: record.accessToken, refreshToken: record.refreshToken });
		const meta = fileJson().token;
		expect(meta.secrets).toBe('keychain');
		expect(meta).not.toHaveProperty('accessToken');
		expect(readFileSync(storeFile(), 'utf8')).not.toContain(record.refreshToken);
		// a new page load reads them back
		const again = setup({ secrets, dir: root });
		const reloaded = new TokenManager({ store: new JsonFileStore(nodeBackend(root + '/'), 'account.json'), secrets, http: fetch, tokenEndpoint: '', clientId: CLIENT_ID });
		expect(await reloaded.getAccessToken()).toBe(record.accessToken);
		expect(await again.tokens.hasSession()).toBe(true);
	});

	it('makes exactly one refresh request for twenty concurrent callers on an expired token', async () => {
		const { store, tokens } = setup();
		const record = await signIn(store);
		await tokens.saveToken({ ...record, expiresAt: Date.now() - 1 });
		const answers = await Promise.all(Array.from({ length: 20 }, () => tokens.getAccessToken()));
		expect(await refreshes()).toBe(1);
		expect(new Set(answers).size).toBe(1);
		expect(answers[0]).not.toBe(record.accessToken);
		// the answer is a token the API server takes
		const me = await fetch(`${demo.base}/app/me`, { headers: { Authorization: `Bearer ${answers[0]}` } });
		expect(me.status).toBe(200);
	});

	it('refreshes a token that expires in 119 s but not one that expires in 121 s', async () => {
		const { store, tokens } = setup();
		const record = await signIn(store);
		await tokens.saveToken({ ...record, expiresAt: Date.now() + 121_000 });
		expect(await tokens.getAccessToken()).toBe(record.accessToken);
		expect(await refreshes()).toBe(0);
		await tokens.saveToken({ ...record, expiresAt: Date.now() + 119_000 });
		expect(await tokens.getAccessToken()).not.toBe(record.accessToken);
		expect(await refreshes()).toBe(1);
	});

	it('keeps the old refresh token when the answer has none', async () => {
		await demo.control('POST', '/__demo/oauth', { rotate: false });
		const { store, secrets, tokens } = setup();
		const record = await signIn(store);
		await tokens.saveToken({ ...record, expiresAt: 0 });
		await demo.control('POST', '/__demo/oauth', { omitRefresh: true });
		await tokens.forceRefresh();
		expect(JSON.parse(secrets.value!).refreshToken).toBe(record.refreshToken);
	});

	it('never signs out on a network failure or a 5xx: none now, the record stays, the next call tries again', async () => {
		const { store, secrets, tokens } = setup();
		const record = await signIn(store);
		await tokens.saveToken({ ...record, expiresAt: 0 });
		for (const [fault, kind] of [
			[{ drop: true }, 'network_unavailable'],
			[{ status: 502 }, 'shopify_unavailable'],
			[{ status: 200, body: '<html>', headers: { 'content-type': 'text/html' } }, 'shopify_unavailable'],
			[{ status: 403, body: { error: 'access_denied' } }, 'shopify_unavailable'],
		] as const) {
			await demo.fault({ path: '/authentication/oauth/token', ...fault });
			expect(await tokens.getAccessToken()).toBeNull();
			expect(tokens.getLastFailure()).toEqual({ kind });
			expect(fileJson().token.secrets).toBe('keychain');
			expect(secrets.value).not.toBeNull();
		}
		const token = await tokens.getAccessToken();
		expect(token).toBeTruthy();
		expect(tokens.getLastFailure()).toBeNull();
	});

	it('clears the settings key and the credential when the refresh is refused with invalid_grant', async () => {
		const { store, secrets, tokens } = setup();
		const record = await signIn(store);
		await tokens.saveToken({ ...record, refreshToken: 'spent', expiresAt: 0 });
		expect(await tokens.getAccessToken()).toBeNull();
		expect(tokens.getLastFailure()).toEqual({ kind: 'session_expired' });
		expect(fileJson()).not.toHaveProperty('token');
		expect(secrets.value).toBeNull();
		expect(await tokens.hasSession()).toBe(false);
	});

	it('works for the run with the credential store unavailable, writing nothing under token', async () => {
		const secrets = memorySecrets();
		secrets.failing = true;
		const { store, tokens } = setup({ secrets });
		const record = await signIn(store);
		await tokens.saveToken(record);
		expect(await tokens.getAccessToken()).toBe(record.accessToken);
		expect(fileJson()).not.toHaveProperty('token');
		secrets.failing = false;
		await tokens.getAccessToken();
		expect(JSON.parse(secrets.value!).accessToken).toBe(record.accessToken);
		expect(fileJson().token.secrets).toBe('keychain');
	});

	it('moves a plain record of the settings file to the credential store on first use', async () => {
		mkdirSync(join(root, 'stores'));
		const plain = { accessToken: 'plain-a', refreshToken: 'plain-r', expiresAt: Date.now() + 3600_000, clientId: CLIENT_ID };
		writeFileSync(storeFile(), JSON.stringify({ token: plain, company: { id: 'c' } }));
		const { secrets, tokens } = setup();
		expect(await tokens.getAccessToken()).toBe('plain-a');
		expect(JSON.parse(secrets.value!)).toEqual({ accessToken: 'plain-a', refreshToken: 'plain-r' });
		expect(readFileSync(storeFile(), 'utf8')).not.toContain('plain-r');
		expect(fileJson().company).toEqual({ id: 'c' });
	});

	it('removes a plain record from the file even when the credential store refuses it', async () => {
		mkdirSync(join(root, 'stores'));
		const plain = { accessToken: 'plain-a', refreshToken: 'plain-r', expiresAt: Date.now() + 3600_000 };
		writeFileSync(storeFile(), JSON.stringify({ token: plain }));
		const secrets = memorySecrets();
		secrets.failing = true;
		const { tokens } = setup({ secrets });
		expect(await tokens.getAccessToken()).toBe('plain-a');
		expect(readFileSync(storeFile(), 'utf8')).not.toContain('plain-r');
		expect(fileJson()).not.toHaveProperty('token');
	});

	it('lets two windows share one refresh when the shop rotates refresh tokens', async () => {
		// Two pages (main and call) with their own caches over the same file and credential, and a
		// lock that spans both, as navigator.locks does across same-origin windows.
		let chain = Promise.resolve();
		const lock: CrossWindowLock = (fn) => {
			const run = chain.then(fn);
			chain = run.then(
				() => undefined,
				() => undefined,
			);
			return run;
		};
		const secrets = memorySecrets();
		const main = setup({ secrets, lock });
		const record = await signIn(main.store);
		await main.tokens.saveToken({ ...record, expiresAt: 0 });
		const dir2 = root + '/./';
		const call = setup({ secrets, lock, dir: dir2 });
		const [a, b] = await Promise.all([main.tokens.getAccessToken(), call.tokens.getAccessToken()]);
		expect(await refreshes()).toBe(1);
		expect(a).toBeTruthy();
		expect(b).toBe(a);
		expect(call.tokens.getLastFailure()).toBeNull();
	});
});

describe('account service', () => {
	const slept: number[] = [];
	function service() {
		const { store, secrets, tokens } = setup();
		const api = createApiClient({ tokens, http: (u, i) => fetch(u, i), base: demo.base });
		const account = new AccountService({
			store,
			tokens,
			http: (u, i) => fetch(u, i),
			accountEndpoint: `${demo.base}/484202766105/account/customer/api/2026-10/graphql`,
			namespace: 'app--311874011137',
			clientId: CLIENT_ID,
			fetchModules: api.fetchModules,
			sleep: async (ms) => {
				slept.push(ms);
			},
			leave: () => undefined,
		});
		return { account, store, secrets, tokens };
	}

	it('reads the account with its companies sorted, coloured and listed once', async () => {
		const { account, store, tokens } = service();
		await tokens.saveToken(await signIn(store));
		const a = await account.account();
		expect(a).toEqual({
			name: 'Giulia Demo',
			email: 'demo@tavlo.studio',
			companies: [
				{ id: 'gid://shopify/Company/101', name: 'Officina Rossi Srl', logo: null, color: '#c2410c', colorSecondary: '#1f2937' },
				{ id: 'gid://shopify/Company/102', name: 'Studio Bianchi', logo: null, color: '#0f766e', colorSecondary: null },
			],
		});
		const requests = await demo.requests('/484202766105/account/customer/api/2026-10/graphql');
		expect(requests[0].headers.authorization).not.toMatch(/^Bearer /);
	});

	it('refreshes once on a refused token and signs out only on the second refusal', async () => {
		const { account, store, secrets, tokens } = service();
		await tokens.saveToken(await signIn(store));
		const gql = '/484202766105/account/customer/api/2026-10/graphql';
		await demo.fault({ path: gql, status: 401 });
		expect((await account.account())?.email).toBe('demo@tavlo.studio');
		expect(await refreshes()).toBe(1);
		await demo.fault({ path: gql, status: 401, times: 2 });
		expect(await account.account()).toBeNull();
		expect(secrets.value).toBeNull();
		expect(await tokens.hasSession()).toBe(false);
	});

	it('fails without signing out on a server error, so the start page can show it is offline', async () => {
		const { account, store, tokens } = service();
		await tokens.saveToken(await signIn(store));
		await demo.fault({ path: '/484202766105/account/customer/api/2026-10/graphql', status: 500 });
		await expect(account.account()).rejects.toThrow('Customer Account API returned 500');
		expect(await tokens.hasSession()).toBe(true);
	});

	it('looks the modules up again after 2 s on a server error, and after a refresh on a 401', async () => {
		const { account, store, tokens } = service();
		expect(await account.modules()).toBeNull();
		await tokens.saveToken(await signIn(store));
		slept.length = 0;
		await demo.fault({ path: '/app/modules', status: 502 });
		expect(Object.keys((await account.modules())!)).toHaveLength(2);
		expect(slept).toEqual([2000]);
		await demo.fault({ path: '/app/modules', status: 401 });
		expect(Object.keys((await account.modules())!)).toHaveLength(2);
		expect(await refreshes()).toBe(1);
		await demo.fault({ path: '/app/modules', status: 403 });
		await expect(account.modules()).rejects.toMatchObject({ status: 403 });
		expect(slept).toEqual([2000]);
	});
});
