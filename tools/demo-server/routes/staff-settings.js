// A company's settings in the staff console: its contacts (added, with the welcome e-mail; the weekly
// e-mail; removed), its logo (uploaded bytes kept and served back at a demo address of their own) and how
// images are prepared before upload. Loaded after staff-console.js, whose world it extends.
//
// An address whose domain ends in ".invalid" is added but its welcome e-mail fails; GET
// /__demo/welcomes lists the welcome e-mails "sent".
import { extendWorld } from '../lib/extend.js';
import { companyKey } from '../lib/staff-console-seed.js';
import { staffRoute } from './staff-console.js';

const LOGO_TYPES = ['image/png', 'image/jpeg', 'image/webp', 'image/svg+xml'];
const LOGO_MAX = 5 * 1024 * 1024;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

const findCompany = (world, key) => world.companies.find((c) => companyKey(c.id) === key);
const logoUrl = (ctx, key, n) => `${ctx.req.socket.encrypted ? 'https' : 'http'}://${ctx.req.headers.host}/__demo/company-logo/${encodeURIComponent(key)}?v=${n}`;

const seedSettings = (w) => {
  w.console.welcomes ??= [];
  w.console.companyLogos ??= {};
  w.console.nextContact ??= 100;
  return w;
};

/** The company of the address and its contact list, or null once a 404 is answered. */
function companyOf(ctx) {
  const w = ctx.state.world;
  const c = findCompany(w, ctx.params.c);
  if (!c) {
    ctx.json({ error: { message: 'Azienda non trovata' } }, 404);
    return null;
  }
  return { w, c, contacts: (w.console.contacts[ctx.params.c] ??= []) };
}

export default function register(app) {
  extendWorld(app, seedSettings);

  staffRoute(app, 'POST', '/app/admin/companies/:c/contacts', (ctx) => {
    const found = companyOf(ctx);
    if (!found) return;
    const { w, c, contacts } = found;
    const email = String(ctx.body?.email ?? '').trim().toLowerCase();
    if (!EMAIL.test(email)) return ctx.json({ error: { message: 'Email non valida' } }, 400);
    if (contacts.some((p) => p.email === email)) return ctx.json({ error: { message: 'Questo contatto c\'è già' } }, 409);
    // A new address becomes a customer of the shop, who can then sign in to this company.
    let customer = w.customers.find((x) => x.email === email);
    if (!customer) {
      customer = { id: `gid://shopify/Customer/${9500 + ++w.console.nextContact}`, email, displayName: '', companies: [], isAdmin: false };
      w.customers.push(customer);
    }
    if (!customer.companies.includes(c.id)) customer.companies.push(c.id);
    const contact = {
      id: `ct-n${++w.console.nextContact}`, customerId: customer.id, email, name: customer.displayName ?? '', avatarUrl: null,
      role: 'owner', modules: [], weekly: false,
    };
    contacts.push(contact);
    if (ctx.body?.notify !== true) return ctx.send(204);
    const failed = email.endsWith('.invalid');
    if (!failed) w.console.welcomes.push({ email, company: ctx.params.c, name: c.name });
    ctx.json({ contact, onboarding: failed ? 'failed' : 'sent' }, 201);
  });

  staffRoute(app, 'PUT', '/app/admin/companies/:c/contacts/:customer/weekly', (ctx) => {
    const found = companyOf(ctx);
    if (!found) return;
    const contact = found.contacts.find((p) => p.customerId === ctx.params.customer);
    if (!contact) return ctx.json({ error: { message: 'Contatto non trovato' } }, 404);
    if (typeof ctx.body?.on !== 'boolean') return ctx.json({ error: { message: 'Valore non valido' } }, 400);
    contact.weekly = ctx.body.on;
    ctx.send(204);
  });

  staffRoute(app, 'DELETE', '/app/admin/companies/:c/contacts/:id', (ctx) => {
    const found = companyOf(ctx);
    if (!found) return;
    const { w, c, contacts } = found;
    const at = contacts.findIndex((p) => p.id === ctx.params.id);
    if (at < 0) return ctx.json({ error: { message: 'Contatto non trovato' } }, 404);
    const [gone] = contacts.splice(at, 1);
    // The customer stays in the shop but no longer signs in to this company.
    const customer = w.customers.find((x) => x.id === gone.customerId);
    if (customer && !customer.isAdmin) customer.companies = customer.companies.filter((id) => id !== c.id);
    ctx.send(204);
  });

  staffRoute(app, 'PUT', '/app/admin/companies/:c/logo', (ctx) => {
    const found = companyOf(ctx);
    if (!found) return;
    const { w, c } = found;
    const type = String(ctx.req.headers['content-type'] ?? '').split(';')[0].trim();
    if (!LOGO_TYPES.includes(type)) return ctx.json({ error: { message: 'Formato non supportato: PNG, JPG, WebP o SVG' } }, 415);
    const bytes = Buffer.isBuffer(ctx.raw) ? ctx.raw : Buffer.alloc(0);
    if (bytes.length === 0) return ctx.json({ error: { message: 'Il file è vuoto' } }, 400);
    if (bytes.length > LOGO_MAX) return ctx.json({ error: { message: 'Il logo supera i 5 MB' } }, 413);
    const n = ++w.console.nextContact;
    w.console.companyLogos[ctx.params.c] = { type, bytes, filename: ctx.query.get('filename') ?? '' };
    c.logo = { id: `lg-${n}`, url: logoUrl(ctx, ctx.params.c, n), alt: ctx.query.get('alt') || c.name };
    ctx.send(204);
  });

  staffRoute(app, 'DELETE', '/app/admin/companies/:c/logo', (ctx) => {
    const found = companyOf(ctx);
    if (!found) return;
    delete found.w.console.companyLogos[ctx.params.c];
    found.c.logo = null;
    ctx.send(204);
  });

  app.route('GET', '/__demo/company-logo/:c', (ctx) => {
    const logo = ctx.state.world.console?.companyLogos?.[ctx.params.c];
    if (!logo) return ctx.json({ error: { message: 'not found' } }, 404);
    ctx.send(200, logo.bytes, { 'content-type': logo.type, 'cache-control': 'no-store' });
  });

  // The company's image settings; routes/blocks.js answers their reading to anyone who sees the company.
  staffRoute(app, 'PUT', '/app/companies/:c/image-settings', (ctx) => {
    const found = companyOf(ctx);
    if (!found) return;
    const { enabled, maxSide, quality } = ctx.body ?? {};
    const whole = (v, low, high) => Number.isInteger(v) && v >= low && v <= high;
    if (typeof enabled !== 'boolean' || !whole(maxSide, 256, 8000) || !whole(quality, 40, 100)) {
      return ctx.json({ error: { message: 'Impostazioni non valide: lato da 256 a 8000, qualità da 40 a 100' } }, 400);
    }
    const settings = { enabled, maxSide, quality };
    found.w.console.imageSettings[ctx.params.c] = settings;
    ctx.json(settings);
  });

  app.route('GET', '/__demo/welcomes', (ctx) => ctx.json({ sent: ctx.state.world.console.welcomes }));
}
