// Test controls under /__demo/: faults, the request log, settings of the token endpoint, reset.
import { seed } from '../lib/seed.js';
import { tokenState } from '../lib/tokens.js';

export default function register(app) {
  // {method?, path, prefix?, status?, body?, delayMs?, drop?, times? (-1 = always, default 1)}
  app.route('POST', '/__demo/faults', (ctx) => {
    const f = { times: 1, ...ctx.body };
    app.faults.unshift(f);
    ctx.json({ ok: true });
  });
  app.route('DELETE', '/__demo/faults', (ctx) => {
    app.faults.length = 0;
    ctx.json({ ok: true });
  });
  app.route('GET', '/__demo/requests', (ctx) => {
    const path = ctx.query.get('path');
    ctx.json(app.requests.filter((r) => !path || r.path === path));
  });
  app.route('DELETE', '/__demo/requests', (ctx) => {
    app.requests.length = 0;
    ctx.json({ ok: true });
  });
  app.route('GET', '/__demo/oauth', (ctx) => {
    const o = tokenState(ctx.state);
    ctx.json({ config: o.config, counts: o.counts });
  });
  app.route('POST', '/__demo/oauth', (ctx) => {
    Object.assign(tokenState(ctx.state).config, ctx.body ?? {});
    ctx.json({ ok: true });
  });
  // Expires every access token now (the next call needs a refresh).
  app.route('POST', '/__demo/expire', (ctx) => {
    for (const t of tokenState(ctx.state).access.values()) t.expiresAt = 0;
    ctx.json({ ok: true });
  });
  app.route('GET', '/__demo/errors', (ctx) => ctx.json(ctx.state.world.errors));
  app.route('POST', '/__demo/reset', (ctx) => {
    ctx.state.world = seed();
    delete ctx.state.oauth;
    app.faults.length = 0;
    app.requests.length = 0;
    ctx.json({ ok: true });
  });
}
