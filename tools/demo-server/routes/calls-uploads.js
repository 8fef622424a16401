// Uploads in parts under /app/uploads/{c}/{i}/{b} (a call recording's video): start, parts, complete
// into a file item of the files block, or abort. The parts are kept in memory until complete.
import { viewer } from './blocks.js';
import { addItem } from '../lib/extend.js';
import { randomUUID } from 'node:crypto';

export default function register(app) {
  const uploads = new Map(); // id → {uploadId, key, name, type, folder, parts: Map<n, Buffer>}
  const base = '/app/uploads/:c/:i/:b';
  const staff = (ctx) => {
    const v = viewer(ctx);
    if (!v) return null;
    if (v.role !== 'admin') {
      ctx.json({ error: { message: 'Only the team uploads recordings' } }, 403);
      return null;
    }
    return v;
  };
  // The parts and the abort name the upload in the query; the complete, in its JSON body.
  const pending = (ctx, uploadId = ctx.query.get('upload')) => {
    const u = uploads.get(ctx.params.id);
    if (!u || u.uploadId !== uploadId) {
      ctx.json({ error: { message: 'No such upload' } }, 404);
      return null;
    }
    return u;
  };

  app.route('POST', base, (ctx) => {
    if (!staff(ctx)) return;
    const id = randomUUID();
    const u = { uploadId: randomUUID(), key: `${ctx.params.c}/${ctx.params.i}/${ctx.params.b}`, name: ctx.query.get('name') ?? 'file', type: String(ctx.req.headers['x-file-type'] ?? ''), folder: ctx.query.get('folder'), parts: new Map() };
    uploads.set(id, u);
    ctx.json({ id, uploadId: u.uploadId });
  });

  app.route('PUT', `${base}/:id/:part`, (ctx) => {
    if (!staff(ctx)) return;
    const u = pending(ctx);
    if (!u) return;
    const n = Number(ctx.params.part);
    if (!Number.isInteger(n) || n < 1) return ctx.json({ error: { message: 'bad part' } }, 400);
    u.parts.set(n, Buffer.from(ctx.raw));
    ctx.json({ part: n, etag: `"${n}-${ctx.raw.length}"` });
  });

  app.route('POST', `${base}/:id/complete`, (ctx) => {
    if (!staff(ctx)) return;
    const u = pending(ctx, ctx.body?.uploadId);
    if (!u) return;
    const order = (ctx.body?.parts ?? []).map((p) => p.part);
    if (order.some((n, i) => n !== i + 1) || order.length !== u.parts.size) return ctx.json({ error: { message: 'parts missing' } }, 400);
    const size = order.reduce((s, n) => s + u.parts.get(n).length, 0);
    const world = ctx.state.world;
    world.blocks[u.key] ??= [];
    world.nextId ??= 0;
    const item = addItem(world, { kind: 'file', name: ctx.body.name ?? u.name, type: ctx.body.type ?? u.type, size, parent: u.folder, teamOnly: ctx.body.teamOnly === true });
    world.blocks[u.key].push(item);
    world.uploadsDone ??= [];
    world.uploadsDone.push({ id: ctx.params.id, key: u.key, name: item.data.name, size, parts: order.length });
    uploads.delete(ctx.params.id);
    ctx.json(item);
  });

  app.route('DELETE', `${base}/:id`, (ctx) => {
    if (!staff(ctx)) return;
    const u = pending(ctx);
    if (!u) return;
    uploads.delete(ctx.params.id);
    ctx.send(204);
  });

  app.route('GET', '/__demo/uploads', (ctx) => ctx.json({ done: ctx.state.world.uploadsDone ?? [], pending: uploads.size }));
}
