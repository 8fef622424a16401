import type { HttpFetch } from '$lib/api/http';
import type { JsonFileStore } from '$lib/settings';
import { PENDING_MAX_AGE_MS, SCOPE } from './config';
import { decodeJwt, pkceValues } from './pkce';
import type { TokenRecord } from './tokens';
import { errorMessage } from '$lib/utils/error';

export type AuthErrorCode =
	| 'BROWSER_OPEN_FAILED'
	| 'TIMEOUT'
	| 'OAUTH_DENIED'
	| 'OAUTH_ERROR'
	| 'STATE_MISMATCH'
	| 'STATE_EXPIRED'
	| 'NONCE_MISMATCH'
	| 'CODE_EXCHANGE_FAILED'
	| 'CLIENT_MISCONFIGURED'
	| 'NETWORK_UNAVAILABLE'
	| 'SHOPIFY_UNAVAILABLE';

export class AuthError extends Error {
	readonly code: AuthErrorCode;
	readonly detail: string;
	constructor(code: AuthErrorCode, detail: string) {
		super(`${code}: ${detail}`);
		this.name = 'AuthError';
		this.code = code;
		this.detail = detail;
	}
}

export interface PendingAuth {
	state: string;
	nonce: string;
	codeVerifier: string;
	redirectUri: string;
	clientId: string;
	createdAt: number;
}

export interface SignInSettings {
	authorizeEndpoint: string;
	tokenEndpoint: string;
	clientId: string;
	redirectUri: string;
	http: HttpFetch;
	store: JsonFileStore;
	now?: () => number;
}

const PENDING = 'pendingAuth';

export async function buildAuthorizeUrl(s: SignInSettings, extra: { acr_values?: string; login_hint?: string } = {}) {
	const { state, nonce, codeVerifier, codeChallenge } = await pkceValues();
	const record: PendingAuth = {
		state,
		nonce,
		codeVerifier,
		redirectUri: s.redirectUri,
		clientId: s.clientId,
		createdAt: (s.now ?? Date.now)(),
	};
	await s.store.set(PENDING, record);
	const url = new URL(s.authorizeEndpoint);
	const q = url.searchParams;
	q.set('scope', SCOPE);
	q.set('client_id', s.clientId);
	q.set('response_type', 'code');
	q.set('redirect_uri', s.redirectUri);
	q.set('state', state);
	q.set('nonce', nonce);
	q.set('code_challenge', codeChallenge);
	q.set('code_challenge_method', 'S256');
	if (extra.acr_values) q.set('acr_values', extra.acr_values);
	if (extra.login_hint) q.set('login_hint', extra.login_hint);
	return url.toString();
}

function schemeAndPath(u: URL): [string, string] {
	// a custom scheme's "//callback" parses as host "callback" with an empty path in some engines and
	// as path "//callback" in others: compare scheme and the part after the host the same way for both
	return [u.protocol, u.pathname.replace(/^\/\/[^/]*/, '') || '/'];
}

export async function exchangeCallback(address: string, s: SignInSettings): Promise<TokenRecord> {
	const now = s.now ?? Date.now;
	let url: URL;
	try {
		url = new URL(address);
	} catch {
		throw new AuthError('STATE_MISMATCH', `Unparseable callback URL: ${address}`);
	}
	const expected = new URL(s.redirectUri);
	const [scheme, p] = schemeAndPath(url);
	const [eScheme, eP] = schemeAndPath(expected);
	if (scheme !== eScheme || p !== eP) {
		throw new AuthError('STATE_MISMATCH', `Unexpected callback target: ${url.protocol}//${url.host}${url.pathname}`);
	}
	const q = url.searchParams;
	const error = q.get('error');
	if (error !== null) {
		const detail = q.get('error_description') ?? error;
		throw new AuthError(error === 'access_denied' ? 'OAUTH_DENIED' : 'OAUTH_ERROR', detail);
	}
	const pending = await s.store.get<PendingAuth>(PENDING);
	if (!pending) throw new AuthError('STATE_EXPIRED', 'No login was in progress');
	if (now() - pending.createdAt > PENDING_MAX_AGE_MS) {
		await s.store.del(PENDING);
		throw new AuthError('STATE_EXPIRED', 'The login attempt timed out');
	}
	if (q.get('state') !== pending.state) throw new AuthError('STATE_MISMATCH', 'State parameter did not match');
	const code = q.get('code');
	if (!code) throw new AuthError('OAUTH_ERROR', 'Callback carried no authorization code');
	await s.store.del(PENDING);

	const form = new URLSearchParams();
	form.set('grant_type', 'authorization_code');
	form.set('client_id', pending.clientId);
	form.set('redirect_uri', pending.redirectUri);
	form.set('code', code);
	form.set('code_verifier', pending.codeVerifier);
	let response: Response;
	try {
		response = await s.http(s.tokenEndpoint, {
			method: 'POST',
			headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
			body: form.toString(),
		});
	} catch (e) {
		throw new AuthError('NETWORK_UNAVAILABLE', errorMessage(e));
	}
	if (response.status >= 500) throw new AuthError('SHOPIFY_UNAVAILABLE', `Token endpoint returned ${response.status}`);
	// eslint-disable-next-line @typescript-eslint/no-explicit-any
	let body: any;
	try {
		body = await response.json();
	} catch {
		throw new AuthError('SHOPIFY_UNAVAILABLE', 'Token endpoint returned an unreadable body');
	}
	if (!response.ok || typeof body?.access_token !== 'string' || !body.access_token) {
		const err = typeof body?.error === 'string' ? body.error : '';
		const detail = `${err || response.status}: ${body?.error_description ?? ''}`;
		const code = err === 'invalid_client' || err === 'invalid_request' ? 'CLIENT_MISCONFIGURED' : 'CODE_EXCHANGE_FAILED';
		throw new AuthError(code, detail);
	}
	if (typeof body.id_token === 'string') {
		let payload: Record<string, unknown>;
		try {
			payload = decodeJwt(body.id_token);
		} catch (e) {
			throw new AuthError('NONCE_MISMATCH', `id_token could not be decoded: ${e instanceof Error ? e.message : e}`);
		}
		if (payload.nonce !== pending.nonce) throw new AuthError('NONCE_MISMATCH', 'id_token nonce did not match');
	}
	const expiresIn = typeof body.expires_in === 'number' ? body.expires_in : 3600;
	const record: TokenRecord = {
		accessToken: body.access_token,
		refreshToken: typeof body.refresh_token === 'string' ? body.refresh_token : '',
		expiresAt: now() + expiresIn * 1000,
		clientId: pending.clientId,
	};
	if (typeof body.id_token === 'string') record.idToken = body.id_token;
	return record;
}
