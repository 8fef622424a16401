// The staff console's API under /app/admin: companies (list, create, change) and
// what waits on the staff with its parking. Every path answers 403 to a client's token; the list of
// paths is at GET /__demo/staff-paths, so that a test can walk all of them. (Loaded after
// routes/modules.js, whose world it extends.) The activations and manifests are in staff-activations.js.
import { requireUser } from '../lib/auth.js';
import { extendWorld } from '../lib/extend.js';
import { companyKey, consoleCompany, seedAdmin } from '../lib/staff-console-seed.js';

export const STAFF_PATHS = [];

const COLOUR = /^#[0-9a-f]{6}$/;

export function staffRoute(app, method, pattern, handler, { staffView = false } = {}) {
  STAFF_PATHS.push([method, pattern]);
  app.route(method, pattern, (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    // staffView: a customer given the staff's view of blocks (POST /__demo/staff-blocks) may use it too.
    const viewing = staffView && ctx.state.world.staffBlocks?.has(user.id);
    if (!user.isAdmin && !viewing) return ctx.json({ error: { message: 'Staff only' } }, 403);
    return handler(ctx, user);
  });
}

const findCompany = (world, key) => world.companies.find((c) => companyKey(c.id) === key);

/** Whether the client wrote in a parked request after it was parked. */
function clientMovedSince(world, p) {
  if (!p.ref.startsWith('thread:') || !p.at) return false;
  const th = (world.threads?.[p.company] ?? []).find((x) => x.id === p.ref.slice('thread:'.length));
  return !!th?.messages?.some((m) => m.role === 'client' && m.createdAt * 1000 > p.at);
}

