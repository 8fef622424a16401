// Block endpoints of the API server: block data, items, comments, files with versions, the
// company's image settings and the brand file.
import { requireUser, visibleCompanies } from '../lib/auth.js';

const MAX_UPLOAD = 52_428_800;
const now = () => Math.floor(Date.now() / 1000);

/** The signed-in viewer of a company key, or null after answering. Writes are refused while viewing as a client. */
export function viewer(ctx, { write = false } = {}) {
  const user = requireUser(ctx);
  if (!user) return null;
  const as = ctx.req.headers['x-tavlo-as-client'];
  if (write && as) {
    ctx.json({ error: { message: 'View-as is read-only' } }, 403);
    return null;
  }
  const c = ctx.params.c;
  const company = visibleCompanies(ctx, user).find((x) => x.id.endsWith(`/${c}`));
  if (!company) {
    ctx.json({ error: { message: 'Company not found' } }, 404);
    return null;
  }
  // A test may give a customer the staff's view of blocks (POST /__demo/staff-blocks).
  const role = (user.isAdmin || ctx.state.world.staffBlocks?.has(user.id)) && !as ? 'admin' : 'client';
  return { user, company, role };
}

function findBlock(ctx, v) {
  const world = ctx.state.world;
  const instance = (world.modules[v.company.id] ?? []).find((m) => m.instance === ctx.params.i);
  const block = instance?.blocks?.find((b) => b.key === ctx.params.b);
  const key = `${ctx.params.c}/${ctx.params.i}/${ctx.params.b}`;
  // A block that an activation made or changed in the console switched on starts without items.
  if (block && !world.blocks[key]) world.blocks[key] = [];
  const items = world.blocks[key];
  if (!block || !items) {
    ctx.json({ error: { message: 'Block not found' } }, 404);
    return null;
  }
  if (block.visibility === 'admin' && v.role !== 'admin') {
    ctx.json({ error: { message: 'Block not found' } }, 404);
    return null;
  }
  return { block, items, canWrite: v.role === 'admin' || block.visibility === 'client_write' };
}

function visible(items, role) {
  return items.filter((it) => role === 'admin' || it.data?.teamOnly !== true);
}

function target(ctx, v, { write = true } = {}) {
  const b = findBlock(ctx, v);
  if (!b) return null;
  if (write && !b.canWrite) {
    ctx.json({ error: { message: 'Non puoi modificare questo blocco' } }, 403);
    return null;
  }
  return b;
}

function findItem(ctx, v, b) {
  const it = visible(b.items, v.role).find((x) => x.id === ctx.params.id);
  if (!it) ctx.json({ error: { message: 'Elemento non trovato' } }, 404);
  return it ?? null;
}

// The viewer, their block and the item of the address; null once an error has been answered.
function itemOf(ctx, { write = false, blockWrite = write } = {}) {
  const v = viewer(ctx, write ? { write: true } : undefined);
  if (!v) return null;
  const b = target(ctx, v, { write: blockWrite });
  if (!b) return null;
  const it = findItem(ctx, v, b);
  return it ? { v, b, it } : null;
}

