// The shop's customer-account sign-in: the authorize page (OAuth 2 with PKCE, S256) and the token
// endpoint with the authorization-code and refresh-token grants.
import { CLIENT_ID } from '../lib/seed.js';
import { challengeOf, idToken, random, tokenState } from '../lib/tokens.js';

const esc = (s) => String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function withQuery(uri, params) {
  const sep = uri.includes('?') ? '&' : '?';
  return uri + sep + new URLSearchParams(params).toString();
}

function issue(o, customerId, clientId) {
  const access = random();
  const refresh = random();
  o.access.set(access, { customerId, expiresAt: Date.now() + o.config.accessTtl * 1000 });
  o.refresh.set(refresh, { customerId, clientId });
  const answer = { access_token: access, token_type: 'Bearer', expires_in: o.config.accessTtl, refresh_token: refresh };
  if (o.config.omitRefresh) delete answer.refresh_token;
  if (o.config.omitExpiresIn) delete answer.expires_in;
  return answer;
}

export default function register(app) {
  app.route('GET', '/authentication/oauth/authorize', (ctx) => {
    const q = ctx.query;
    const problems = [];
    if (q.get('client_id') !== CLIENT_ID) problems.push('unknown client_id');
    if (q.get('response_type') !== 'code') problems.push('response_type must be code');
    if (q.get('code_challenge_method') !== 'S256' || !q.get('code_challenge')) problems.push('PKCE S256 required');
    if (!q.get('redirect_uri')) problems.push('redirect_uri missing');
    if (problems.length) return ctx.html(`<!doctype html><h1>Sign-in refused</h1><p>${esc(problems.join(', '))}</p>`, 400);
    const hidden = [...q.entries()].map(([k, v]) => `<input type="hidden" name="${esc(k)}" value="${esc(v)}">`).join('');
    const accounts = ctx.state.world.customers
      .map(
        (c, i) =>
          `<label><input type="radio" name="email" value="${esc(c.email)}"${i === 0 ? ' checked' : ''}> ${esc(c.displayName)} &lt;${esc(c.email)}&gt;</label><br>`,
      )
      .join('');
    ctx.html(`<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Demo shop · sign in</title>
<style>body{font-family:system-ui,sans-serif;max-width:420px;margin:48px auto;padding:0 16px}button{font-size:15px;padding:8px 16px;margin-right:8px}</style></head>
<body><h1>Demo shop</h1><p>Sign in with a demo customer account.</p>
<form method="post" action="/authentication/oauth/authorize">${hidden}${accounts}<p>
<button type="submit" name="decision" value="allow" id="allow">Continue</button>
<button type="submit" name="decision" value="deny" id="deny">Cancel</button></p></form></body></html>`);
  });

  app.route('POST', '/authentication/oauth/authorize', (ctx) => {
    const b = ctx.body ?? {};
    const redirect = b.redirect_uri;
    if (b.decision !== 'allow') return ctx.redirect(withQuery(redirect, { error: 'access_denied', error_description: 'The customer cancelled', state: b.state ?? '' }));
    const customer = ctx.state.world.customers.find((c) => c.email === b.email);
    if (!customer) return ctx.redirect(withQuery(redirect, { error: 'invalid_request', error_description: 'unknown account', state: b.state ?? '' }));
    const code = random();
    tokenState(ctx.state).codes.set(code, {
      customerId: customer.id,
      clientId: b.client_id,
      redirectUri: redirect,
      challenge: b.code_challenge,
      nonce: b.nonce,
      expiresAt: Date.now() + 60_000,
    });
    ctx.redirect(withQuery(redirect, { code, state: b.state ?? '' }));
  });

  app.route('POST', '/authentication/oauth/token', (ctx) => {
    const o = tokenState(ctx.state);
    const b = ctx.body ?? {};
    const refuse = (status, error, description) => ctx.json({ error, error_description: description }, status);
    if (typeof b !== 'object' || Buffer.isBuffer(b)) return refuse(400, 'invalid_request', 'form body expected');
    if (b.client_id !== CLIENT_ID) return refuse(401, 'invalid_client', 'unknown client');
    if (b.grant_type === 'authorization_code') {
      o.counts.authorization_code++;
      const c = o.codes.get(b.code);
      if (!c) return refuse(400, 'invalid_grant', 'unknown or used code');
      o.codes.delete(b.code);
      if (c.expiresAt <= Date.now()) return refuse(400, 'invalid_grant', 'code expired');
      if (c.redirectUri !== b.redirect_uri) return refuse(400, 'invalid_grant', 'redirect_uri differs');
      if (!b.code_verifier || challengeOf(b.code_verifier) !== c.challenge) return refuse(400, 'invalid_grant', 'PKCE verification failed');
      const customer = ctx.state.world.customers.find((x) => x.id === c.customerId);
      const answer = issue(o, c.customerId, b.client_id);
      answer.id_token = idToken({ sub: customer.id, email: customer.email, nonce: c.nonce, aud: b.client_id, iat: Math.floor(Date.now() / 1000) });
      return ctx.json(answer);
    }
    if (b.grant_type === 'refresh_token') {
      o.counts.refresh_token++;
      const r = o.refresh.get(b.refresh_token);
      if (!r) return refuse(400, 'invalid_grant', 'unknown refresh token');
      if (o.config.rotate) o.refresh.delete(b.refresh_token);
      const answer = issue(o, r.customerId, b.client_id);
      if (!o.config.rotate) {
        o.refresh.delete(answer.refresh_token);
        answer.refresh_token = b.refresh_token;
      }
      return ctx.json(answer);
    }
    refuse(400, 'unsupported_grant_type', String(b.grant_type));
  });
}
