// Codes, access tokens and refresh tokens of the demo account service, all in memory.
import { createHash, randomBytes } from 'node:crypto';

export const b64url = (buf) => Buffer.from(buf).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
export const random = (n = 24) => b64url(randomBytes(n));
export const challengeOf = (verifier) => b64url(createHash('sha256').update(verifier).digest());

export function idToken(claims) {
  const header = b64url(Buffer.from(JSON.stringify({ alg: 'none', typ: 'JWT' })));
  const payload = b64url(Buffer.from(JSON.stringify(claims)));
  return `${header}.${payload}.${b64url(Buffer.from('demo'))}`;
}

export function tokenState(state) {
  state.oauth ??= {
    codes: new Map(),
    access: new Map(),
    refresh: new Map(),
    config: { accessTtl: 3600, rotate: true, omitRefresh: false, omitExpiresIn: false },
    counts: { authorization_code: 0, refresh_token: 0 },
  };
  return state.oauth;
}

/** The customer behind a bearer or raw access token, or null. */
export function customerFor(state, header) {
  if (!header) return null;
  const token = header.startsWith('Bearer ') ? header.slice(7) : header;
  const t = tokenState(state).access.get(token);
  if (!t || t.expiresAt <= Date.now()) return null;
  return state.world.customers.find((c) => c.id === t.customerId) ?? null;
}
