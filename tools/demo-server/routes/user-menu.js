// What the user menu reaches: the e-mail notice switch (PUT /app/notices/prefs; the GET is beside the
// blocks) and the staff's live keys for Tessary, whose secret is in the creation reply only.
import { randomBytes } from 'node:crypto';
import { requireUser } from '../lib/auth.js';
import { extendWorld } from '../lib/extend.js';
import { staffRoute } from './staff-console.js';

const seedKeys = (w) => {
  w.liveKeys ??= {
    next: 3,
    list: [
      { id: 'lk-2', label: 'MacBook Pro di Marco', createdAt: '2026-11-20T09:12:00Z', lastUsedAt: '2026-12-15T17:40:00Z' },
      { id: 'lk-1', label: 'iMac studio', createdAt: '2026-10-30T15:00:00Z', lastUsedAt: null },
    ],
  };
  return w;
};

export default function register(app) {
  extendWorld(app, seedKeys);

  app.route('PUT', '/app/notices/prefs', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const w = ctx.state.world;
    const prefs = (w.noticePrefs ??= { emails: true, weekly: false });
    for (const k of ['emails', 'weekly']) {
      if (k in (ctx.body ?? {})) {
        if (typeof ctx.body[k] !== 'boolean') return ctx.json({ error: { message: `${k} non valido` } }, 400);
        prefs[k] = ctx.body[k];
      }
    }
    ctx.json(prefs);
  });

  staffRoute(app, 'GET', '/app/admin/live-keys', (ctx) => ctx.json({ keys: ctx.state.world.liveKeys.list }));

  staffRoute(app, 'POST', '/app/admin/live-keys', (ctx) => {
    const keys = ctx.state.world.liveKeys;
    const label = String(ctx.body?.label ?? '').slice(0, 60);
    const key = { id: `lk-${keys.next++}`, label, createdAt: new Date().toISOString(), lastUsedAt: null };
    keys.list.unshift(key);
    ctx.json({ ...key, key: `tsk_live_${randomBytes(18).toString('base64url')}` }, 201);
  });

  staffRoute(app, 'DELETE', '/app/admin/live-keys/:id', (ctx) => {
    const keys = ctx.state.world.liveKeys;
    const at = keys.list.findIndex((k) => k.id === ctx.params.id);
    if (at < 0) return ctx.json({ error: { message: 'Chiave non trovata' } }, 404);
    keys.list.splice(at, 1);
    ctx.send(204);
  });
}
