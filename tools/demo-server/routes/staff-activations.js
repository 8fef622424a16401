// The staff console's module activations under /app/admin: the modules' manifests, and adding,
// changing and removing a company's activations with their logos. A saved block configuration decides
// which blocks (and with which visibility) the client application lists for the activation.
import { staffRoute } from './staff-console.js';
import { companyKey } from '../lib/staff-console-seed.js';

const STATUSES = ['disabled', 'active', 'trial', 'paused'];
const GROUPS = ['', 'sites', 'messaging', 'admin', 'integrations', 'other'];
const DATE = /^\d{4}-\d{2}-\d{2}$/;
const LOGO_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'];
const LOGO_MAX = 5 * 1024 * 1024;

// The logo's address on this server, as the page that shows it must reach it.
const logoUrl = (ctx, instance) => `${ctx.req.socket.encrypted ? 'https' : 'http'}://${ctx.req.headers.host}/__demo/module-logo/${encodeURIComponent(instance)}?v=${Date.now()}`;
const findCompany = (world, key) => world.companies.find((c) => companyKey(c.id) === key);
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

// One manifest per module id, from the blocks its first seeded activation carries: the full list, kept
// apart from the activations, whose own lists follow their configuration.
function manifests(world) {
  if (!world.console.manifests) {
    const out = {};
    for (const list of Object.values(world.modules)) {
      for (const m of list) {
        out[m.id] ??= {
          blocks: (m.blocks ?? []).map(({ visibility, enabled, ...b }) => ({
            ...b, key: b.key ?? b.id, default: { enabled: enabled !== false, visibility: visibility ?? 'client_read' },
          })),
        };
      }
    }
    world.console.manifests = out;
  }
  return world.console.manifests;
}

// The activation's fields, checked; an error text for the first one that is wrong.
function readFields(body, { creating }) {
  const b = isObject(body) ? body : {};
  const out = {};
  if ('label' in b) {
    if (typeof b.label !== 'string' || b.label.trim().length > 80) return { error: 'Nome non valido' };
    out.label = b.label.trim();
  }
  if ('description' in b) {
    if (typeof b.description !== 'string' || b.description.length > 1000) return { error: 'Descrizione non valida' };
    out.description = b.description;
  }
  if ('icon' in b) {
    if (typeof b.icon !== 'string' || b.icon.length > 64) return { error: 'Icona non valida' };
    out.icon = b.icon;
  }
  if ('group' in b) {
    if (!GROUPS.includes(b.group ?? '')) return { error: 'Gruppo non valido' };
    out.group = b.group ?? '';
  }
  if ('status' in b || creating) {
    if (!STATUSES.includes(b.status)) return { error: 'Stato non valido' };
    out.status = b.status;
  }
  for (const d of ['startsAt', 'endsAt']) {
    if (!(d in b)) continue;
    if (b[d] !== null && !DATE.test(String(b[d]))) return { error: 'Data non valida' };
    out[d] = b[d];
  }
  if (out.startsAt && out.endsAt && out.endsAt < out.startsAt) return { error: 'La fine viene prima dell\'inizio' };
  if ('notes' in b) {
    if (typeof b.notes !== 'string') return { error: 'Note non valide' };
    out.notes = b.notes;
  }
  if ('config' in b) {
    if (!isObject(b.config) || !isObject(b.config.blocks)) return { error: 'Configurazione non valida' };
    out.config = b.config;
  }
  return { fields: out };
}

// The blocks the client application lists: the manifest's, as the configuration switches them.
function blocksFor(manifest, config) {
  const own = isObject(config?.blocks) ? config.blocks : {};
  return (manifest?.blocks ?? [])
    .filter((b) => (own[b.key]?.enabled ?? b.default.enabled) !== false)
    .map(({ default: def, ...b }) => {
      const s = own[b.key] ?? {};
      const out = { ...b, visibility: s.visibility ?? def.visibility };
      if (Array.isArray(s.questions) && s.questions.length && b.type === 'form') out.questions = s.questions;
      if (Array.isArray(b.fields) && isObject(s.values)) out.fields = b.fields.map((f) => (f.key in s.values ? { ...f, value: s.values[f.key] } : f));
      return out;
    });
}

function instanceOf(ctx) {
  const w = ctx.state.world;
  const c = findCompany(w, ctx.params.c);
  const list = c ? (w.modules[c.id] ?? []) : [];
  const m = list.find((x) => x.instance === ctx.params.i);
  if (!m) ctx.json({ error: { message: 'Attivazione non trovata' } }, 404);
  return m ? { w, c, list, m } : null;
}

