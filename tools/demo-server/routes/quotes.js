// Quotes and catalogue endpoints of the API server: the quotes of a module instance with their
// statistics, settings, PDF and accounting-software link; the company's catalogue with its upload
// password, search, short-lived tokens for the catalogue's MCP tool, and that MCP server over HTTP.
import { randomBytes, scryptSync } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';
import { quoteTotals } from '../../../ui/src/lib/quotes/money.js';
import { catalogProducts, catalogSeed, quotesSeed } from '../lib/quotes-seed.js';
import { quotePdf } from '../lib/quote-pdf.js';
import { random } from '../lib/tokens.js';
import { viewer } from './blocks.js';

const STATUSES = ['draft', 'sent', 'accepted', 'rejected'];
const SORTS = ['recent', 'oldest', 'updated', 'total_desc', 'total_asc', 'customer'];
const SOURCES = ['easyfatt', 'fattureincloud', 'teamsystem', 'zucchetti', 'passepartout', 'shopify', 'woocommerce', 'site', 'file', 'other'];
const PRICE_FIELDS = Array.from({ length: 9 }, (_, i) => [`gross${i + 1}`, `net${i + 1}`]).flat();
const MCP_TOKEN_TTL = 600;
const now = () => Math.floor(Date.now() / 1000);

/** A verifier of a password (scrypt with a salt); the password itself is never kept. */
function verifierOf(password) {
  const salt = randomBytes(16);
  return `scrypt$${salt.toString('base64')}$${scryptSync(password, salt, 32).toString('base64')}`;
}
const newPassword = () => randomBytes(18).toString('base64url');

function catalogOf(world, key) {
  world.catalogs ??= {};
  world.catalogs[key] ??= catalogSeed(key, key === '101' ? catalogProducts() : []);
  return world.catalogs[key];
}

function quotesOf(ctx, v) {
  const world = ctx.state.world;
  const mod = (world.modules[v.company.id] ?? []).find((m) => m.instance === ctx.params.i && m.id === 'quotes');
  if (!mod) {
    ctx.json({ error: { message: 'Modulo non trovato' } }, 404);
    return null;
  }
  world.quotes ??= {};
  const key = `${ctx.params.c}/${ctx.params.i}`;
  world.quotes[key] ??= quotesSeed(v.company);
  return world.quotes[key];
}

export function catalogRecord(ctx, key) {
  const cat = catalogOf(ctx.state.world, key);
  const origin = `${ctx.req.socket.encrypted ? 'https' : 'http'}://${ctx.req.headers.host}`;
  return {
    source: cat.source,
    where: cat.where,
    count: cat.products.length,
    lastSync: cat.lastSync,
    easyfatt: { url: `${origin}/easyfatt/${key}/products`, login: cat.login, hasKey: !!cat.verifier },
    priceField: cat.priceField ?? 'gross1',
  };
}

const text = (v, max = 2000) => (typeof v === 'string' ? v.slice(0, max) : '');
const num = (v, lo, hi, fallback) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : fallback);

function cleanCustomer(c) {
  const o = c && typeof c === 'object' ? c : {};
  return Object.fromEntries(['company', 'name', 'vat', 'email', 'phone', 'address'].map((k) => [k, text(o[k], 400)]));
}
function cleanLines(lines, vat) {
  return (Array.isArray(lines) ? lines : []).slice(0, 500).map((l) => {
    const o = l && typeof l === 'object' ? l : {};
    return {
      code: text(o.code, 100),
      description: text(o.description, 4000),
      qty: num(o.qty, -1e9, 1e9, 1),
      um: text(o.um, 20),
      price: num(o.price, -1e9, 1e9, 0),
      discount: num(o.discount, 0, 100, 0),
      vat: num(o.vat, 0, 100, vat),
    };
  });
}

function matches(q, settings, text) {
  if (!text) return true;
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  const hay = [
    `${settings.prefix}${q.number}/${q.year}`, q.customer.company, q.customer.name, q.customer.email, q.notes,
    ...q.lines.map((l) => `${l.code} ${l.description}`),
  ].join(' ').toLowerCase();
  return words.every((w) => hay.includes(w));
}

function stats(quotes) {
  const byStatus = Object.fromEntries(STATUSES.map((s) => [s, { n: 0, cents: 0 }]));
  for (const q of quotes) {
    byStatus[q.status].n++;
    byStatus[q.status].cents += q.totalCents;
  }
  return { count: quotes.length, byStatus };
}

const label = (q) => (q.customer.company || q.customer.name || '').toLowerCase();
const SORTERS = {
  recent: (a, b) => b.createdAt - a.createdAt || b.number - a.number,
  oldest: (a, b) => a.createdAt - b.createdAt || a.number - b.number,
  updated: (a, b) => b.updatedAt - a.updatedAt || b.number - a.number,
  total_desc: (a, b) => b.totalCents - a.totalCents || b.number - a.number,
  total_asc: (a, b) => a.totalCents - b.totalCents || a.number - b.number,
  customer: (a, b) => (label(a) === '' ? 1 : 0) - (label(b) === '' ? 1 : 0) || label(a).localeCompare(label(b), 'it') || b.number - a.number,
};

