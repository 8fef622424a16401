// Requests ("Richieste"): threads of messages between a company and the staff, their files and
// the unread summary.
import { requireUser, visibleCompanies } from '../lib/auth.js';
import { viewer } from './blocks.js';

const now = () => Math.floor(Date.now() / 1000);

/** Since when an open thread waits on the staff: its client's last message, when no staff answer came after it. */
function waitingSince(th) {
  if (th.status !== 'open') return null;
  const lastClient = th.messages.findLast((m) => m.role === 'client');
  const lastAdmin = th.messages.findLast((m) => m.role === 'admin');
  return lastClient && (!lastAdmin || lastAdmin.createdAt < lastClient.createdAt) ? lastClient.createdAt : null;
}

const lastAtOf = (th) => th.messages[th.messages.length - 1]?.createdAt ?? th.createdAt;
const unreadBy = (th, userId) => (th.readBy?.[userId] ?? 0) < lastAtOf(th) && th.messages[th.messages.length - 1]?.author?.id !== userId;

function summary(th, userId) {
  const last = th.messages[th.messages.length - 1];
  return {
    id: th.id, subject: th.subject, status: th.status, context: th.context ?? null,
    unread: unreadBy(th, userId),
    waitingSince: waitingSince(th), lastMessageAt: lastAtOf(th),
    lastAuthor: { name: last?.author?.name ?? '', role: last?.role ?? 'client' },
    snippet: String(last?.body ?? '').replace(/[*_`#>]/g, '').slice(0, 140),
    messageCount: th.messages.length, createdAt: th.createdAt,
  };
}

const shown = (m, userId) => ({ ...m, mine: m.author?.id === userId });

const newestFirst = (a, b) => b.lastAt - a.lastAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

// A company's list in the pages' order (newest message first, then by id), one per status asked for,
// with each reader's counts: kept until a thread of that list changes, so that a page of a long list
// costs the summaries of its own rows rather than a summary and a sort of every thread. Every route
// that changes a thread says so (`changed`, or `read` when only who read what moved).
const orders = new WeakMap();
function ordered(list, status) {
  let kept = orders.get(list);
  if (!kept) orders.set(list, (kept = new Map()));
  let order = kept.get(status);
  if (!order) {
    const rows = [];
    for (const th of list) if (status === 'all' || th.status === status) rows.push({ th, lastAt: lastAtOf(th), id: th.id });
    rows.sort(newestFirst);
    order = { rows, counts: new Map() };
    kept.set(status, order);
  }
  return order;
}
function countsOf(order, userId) {
  let counts = order.counts.get(userId);
  if (!counts) {
    counts = { open: 0, closed: 0, all: order.rows.length, unread: 0 };
    for (const { th } of order.rows) {
      counts[th.status] += 1;
      if (unreadBy(th, userId)) counts.unread += 1;
    }
    order.counts.set(userId, counts);
  }
  return counts;
}
const changed = (list) => orders.delete(list);
const read = (list) => {
  for (const order of orders.get(list)?.values() ?? []) order.counts.clear();
};

export default function register(app) {
  const threadsOf = (ctx) => (ctx.state.world.threads[ctx.params.c] ??= []);
  const findThread = (ctx) => {
    const th = threadsOf(ctx).find((x) => x.id === ctx.params.t);
    if (!th) ctx.json({ error: { message: 'Richiesta non trovata' } }, 404);
    return th;
  };
  const attachments = (ctx, ids) =>
    (Array.isArray(ids) ? ids : []).map((id) => ctx.state.world.messageFiles.get(id)).filter(Boolean).map(({ id, name, type }) => ({ id, name, type }));
  const author = (v) => ({ id: v.user.id, name: v.user.displayName, email: v.user.email });

  app.route('GET', '/app/messages-unread', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const byCompany = {};
    const waiting = {};
    for (const c of visibleCompanies(ctx, user)) {
      const key = c.id.slice(c.id.lastIndexOf('/') + 1);
      const order = ordered(ctx.state.world.threads[key] ?? [], 'all');
      byCompany[key] = countsOf(order, user.id).unread;
      if (order.waiting === undefined) {
        order.waiting = null;
        for (const { th } of order.rows) {
          const w = waitingSince(th);
          if (w && (order.waiting === null || w < order.waiting)) order.waiting = w;
        }
      }
      if (order.waiting !== null) waiting[key] = order.waiting;
    }
    ctx.json({ byCompany, waiting });
  });

  // The whole list, or with `limit` one page of it, newest first, with the cursor of the next page
  // (`after`, null after the last one) and the counts of the whole list.
  app.route('GET', '/app/messages/:c', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const status = ctx.query.get('status') ?? 'all';
    const limit = Number(ctx.query.get('limit'));
    if (!ctx.query.has('limit')) {
      return ctx.json({ threads: threadsOf(ctx).map((th) => summary(th, v.user.id)).filter((s) => status === 'all' || s.status === status) });
    }
    if (!Number.isInteger(limit) || limit < 1) return ctx.json({ error: { message: 'limit non valido' } }, 400);
    const order = ordered(threadsOf(ctx), status);
    const { rows } = order;
    const after = ctx.query.get('after');
    let from = 0;
    if (after) {
      // The first row past the cursor: rows before it are newer, or as new with a smaller id.
      const [at, id] = [Number(after.slice(0, after.indexOf(':'))), after.slice(after.indexOf(':') + 1)];
      const past = (r) => r.lastAt < at || (r.lastAt === at && r.id > id);
      let lo = 0;
      let hi = rows.length;
      while (lo < hi) {
        const mid = (lo + hi) >>> 1;
        if (past(rows[mid])) hi = mid;
        else lo = mid + 1;
      }
      from = lo;
    }
    const threads = rows.slice(from, from + limit).map((r) => summary(r.th, v.user.id));
    const last = threads.at(-1);
    const counts = countsOf(order, v.user.id);
    ctx.json({ threads, next: from + limit < rows.length && last ? `${last.lastMessageAt}:${last.id}` : null, counts: { ...counts } });
  });

  app.route('PUT', '/app/messages/:c/files', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    if (ctx.raw.length > 52_428_800) return ctx.json({ error: { message: 'File oltre i 50 MB' } }, 413);
    const world = ctx.state.world;
    const id = `f-${++world.nextId}`;
    const rec = { id, name: ctx.query.get('name') || 'file', type: ctx.req.headers['content-type'] || 'application/octet-stream', bytes: Buffer.from(ctx.raw) };
    world.messageFiles.set(id, rec);
    ctx.json({ id, name: rec.name, type: rec.type }, 201);
  });

  app.route('GET', '/app/messages/:c/:t/files/:f', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const th = findThread(ctx);
    if (!th) return;
    const cited = th.messages.some((m) => (m.attachments ?? []).some((a) => a.id === ctx.params.f));
    const rec = ctx.state.world.messageFiles.get(ctx.params.f);
    if (!cited || !rec) return ctx.json({ error: { message: 'File non trovato' } }, 404);
    ctx.send(200, rec.bytes, { 'content-type': rec.type });
  });

  app.route('POST', '/app/messages/:c', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const world = ctx.state.world;
    const subject = String(ctx.body?.subject ?? '').trim();
    if (!subject) return ctx.json({ error: { message: "Manca l'oggetto" } }, 400);
    const at = now();
    const th = {
      id: `th-${++world.nextId}`, subject, status: 'open', context: ctx.body?.context ?? null, createdAt: at, readBy: { [v.user.id]: at },
      messages: [{ id: `m-${++world.nextId}`, role: v.role, author: author(v), body: String(ctx.body?.body ?? ''), attachments: attachments(ctx, ctx.body?.attachments), createdAt: at }],
    };
    threadsOf(ctx).unshift(th);
    changed(threadsOf(ctx));
    ctx.json({ thread: summary(th, v.user.id), messages: th.messages.map((m) => shown(m, v.user.id)) }, 201);
  });

  app.route('GET', '/app/messages/:c/:t', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const th = findThread(ctx);
    if (!th) return;
    // Reading marks the thread read, except for a staff member only looking as the client.
    if (!ctx.req.headers['x-tavlo-as-client']) {
      const lastAt = th.messages.at(-1)?.createdAt ?? 0;
      th.readBy = { ...(th.readBy ?? {}), [v.user.id]: Math.max(now(), lastAt) };
      read(threadsOf(ctx));
    }
    ctx.json({ thread: summary(th, v.user.id), messages: th.messages.map((m) => shown(m, v.user.id)) });
  });

  app.route('POST', '/app/messages/:c/:t', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const th = findThread(ctx);
    if (!th) return;
    const at = Math.max(now(), (th.messages.at(-1)?.createdAt ?? 0) + 1);
    const message = { id: `m-${++ctx.state.world.nextId}`, role: v.role, author: author(v), body: String(ctx.body?.body ?? ''), attachments: attachments(ctx, ctx.body?.attachments), createdAt: at };
    if (!message.body.trim() && message.attachments.length === 0) return ctx.json({ error: { message: 'Il messaggio è vuoto' } }, 400);
    th.messages.push(message);
    th.status = 'open';
    th.readBy = { ...(th.readBy ?? {}), [v.user.id]: at };
    changed(threadsOf(ctx));
    ctx.json({ thread: summary(th, v.user.id), message: shown(message, v.user.id) });
  });

  app.route('PATCH', '/app/messages/:c/:t', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const th = findThread(ctx);
    if (!th) return;
    if (ctx.body?.status === 'open' || ctx.body?.status === 'closed') th.status = ctx.body.status;
    changed(threadsOf(ctx));
    ctx.json({ thread: summary(th, v.user.id) });
  });

  app.route('DELETE', '/app/messages/:c/:t', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const th = findThread(ctx);
    if (!th) return;
    if (v.role !== 'admin' || th.status !== 'closed') return ctx.json({ error: { message: 'Si eliminano solo le richieste chiuse' } }, 403);
    const list = threadsOf(ctx);
    list.splice(list.indexOf(th), 1);
    changed(list);
    ctx.send(204);
  });

  // A company's requests replaced by `threads` made-up ones (one in three open, one in five unread, every
  // tenth waiting), for the benchmark of the inbox and the long list's road: POST /__demo/requests/seed
  // {company, threads}; without `threads`, the company's requests as they were before the first seeding.
  const before = new WeakMap();
  app.route('POST', '/__demo/requests/seed', (ctx) => {
    const world = ctx.state.world;
    const company = String(ctx.body?.company ?? '');
    if (!before.has(world)) before.set(world, {});
    const kept = before.get(world);
    if (company && ctx.body?.threads == null) {
      if (company in kept) world.threads[company] = kept[company];
      if (world.threads[company]) changed(world.threads[company]);
      delete kept[company];
      return ctx.json({ ok: true });
    }
    const count = Number(ctx.body?.threads);
    if (!company || !Number.isInteger(count) || count < 0 || count > 100_000) return ctx.json({ error: { message: 'company and threads' } }, 400);
    if (!(company in kept)) kept[company] = world.threads[company] ?? [];
    const staff = { id: 'gid://shopify/Customer/9002', name: 'Marco Staff', email: 'staff@tavlo.studio' };
    const client = { id: 'gid://shopify/Customer/9001', name: 'Giulia Demo', email: 'demo@tavlo.studio' };
    const start = now() - count * 600;
    const list = [];
    for (let i = 0; i < count; i++) {
      const at = start + i * 600;
      const open = i % 3 === 0;
      const fromClient = i % 10 === 0;
      list.push({
        id: `th-s${i}`, subject: `Richiesta ${i + 1}: ${['preventivo', 'fattura', 'consegna', 'logo', 'sito'][i % 5]} del cliente`,
        status: open ? 'open' : 'closed', context: null, createdAt: at - 3600,
        readBy: { [client.id]: i % 5 === 0 ? at - 1 : at },
        messages: [
          { id: `m-s${i}a`, role: 'client', author: client, body: `Buongiorno, vi scrivo per la richiesta numero ${i + 1}: potete darci un aggiornamento sui tempi e sui costi previsti?`, attachments: [], createdAt: at - 3600 },
          { id: `m-s${i}b`, role: fromClient ? 'client' : 'admin', author: fromClient ? client : staff, body: fromClient ? 'Avete novità?' : `Certo, vi aggiorniamo entro la settimana sulla richiesta ${i + 1}.`, attachments: [], createdAt: at },
        ],
      });
    }
    world.threads[company] = list.reverse();
    ctx.json({ ok: true, threads: count });
  });

  // A staff answer arriving, for tests and demos: POST /__demo/answer {company, thread, body}.
  app.route('POST', '/__demo/answer', (ctx) => {
    const world = ctx.state.world;
    const list = world.threads[ctx.body?.company] ?? [];
    const th = list.find((x) => x.id === ctx.body?.thread);
    if (!th) return ctx.json({ error: { message: 'no such thread' } }, 404);
    changed(list);
    const at = Math.max(now(), (th.messages.at(-1)?.createdAt ?? 0) + 1);
    th.messages.push({ id: `m-${++world.nextId}`, role: 'admin', author: { id: 'gid://shopify/Customer/9002', name: 'Marco Staff', email: 'staff@tavlo.studio' }, body: String(ctx.body?.body ?? ''), attachments: [], createdAt: at });
    ctx.json({ ok: true });
  });
}
