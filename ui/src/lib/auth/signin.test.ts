import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { authorize, useDemoServer } from '../../../tests/support/demo-server';
import { JsonFileStore } from '$lib/settings/json-file-store';
import { nodeBackend } from '$lib/settings/node-backend';
import { CLIENT_ID, REDIRECT_URI } from './config';
import { SignInController } from './controller.svelte';
import { codeChallenge, decodeJwt, pkceValues } from './pkce';
import { AuthError, buildAuthorizeUrl, exchangeCallback, type SignInSettings } from './signin';
import type { TokenRecord } from './tokens';

const demo = useDemoServer();
let root: string;
beforeEach(async () => {
	root = mkdtempSync(join(tmpdir(), 'tavlo-signin-'));
	vi.spyOn(console, 'warn').mockImplementation(() => undefined);
	return () => {
		vi.restoreAllMocks();
		rmSync(root, { recursive: true, force: true });
	};
});

function settings(over: Partial<SignInSettings> = {}): SignInSettings {
	return {
		authorizeEndpoint: `${demo.base}/authentication/oauth/authorize`,
		tokenEndpoint: `${demo.base}/authentication/oauth/token`,
		clientId: CLIENT_ID,
		redirectUri: REDIRECT_URI,
		http: (url, init) => fetch(url, init),
		store: new JsonFileStore(nodeBackend(root), 'account.json'),
		...over,
	};
}

async function codeOf(promise: Promise<unknown>): Promise<string> {
	try {
		await promise;
		return 'ok';
	} catch (e) {
		expect(e).toBeInstanceOf(AuthError);
		return (e as AuthError).code;
	}
}