// The list under a query: the statistics follow the search text (not the status), total the whole query.
function listReply(ctx, data) {
  const q = (ctx.query.get('q') ?? '').trim();
  const status = ctx.query.get('status');
  const sort = SORTS.includes(ctx.query.get('sort')) ? ctx.query.get('sort') : 'recent';
  const limit = Math.min(200, Math.max(1, Number(ctx.query.get('limit')) || 50));
  const offset = Math.max(0, Number(ctx.query.get('offset')) || 0);
  const searched = data.quotes.filter((x) => matches(x, data.settings, q));
  const filtered = STATUSES.includes(status) ? searched.filter((x) => x.status === status) : searched;
  const sorted = [...filtered].sort(SORTERS[sort]);
  return { quotes: sorted.slice(offset, offset + limit), total: sorted.length, stats: stats(searched) };
}

function findQuote(ctx, data) {
  const q = data.quotes.find((x) => x.id === ctx.params.id);
  if (!q) ctx.json({ error: { message: 'Preventivo non trovato' } }, 404);
  return q ?? null;
}

function linkReply(ctx, data, password = '') {
  const l = data.link;
  const origin = `${ctx.req.socket.encrypted ? 'https' : 'http'}://${ctx.req.headers.host}`;
  const base = `${origin}/easyfatt/${ctx.params.c}/${ctx.params.i}`;
  return {
    // The password travels only in the answer that made it; later answers carry an empty text.
    link: l ? { products: `${base}/products`, quotes: `${base}/quotes`, login: l.login, password, productsSync: l.productsSync, quotesSync: l.quotesSync } : null,
    exported: ['sent', 'accepted'],
  };
}

// ---- the catalogue's MCP server -------------------------------------------------------------------