export default function register(app) {
  staffRoute(app, 'GET', '/app/admin/manifests', (ctx) => ctx.json({ manifests: manifests(ctx.state.world) }));

  staffRoute(app, 'POST', '/app/admin/companies/:c/modules', (ctx) => {
    const w = ctx.state.world;
    const c = findCompany(w, ctx.params.c);
    if (!c) return ctx.json({ error: { message: 'Azienda non trovata' } }, 404);
    const module = ctx.body?.module;
    const manifest = manifests(w)[module];
    if (typeof module !== 'string' || !/^[a-z_]{2,32}$/.test(module)) return ctx.json({ error: { message: 'Modulo non valido' } }, 400);
    const list = (w.modules[c.id] ??= []);
    if (module === 'site_builder' && list.some((m) => m.id === module)) return ctx.json({ error: { message: 'Questo modulo ha già la sua attivazione' } }, 409);
    const { fields, error } = readFields(ctx.body, { creating: true });
    if (error) return ctx.json({ error: { message: error } }, 400);
    w.console.nextInstance = (w.console.nextInstance ?? 0) + 1;
    const m = {
      id: module, instance: `${module.replace(/_/g, '-')}-n${w.console.nextInstance}`, label: '', description: '', icon: '', iconUrl: null, group: '',
      startsAt: null, endsAt: null, notes: '', ...fields, config: fields.config ?? {},
    };
    m.blocks = blocksFor(manifest, m.config);
    list.push(m);
    ctx.json({ instance: { id: m.instance, module, label: m.label, description: m.description, icon: m.icon, iconUrl: null, group: m.group || null,
      status: m.status, startsAt: m.startsAt, endsAt: m.endsAt, notes: m.notes, config: m.config } }, 201);
  });

  staffRoute(app, 'PUT', '/app/admin/companies/:c/modules/:i', (ctx) => {
    const found = instanceOf(ctx);
    if (!found) return;
    const { fields, error } = readFields(ctx.body, { creating: false });
    if (error) return ctx.json({ error: { message: error } }, 400);
    const start = fields.startsAt !== undefined ? fields.startsAt : found.m.startsAt;
    const end = fields.endsAt !== undefined ? fields.endsAt : found.m.endsAt;
    if (start && end && end < start) return ctx.json({ error: { message: 'La fine viene prima dell\'inizio' } }, 400);
    Object.assign(found.m, fields);
    if (fields.config) found.m.blocks = blocksFor(manifests(found.w)[found.m.id], fields.config);
    ctx.send(204);
  });

  staffRoute(app, 'DELETE', '/app/admin/companies/:c/modules/:i', (ctx) => {
    const found = instanceOf(ctx);
    if (!found) return;
    found.list.splice(found.list.indexOf(found.m), 1);
    ctx.send(204);
  });

  // Logos: the bytes are kept and served back at a demo address of their own.
  staffRoute(app, 'PUT', '/app/admin/companies/:c/modules/:i/logo', (ctx) => {
    const found = instanceOf(ctx);
    if (!found) return;
    const type = String(ctx.req.headers['content-type'] ?? '').split(';')[0].trim();
    if (!LOGO_TYPES.includes(type)) return ctx.json({ error: { message: 'Formato non supportato' } }, 415);
    const bytes = Buffer.isBuffer(ctx.raw) ? ctx.raw : Buffer.alloc(0);
    if (bytes.length === 0 || bytes.length > LOGO_MAX) return ctx.json({ error: { message: 'File vuoto o troppo grande' } }, 413);
    (found.w.console.logos ??= {})[found.m.instance] = { type, bytes };
    found.m.iconUrl = logoUrl(ctx, found.m.instance);
    ctx.send(204);
  });

  staffRoute(app, 'POST', '/app/admin/companies/:c/modules/:i/logo/favicon', (ctx) => {
    const found = instanceOf(ctx);
    if (!found) return;
    let url;
    try {
      url = new URL(String(ctx.body?.siteUrl ?? ''));
    } catch {
      return ctx.json({ error: { message: 'Indirizzo non valido' } }, 400);
    }
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return ctx.json({ error: { message: 'Indirizzo non valido' } }, 400);
    // No site is fetched: the demo draws the site's initial as its icon.
    const letter = (url.hostname.replace(/^www\./, '')[0] ?? '?').toUpperCase();
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" rx="14" fill="#0f766e"/><text x="32" y="44" font-family="sans-serif" font-size="36" text-anchor="middle" fill="#fff">${letter}</text></svg>`;
    (found.w.console.logos ??= {})[found.m.instance] = { type: 'image/svg+xml', bytes: Buffer.from(svg) };
    found.m.iconUrl = logoUrl(ctx, found.m.instance);
    ctx.send(204);
  });

  staffRoute(app, 'DELETE', '/app/admin/companies/:c/modules/:i/logo', (ctx) => {
    const found = instanceOf(ctx);
    if (!found) return;
    delete (found.w.console.logos ?? {})[found.m.instance];
    found.m.iconUrl = null;
    ctx.send(204);
  });

  app.route('GET', '/__demo/module-logo/:i', (ctx) => {
    const logo = ctx.state.world.console?.logos?.[ctx.params.i];
    if (!logo) return ctx.json({ error: { message: 'not found' } }, 404);
    ctx.send(200, logo.bytes, { 'content-type': logo.type, 'cache-control': 'no-store' });
  });
}