export default function register(app) {
  const base = '/app/blocks/:c/:i/:b';

  app.route('GET', base, (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const b = findBlock(ctx, v);
    if (!b) return;
    const hooks = ctx.state.blockHooks?.[b.block.type];
    const shown = hooks?.view ? hooks.view(visible(b.items, v.role), v) : visible(b.items, v.role);
    ctx.json({ block: hooks?.block ? hooks.block(b.block, v) : b.block, items: shown, role: v.role, me: v.user.id, canWrite: b.canWrite, canMoveAll: v.role === 'admin' || b.block.canMoveAll === true });
  });

  app.route('POST', `${base}/items`, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const b = target(ctx, v);
    if (!b) return;
    const world = ctx.state.world;
    const at = now();
    const it = {
      id: `it-${++world.nextId}`,
      data: ctx.body?.data ?? {},
      position: typeof ctx.body?.position === 'number' ? ctx.body.position : at,
      authorRole: v.role,
      authorCustomerId: v.user.id,
      createdAt: at,
      updatedAt: at,
    };
    // Block types with rules of their own (sealed records, question and report actions) check or shape the item.
    const hooks = ctx.state.blockHooks?.[b.block.type];
    if (hooks?.create && hooks.create(ctx, v, b, it) === false) return;
    b.items.push(it);
    ctx.json(it, 201);
  });

  app.route('PATCH', `${base}/items/:id`, (ctx) => {
    const found = itemOf(ctx, { write: true });
    if (!found) return;
    const { v, b, it } = found;
    const body = ctx.body ?? {};
    if (body.expected && typeof body.expected === 'object') {
      for (const [k, val] of Object.entries(body.expected)) {
        if (JSON.stringify(it.data[k] ?? null) !== JSON.stringify(val ?? null)) {
          return ctx.json({ error: { message: 'conflict: the item changed meanwhile' } }, 409);
        }
      }
    }
    if (body.expectedUpdatedAt !== undefined && body.expectedUpdatedAt !== it.updatedAt) {
      return ctx.json({ error: { message: 'conflict: the answers changed meanwhile' } }, 409);
    }
    const hooks = ctx.state.blockHooks?.[b.block.type];
    if (hooks?.update) {
      if (hooks.update(ctx, v, b, it, body.data ?? {}) === false) return;
    } else Object.assign(it.data, body.data ?? {});
    if (typeof body.position === 'number') it.position = body.position;
    it.updatedAt = Math.max(now(), it.updatedAt + 1);
    ctx.json(it);
  });

  app.route('DELETE', `${base}/items/:id`, (ctx) => {
    const found = itemOf(ctx, { write: true });
    if (!found) return;
    const { v, b, it } = found;
    const hooks = ctx.state.blockHooks?.[b.block.type];
    if (hooks?.remove && hooks.remove(ctx, v, b, it) === false) return;
    b.items.splice(b.items.indexOf(it), 1);
    ctx.state.world.files.delete(it.id);
    ctx.send(204);
  });

  app.route('POST', `${base}/items/:id/comments`, (ctx) => {
    const found = itemOf(ctx, { write: true, blockWrite: false });
    if (!found) return;
    const { v, b, it } = found;
    const text = String(ctx.body?.text ?? '').trim();
    if (!text) return ctx.json({ error: { message: 'Il commento è vuoto' } }, 400);
    it.data.comments = [...(Array.isArray(it.data.comments) ? it.data.comments : []), {
      text, at: new Date().toISOString(), by: v.role === 'admin' ? 'tavlo' : 'client', author: { id: v.user.id, name: v.user.displayName },
    }];
    it.updatedAt = Math.max(now(), it.updatedAt + 1);
    ctx.json(it);
  });

  app.route('PUT', `${base}/files`, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const b = target(ctx, v);
    if (!b) return;
    if (ctx.raw.length > MAX_UPLOAD) return ctx.json({ error: { message: 'File oltre i 50 MB' } }, 413);
    const world = ctx.state.world;
    const at = now();
    const data = {
      name: ctx.query.get('name') || 'file',
      size: ctx.raw.length,
      type: ctx.req.headers['content-type'] || 'application/octet-stream',
      folder: ctx.query.get('folder') || null,
    };
    if (ctx.query.get('team_only') === '1' && v.role === 'admin') data.teamOnly = true;
    const it = { id: `it-${++world.nextId}`, data, position: at, authorRole: v.role, authorCustomerId: v.user.id, createdAt: at, updatedAt: at };
    world.files.set(it.id, { bytes: Buffer.from(ctx.raw), versions: new Map() });
    b.items.push(it);
    ctx.json(it, 201);
  });

  app.route('PUT', `${base}/items/:id/file`, (ctx) => {
    const found = itemOf(ctx, { write: true });
    if (!found) return;
    const { v, b, it } = found;
    if (ctx.raw.length > MAX_UPLOAD) return ctx.json({ error: { message: 'File oltre i 50 MB' } }, 413);
    const world = ctx.state.world;
    const stored = world.files.get(it.id) ?? { bytes: Buffer.alloc(0), versions: new Map() };
    if (ctx.query.get('keep_version') === '1') {
      const current = typeof it.data.version === 'number' ? it.data.version : 1;
      stored.versions.set(current, stored.bytes);
      it.data.versions = [...(it.data.versions ?? []), {
        v: current, name: it.data.name, type: it.data.type, size: it.data.size, at: it.updatedAt, by: { name: v.user.displayName },
      }];
      it.data.version = current + 1;
    }
    stored.bytes = Buffer.from(ctx.raw);
    world.files.set(it.id, stored);
    Object.assign(it.data, { name: ctx.query.get('name') || it.data.name, size: ctx.raw.length, type: ctx.req.headers['content-type'] || it.data.type, updatedAt: now() });
    it.updatedAt = Math.max(now(), it.updatedAt + 1);
    ctx.json(it);
  });

  app.route('GET', `${base}/items/:id/file`, (ctx) => {
    const found = itemOf(ctx);
    if (!found) return;
    const { v, b, it } = found;
    const stored = ctx.state.world.files.get(it.id);
    if (!stored) return ctx.json({ error: { message: 'File non trovato' } }, 404);
    const ver = ctx.query.get('v');
    const bytes = ver ? stored.versions.get(Number(ver)) : stored.bytes;
    if (!bytes) return ctx.json({ error: { message: 'Versione non trovata' } }, 404);
    ctx.send(200, bytes, { 'content-type': it.data.type || 'application/octet-stream' });
  });

  app.route('GET', '/app/companies/:c/image-settings', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    ctx.json(ctx.state.world.console?.imageSettings?.[ctx.params.c] ?? { enabled: true, maxSide: 2000, quality: 82 });
  });

  app.route('GET', '/app/brand/:c/:i/brand.md', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const world = ctx.state.world;
    const lines = [`# Brand di ${v.company.name}`, ''];
    for (const [k, items] of Object.entries(world.blocks)) {
      if (!k.startsWith(`${ctx.params.c}/${ctx.params.i}/`)) continue;
      for (const it of items) {
        if (it.data.hex) lines.push(`- ${it.data.name}: ${it.data.hex}`);
        else if (it.data.family && it.data.kind !== 'style') lines.push(`- Carattere ${it.data.family} (${it.data.role ?? ''})`);
      }
    }
    ctx.send(200, Buffer.from(lines.join('\n') + '\n'), { 'content-type': 'text/markdown; charset=utf-8' });
  });

  app.route('GET', '/app/notices/prefs', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    ctx.json(ctx.state.world.noticePrefs ?? { emails: true, weekly: false });
  });
}