function searchProducts(cat, text, limit = 20) {
  const words = String(text ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  return cat.products
    .filter((p) => {
      const hay = `${p.code} ${p.description} ${p.category}`.toLowerCase();
      return words.every((w) => hay.includes(w));
    })
    .slice(0, limit)
    .map(({ vat, ...p }) => p);
}

function mcpServer(cat) {
  const server = new McpServer({ name: 'tavlo-catalogo', version: '1.0.0' });
  server.registerTool(
    'search_products',
    {
      description: 'Cerca nel catalogo prodotti dell\'azienda per parole chiave (nome, marca, modello, misura). Risponde con {"products":[...]}: codice, descrizione, categoria, unità, disponibilità e prezzi per listino.',
      inputSchema: { query: z.string().describe('parole chiave'), limit: z.number().int().min(1).max(50).optional() },
    },
    async ({ query, limit }) => ({ content: [{ type: 'text', text: JSON.stringify({ products: searchProducts(cat, query, limit ?? 10) }) }] }),
  );
  return server;
}

export default function register(app) {
  const base = '/app/quotes/:c/:i';

  app.route('GET', base, (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    ctx.json({ settings: data.settings, ...listReply(ctx, data), catalog: catalogRecord(ctx, ctx.params.c) });
  });

  app.route('GET', `${base}/list`, (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    ctx.json(listReply(ctx, data));
  });

  app.route('PUT', `${base}/settings`, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    const b = ctx.body ?? {};
    const issuer = b.issuer && typeof b.issuer === 'object' ? b.issuer : {};
    data.settings = {
      issuer: Object.fromEntries(['name', 'vat', 'email', 'phone', 'address', 'iban'].map((k) => [k, text(issuer[k], 400)])),
      prefix: text(b.prefix, 20),
      vat: num(b.vat, 0, 100, data.settings.vat),
      validityDays: Math.round(num(b.validityDays, 1, 365, data.settings.validityDays)),
      priceField: PRICE_FIELDS.includes(b.priceField) ? b.priceField : data.settings.priceField,
      payment: text(b.payment),
      notes: text(b.notes),
    };
    ctx.send(204);
  });

  app.route('POST', base, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    const b = ctx.body ?? {};
    const at = now();
    const lines = cleanLines(b.lines, data.settings.vat);
    const q = {
      id: `qt-${data.nextId++}`,
      year: new Date().getFullYear(),
      number: data.nextNumber++,
      status: 'draft',
      customer: cleanCustomer(b.customer),
      lines,
      notes: text(b.notes),
      validUntil: new Date((at + data.settings.validityDays * 86400) * 1000).toISOString().slice(0, 10),
      totalCents: quoteTotals(lines).total,
      createdAt: at,
      updatedAt: at,
      createdBy: v.user.id,
    };
    data.quotes.push(q);
    ctx.json(q, 201);
  });

  app.route('PATCH', `${base}/:id`, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    const q = findQuote(ctx, data);
    if (!q) return;
    const b = ctx.body ?? {};
    if (b.status !== undefined && !STATUSES.includes(b.status)) return ctx.json({ error: { message: 'Stato non valido' } }, 400);
    if (b.validUntil !== undefined && b.validUntil !== null && !/^\d{4}-\d{2}-\d{2}$/.test(b.validUntil)) {
      return ctx.json({ error: { message: 'Data non valida' } }, 400);
    }
    if (b.customer !== undefined) q.customer = cleanCustomer(b.customer);
    if (b.lines !== undefined) q.lines = cleanLines(b.lines, data.settings.vat);
    if (b.notes !== undefined) q.notes = text(b.notes);
    if (b.validUntil !== undefined) q.validUntil = b.validUntil;
    if (b.status !== undefined) q.status = b.status;
    q.totalCents = quoteTotals(q.lines).total;
    q.updatedAt = Math.max(now(), q.updatedAt + 1);
    ctx.json(q);
  });

  app.route('DELETE', `${base}/:id`, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    const q = findQuote(ctx, data);
    if (!q) return;
    data.quotes.splice(data.quotes.indexOf(q), 1);
    ctx.send(204);
  });

  app.route('GET', `${base}/:id/pdf`, async (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const data = quotesOf(ctx, v);
    if (!data) return;
    const q = findQuote(ctx, data);
    if (!q) return;
    const bytes = await quotePdf(q, data.settings, ctx.query.get('brand'));
    ctx.send(200, bytes, { 'content-type': 'application/pdf' });
  });

  // The accounting-software link: staff only.
  const staffQuotes = (ctx, write) => {
    const v = viewer(ctx, write ? { write: true } : undefined);
    if (!v) return null;
    if (v.role !== 'admin') {
      ctx.json({ error: { message: 'Solo per il team' } }, 403);
      return null;
    }
    return quotesOf(ctx, v);
  };
  app.route('GET', `${base}/easyfatt`, (ctx) => {
    const data = staffQuotes(ctx, false);
    if (data) ctx.json(linkReply(ctx, data));
  });
  app.route('POST', `${base}/easyfatt`, (ctx) => {
    const data = staffQuotes(ctx, true);
    if (!data) return;
    const password = newPassword();
    const old = data.link;
    data.link = {
      login: `tavlo-${ctx.params.c}-${random(4).toLowerCase()}`,
      verifier: verifierOf(password),
      productsSync: old?.productsSync ?? null,
      quotesSync: old?.quotesSync ?? null,
    };
    ctx.json(linkReply(ctx, data, password));
  });

  // ---- the catalogue ------------------------------------------------------------------------------

  app.route('PUT', '/app/catalog/:c', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const b = ctx.body ?? {};
    if (b.source !== '' && !SOURCES.includes(b.source)) return ctx.json({ error: { message: 'Origine non valida' } }, 400);
    const cat = catalogOf(ctx.state.world, ctx.params.c);
    cat.source = b.source;
    cat.where = text(b.where).trim();
    ctx.send(204);
  });

  app.route('POST', '/app/catalog/:c/key', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const cat = catalogOf(ctx.state.world, ctx.params.c);
    const password = newPassword();
    cat.verifier = verifierOf(password);
    ctx.json({ password });
  });

  app.route('GET', '/app/catalog/:c/search', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    ctx.json({ products: searchProducts(catalogOf(ctx.state.world, ctx.params.c), ctx.query.get('q')) });
  });

  // A token for the quote-draft run: it opens this company's catalogue tool and nothing else.
  app.route('POST', '/app/catalog/:c/mcp-token', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const world = ctx.state.world;
    world.catalogTokens ??= new Map();
    const token = `tcat_${random(24)}`;
    world.catalogTokens.set(token, { company: ctx.params.c, expiresAt: Date.now() + MCP_TOKEN_TTL * 1000, customerId: v.user.id });
    ctx.json({ token, expiresIn: MCP_TOKEN_TTL });
  });

  const mcpAccess = (ctx) => {
    const header = ctx.req.headers.authorization ?? '';
    const token = header.startsWith('Bearer ') ? header.slice(7) : '';
    const t = ctx.state.world.catalogTokens?.get(token);
    if (!t || t.company !== ctx.params.c || t.expiresAt <= Date.now()) {
      ctx.json({ error: { message: 'Token del catalogo non valido' } }, 401);
      return null;
    }
    return t;
  };

  app.route('POST', '/app/catalog/:c/mcp', async (ctx) => {
    if (!mcpAccess(ctx)) return;
    const server = mcpServer(catalogOf(ctx.state.world, ctx.params.c));
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    ctx.res.on('close', () => {
      void transport.close();
      void server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(ctx.req, ctx.res, ctx.body);
  });
  for (const method of ['GET', 'DELETE']) {
    app.route(method, '/app/catalog/:c/mcp', (ctx) => {
      if (!mcpAccess(ctx)) return;
      ctx.json({ jsonrpc: '2.0', error: { code: -32000, message: 'Method not allowed.' }, id: null }, 405);
    });
  }
}