describe('PKCE values', () => {
	it('draw base64url values of the right lengths and a SHA-256 challenge of the verifier', async () => {
		const v = await pkceValues();
		expect(v.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
		expect(v.state).toMatch(/^[A-Za-z0-9_-]{43}$/);
		expect(v.nonce).toMatch(/^[A-Za-z0-9_-]{22}$/);
		expect(v.codeChallenge).toBe(createHash('sha256').update(v.codeVerifier).digest('base64url'));
		// a verifier with characters whose base64 differs from base64url
		const verifier = 'a'.repeat(43);
		expect(await codeChallenge(verifier)).toBe(createHash('sha256').update(verifier).digest('base64url'));
	});

	it('decode a JWT payload and refuse what is not one', () => {
		const payload = Buffer.from(JSON.stringify({ nonce: 'n1' })).toString('base64url');
		expect(decodeJwt(`x.${payload}.y`)).toEqual({ nonce: 'n1' });
		expect(() => decodeJwt('not-a-jwt')).toThrow();
	});
});

describe('sign-in against the demo shop', () => {
	it('builds the authorize address with its parameters in order and stores the pending sign-in', async () => {
		const s = settings();
		const url = new URL(await buildAuthorizeUrl(s));
		expect([...url.searchParams.keys()]).toEqual([
			'scope', 'client_id', 'response_type', 'redirect_uri', 'state', 'nonce', 'code_challenge', 'code_challenge_method',
		]);
		const pending = await s.store.get<any>('pendingAuth');
		expect(pending).toMatchObject({ state: url.searchParams.get('state'), nonce: url.searchParams.get('nonce'), redirectUri: REDIRECT_URI, clientId: CLIENT_ID });
		expect(await codeChallenge(pending.codeVerifier)).toBe(url.searchParams.get('code_challenge'));
	});

	it('exchanges the code for tokens, uses the pending record once, and checks the nonce', async () => {
		const s = settings();
		const callback = await authorize(await buildAuthorizeUrl(s));
		expect(callback.startsWith('shop.484202766105.app://callback?')).toBe(true);
		const before = Date.now();
		const record = await exchangeCallback(callback, s);
		expect(record.accessToken).toBeTruthy();
		expect(record.refreshToken).toBeTruthy();
		expect(record.clientId).toBe(CLIENT_ID);
		expect(record.expiresAt).toBeGreaterThanOrEqual(before + 3600_000);
		expect(await s.store.get('pendingAuth')).toBeUndefined();
		const token = await demo.requests('/authentication/oauth/token');
		expect(token).toHaveLength(1);
		// the same callback again: nothing is pending any more
		expect(await codeOf(exchangeCallback(callback, s))).toBe('STATE_EXPIRED');
	});

	it('accepts a redirect whose host differs but whose scheme and path match', async () => {
		const s = settings();
		const callback = (await authorize(await buildAuthorizeUrl(s))).replace('://callback', '://elsewhere');
		expect(await codeOf(exchangeCallback(callback, s))).toBe('ok');
	});

	it('stores an empty refresh token and 3600 s of life when the answer has neither', async () => {
		await demo.control('POST', '/__demo/oauth', { omitRefresh: true, omitExpiresIn: true });
		const s = settings({ now: () => 1_000_000 });
		const record = await exchangeCallback(await authorize(await buildAuthorizeUrl(s)), s);
		expect(record.refreshToken).toBe('');
		expect(record.expiresAt).toBe(1_000_000 + 3600_000);
	});

	it('ends each failure of the real flow in its code', async () => {
		const tokenPath = '/authentication/oauth/token';
		const cases: [string, (s: SignInSettings) => Promise<unknown>][] = [
			['OAUTH_DENIED', async (s) => exchangeCallback(await authorize(await buildAuthorizeUrl(s), 'deny'), s)],
			['OAUTH_ERROR', async (s) => exchangeCallback(`${REDIRECT_URI}?error=server_error`, s)],
			['STATE_MISMATCH', async (s) => {
				const cb = new URL(await authorize(await buildAuthorizeUrl(s)));
				cb.searchParams.set('state', 'forged');
				return exchangeCallback(cb.toString(), s);
			}],
			['STATE_MISMATCH', async (s) => exchangeCallback('https://evil.example/callback?code=x', s)],
			['STATE_MISMATCH', async (s) => exchangeCallback('::not a url::', s)],
			['STATE_EXPIRED', async (s) => exchangeCallback(`${REDIRECT_URI}?code=x&state=y`, s)],
			['STATE_EXPIRED', async (s) => {
				const cb = await authorize(await buildAuthorizeUrl(s));
				return exchangeCallback(cb, { ...s, now: () => Date.now() + 600_001 });
			}],
			['OAUTH_ERROR', async (s) => {
				const state = new URL(await buildAuthorizeUrl(s)).searchParams.get('state');
				return exchangeCallback(`${REDIRECT_URI}?state=${state}`, s);
			}],
			['CLIENT_MISCONFIGURED', async (s) => {
				const cs = { ...s, clientId: '00000000-0000-0000-0000-000000000000' };
				const url = await buildAuthorizeUrl(cs);
				const state = new URL(url).searchParams.get('state');
				return exchangeCallback(`${REDIRECT_URI}?code=abc&state=${state}`, cs);
			}],
			['CODE_EXCHANGE_FAILED', async (s) => {
				const state = new URL(await buildAuthorizeUrl(s)).searchParams.get('state');
				return exchangeCallback(`${REDIRECT_URI}?code=never-issued&state=${state}`, s);
			}],
			['SHOPIFY_UNAVAILABLE', async (s) => {
				const cb = await authorize(await buildAuthorizeUrl(s));
				await demo.fault({ path: tokenPath, status: 503 });
				return exchangeCallback(cb, s);
			}],
			['SHOPIFY_UNAVAILABLE', async (s) => {
				const cb = await authorize(await buildAuthorizeUrl(s));
				await demo.fault({ path: tokenPath, status: 200, body: 'not json', headers: { 'content-type': 'text/plain' } });
				return exchangeCallback(cb, s);
			}],
			['NETWORK_UNAVAILABLE', async (s) => {
				const cb = await authorize(await buildAuthorizeUrl(s));
				await demo.fault({ path: tokenPath, drop: true });
				return exchangeCallback(cb, s);
			}],
			['NONCE_MISMATCH', async (s) => {
				const cb = await authorize(await buildAuthorizeUrl(s));
				const pending = await s.store.get<any>('pendingAuth');
				await s.store.set('pendingAuth', { ...pending, nonce: 'another' });
				return exchangeCallback(cb, s);
			}],
		];
		const seen: string[] = [];
		for (const [, run] of cases) {
			await demo.reset();
			seen.push(await codeOf(run(settings({ store: new JsonFileStore(nodeBackend(mkdtempSync(join(root, 'c-'))), 'account.json') }))));
		}
		expect(seen).toEqual(cases.map(([code]) => code));
		// Fifteen sign-ins against the real demo server, one after another: a deadline for the table, not
		// for one of them (it took 22 s under a loaded machine's builds).
	}, 90_000);

	it('keeps the pending record after a mismatching state, so the genuine callback still signs in', async () => {
		const s = settings();
		const cb = new URL(await authorize(await buildAuthorizeUrl(s)));
		const forged = new URL(cb);
		forged.searchParams.set('state', 'forged');
		expect(await codeOf(exchangeCallback(forged.toString(), s))).toBe('STATE_MISMATCH');
		expect(await codeOf(exchangeCallback(cb.toString(), s))).toBe('ok');
	});
});

describe('sign-in controller', () => {
	function controller(s: SignInSettings, over: Partial<ConstructorParameters<typeof SignInController>[0]> = {}) {
		let saved: TokenRecord | null = null;
		const opened: string[] = [];
		let closes = 0;
		const ctl = new SignInController({
			settings: () => s,
			openWindow: async (url) => {
				opened.push(url);
			},
			closeWindows: async () => {
				closes++;
			},
			saveToken: async (r) => {
				saved = r;
			},
			hasSession: async () => saved !== null,
			...over,
		});
		return { ctl, opened, saved: () => saved, closes: () => closes };
	}

	it('signs in once; the same callback delivered twice also ends signed in without a second token request', async () => {
		const s = settings();
		const c = controller(s);
		await c.ctl.startLogin();
		expect(c.ctl.status).toBe('awaiting');
		const cb = await authorize(c.opened[0]);
		expect(await c.ctl.handleCallback(cb)).toBe(true);
		expect(c.ctl.status).toBe('signed-in');
		expect(await c.ctl.handleCallback(cb)).toBe(true);
		expect(c.ctl.status).toBe('signed-in');
		expect(c.ctl.error).toBeNull();
		expect(await demo.requests('/authentication/oauth/token')).toHaveLength(1);
		expect(decodeJwt(c.saved()!.idToken!).email).toBe('demo@tavlo.studio');
		c.ctl.reset();
	});

	it('shows a refused window open, a time-out, and a denied sign-in as their codes', async () => {
		const failing = controller(settings(), { openWindow: async () => Promise.reject(new Error('no window')) });
		await failing.ctl.startLogin();
		expect([failing.ctl.status, failing.ctl.error?.code]).toEqual(['error', 'BROWSER_OPEN_FAILED']);

		const slow = controller(settings(), { timeoutMs: 20 });
		await slow.ctl.startLogin();
		await vi.waitFor(() => expect(slow.ctl.status).toBe('error'));
		expect([slow.ctl.status, slow.ctl.error?.code, slow.closes()]).toEqual(['error', 'TIMEOUT', 1]);

		const denied = controller(settings());
		await denied.ctl.startLogin();
		expect(await denied.ctl.handleCallback(await authorize(denied.opened[0], 'deny'))).toBe(false);
		expect(denied.ctl.error?.code).toBe('OAUTH_DENIED');
	});

	it('cancels when the window closes while awaiting, but not while exchanging', async () => {
		const s = settings();
		const c = controller(s);
		await c.ctl.startLogin();
		c.ctl.windowClosed();
		await vi.waitFor(() => expect(c.ctl.status).toBe('idle'));
		expect(await s.store.get('pendingAuth')).toBeUndefined();

		await c.ctl.startLogin();
		const cb = await authorize(c.opened[1]);
		const done = c.ctl.handleCallback(cb);
		c.ctl.windowClosed();
		expect(await done).toBe(true);
		expect(c.ctl.status).toBe('signed-in');
	});
});