export default function register(app) {
  extendWorld(app, seedAdmin);
  app.route('GET', '/__demo/staff-paths', (ctx) => ctx.json({ paths: STAFF_PATHS }));
  // The parked references as the server keeps them, for tests that check what a park control stored.
  app.route('GET', '/__demo/parked', (ctx) => ctx.json({ parked: ctx.state.world.console.parked.map((p) => p.ref) }));

  staffRoute(app, 'GET', '/app/admin/companies', (ctx) => {
    const w = ctx.state.world;
    ctx.json({ companies: w.companies.map((c) => consoleCompany(w, c)) });
  });

  staffRoute(app, 'POST', '/app/admin/companies', (ctx) => {
    const name = String(ctx.body?.name ?? '').trim();
    if (!name) return ctx.json({ error: { message: 'Il nome è obbligatorio' } }, 400);
    const w = ctx.state.world;
    const key = String(++w.console.nextCompany);
    const c = { id: `gid://shopify/Company/${key}`, name, color: null, colorSecondary: null, logo: null };
    w.companies.push(c);
    w.modules[c.id] = [];
    w.console.contacts[key] = [];
    ctx.json(consoleCompany(w, c), 201);
  });

  staffRoute(app, 'PATCH', '/app/admin/companies/:c', (ctx) => {
    const w = ctx.state.world;
    const c = findCompany(w, ctx.params.c);
    if (!c) return ctx.json({ error: { message: 'Azienda non trovata' } }, 404);
    const changes = ctx.body ?? {};
    if ('color' in changes && changes.color !== null && !COLOUR.test(String(changes.color))) {
      return ctx.json({ error: { message: 'Colore non valido' } }, 400);
    }
    if ('name' in changes) {
      const name = String(changes.name ?? '').trim();
      if (!name) return ctx.json({ error: { message: 'Il nome è obbligatorio' } }, 400);
      c.name = name;
    }
    if ('color' in changes) c.color = changes.color;
    const fields = (w.console.fields[ctx.params.c] ??= { webhook: null, notifyAdmins: null });
    for (const k of ['webhook', 'notifyAdmins']) if (k in changes) fields[k] = changes[k];
    ctx.send(204);
  });

  // A contact's role is addressed by its customer id (the contact's own id is for its removal).
  staffRoute(app, 'PUT', '/app/admin/companies/:c/contacts/:customer/role', (ctx) => {
    const w = ctx.state.world;
    const contact = (w.console.contacts[ctx.params.c] ?? []).find((p) => p.customerId === ctx.params.customer);
    if (!contact) return ctx.json({ error: { message: 'Contatto non trovato' } }, 404);
    const { role, modules = [] } = ctx.body ?? {};
    if (role !== 'owner' && role !== 'member') return ctx.json({ error: { message: 'Ruolo non valido' } }, 400);
    contact.role = role;
    contact.modules = role === 'owner' || !Array.isArray(modules) ? [] : modules.filter((m) => typeof m === 'string');
    ctx.send(204);
  });

  staffRoute(app, 'GET', '/app/admin/today', (ctx) => ctx.json(ctx.state.world.console.today));

  staffRoute(app, 'POST', '/app/admin/today/done', (ctx) => {
    const item = ctx.state.world.console.today.items.find((i) => i.key === ctx.body?.key);
    if (!item) return ctx.json({ error: { message: 'Voce non trovata' } }, 404);
    item.done = true;
    ctx.send(204);
  });

  staffRoute(app, 'GET', '/app/admin/calendar', (ctx) => {
    const from = Number(ctx.query.get('from'));
    const to = Number(ctx.query.get('to'));
    if (!Number.isFinite(from) || !Number.isFinite(to) || to <= from) return ctx.json({ error: { message: 'Intervallo non valido' } }, 400);
    ctx.json({ items: ctx.state.world.console.calendar.filter((e) => e.at >= from && e.at < to) });
  });

  staffRoute(app, 'POST', '/app/admin/calendar', (ctx) => {
    const { title, startsAt, endsAt, kind } = ctx.body ?? {};
    if (typeof title !== 'string' || !title.trim() || title.length > 200 || !Number.isInteger(startsAt) || !Number.isInteger(endsAt) || endsAt <= startsAt) {
      return ctx.json({ error: { message: 'Evento non valido' } }, 400);
    }
    const w = ctx.state.world.console;
    const entry = { id: `ev-new-${w.nextEvent++}`, at: startsAt, allDay: false, title: title.trim(), source: kind === 'call' ? 'call' : 'event', editable: true };
    w.calendar.push(entry);
    ctx.json(entry, 201);
  });

  staffRoute(app, 'DELETE', '/app/admin/calendar/:id', (ctx) => {
    const w = ctx.state.world.console;
    const e = w.calendar.find((x) => x.id === ctx.params.id);
    if (!e) return ctx.json({ error: { message: 'Evento non trovato' } }, 404);
    if (!e.editable) return ctx.json({ error: { message: 'Questo evento non si può rimuovere' } }, 403);
    w.calendar.splice(w.calendar.indexOf(e), 1);
    ctx.send(204);
  });

  staffRoute(app, 'GET', '/app/admin/waiting', (ctx) => {
    const w = ctx.state.world;
    // A parked request comes back once the client writes in it again.
    w.console.parked = w.console.parked.filter((p) => !clientMovedSince(w, p));
    const { waiting, parked } = w.console;
    const open = (ref) => !parked.some((p) => p.ref === ref);
    ctx.json({
      threads: waiting.threads.filter((t) => open(`thread:${t.thread}`)),
      items: waiting.items.filter((i) => open(`item:${i.item}`)),
      parked: parked.map((p) => p.ref),
    });
  }, { staffView: true });

  staffRoute(app, 'PUT', '/app/admin/waiting/park', (ctx) => {
    const { company, ref, parked } = ctx.body ?? {};
    if (typeof ref !== 'string' || !/^(thread|item):[^:]+$/.test(ref) || typeof company !== 'string') {
      return ctx.json({ error: { message: 'Riferimento non valido' } }, 400);
    }
    const list = ctx.state.world.console.parked;
    const at = list.findIndex((p) => p.ref === ref);
    if (parked === false) {
      if (at >= 0) list.splice(at, 1);
    } else if (at < 0) list.push({ company, ref, at: Date.now() });
    ctx.send(204);
  }, { staffView: true });
}
