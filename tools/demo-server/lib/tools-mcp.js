// The demo's business system: a real MCP server (streamable HTTP, the official SDK's low-level server, so that
// tools can describe their inputs with any JSON schema) whose tools cover what the connected-tools screens show:
// plain and nested inputs with $ref, enums with labels, dates, lists, a destructive tool and a read-only one,
// tables, a resource link, a long table and an error result. Its data lives in the world, per company.
import https from 'node:https';
import http from 'node:http';
import { Readable } from 'node:stream';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

export const STATIC_TOKEN = 'demo-gestionale-token';

const CUSTOMERS = ['Officina Rossi', 'Bar Centrale', 'Studio Bianchi', 'Ferramenta Verdi', 'Hotel Lago'];
const STATUSES = ['open', 'shipped', 'cancelled'];

export function businessSeed() {
  const orders = Array.from({ length: 24 }, (_, i) => ({
    id: `ORD-${1040 - i}`,
    customer: CUSTOMERS[i % CUSTOMERS.length],
    status: STATUSES[i % 3 === 2 ? 1 : i % 7 === 3 ? 2 : 0],
    date: new Date(Date.UTC(2026, 10, 28 - i)).toISOString().slice(0, 10),
    total: Math.round((120 + ((i * 37) % 900)) * 100) / 100,
  }));
  return { orders, shipments: [], tags: {} };
}

const ADDRESS = {
  type: 'object',
  title: 'Indirizzo',
  properties: {
    street: { type: 'string', title: 'Via' },
    city: { type: 'string', title: 'Città' },
    zipCode: { type: 'string', title: 'CAP' },
    country: { type: 'string', enum: ['IT', 'CH', 'FR', 'DE', 'AT'], 'x-enum-labels': ['Italia', 'Svizzera', 'Francia', 'Germania', 'Austria'] },
  },
  required: ['city', 'zipCode'],
};

export const TOOLS = [
  {
    name: 'find_orders',
    title: 'Trova ordini',
    description: 'Cerca gli ordini per cliente, stato e data. Risponde con una tabella.',
    annotations: { readOnlyHint: true },
    inputSchema: {
      type: 'object',
      properties: {
        customer: { type: 'string', title: 'Cliente', description: 'Nome o parte del nome' },
        status: { type: 'string', enum: STATUSES, 'x-enum-labels': ['Aperti', 'Spediti', 'Annullati'] },
        since: { type: 'string', format: 'date', title: 'Dal giorno' },
        limit: { type: ['integer', 'null'], minimum: 1, maximum: 100, title: 'Quanti al massimo' },
      },
      required: ['customer'],
    },
  },
  {
    name: 'cancel_order',
    title: 'Annulla ordine',
    description: "Annulla un ordine aperto nel gestionale. L'operazione non si può disfare.",
    annotations: { destructiveHint: true },
    inputSchema: {
      type: 'object',
      properties: {
        orderId: { type: 'string', title: 'Numero ordine' },
        reason: { anyOf: [{ type: 'string' }, { type: 'null' }], title: 'Motivo' },
        notifyCustomer: { type: 'boolean', title: 'Avvisa il cliente' },
      },
      required: ['orderId'],
    },
  },
  {
    name: 'create_shipment',
    title: 'Prepara spedizione',
    description: 'Prepara la spedizione di un ordine con indirizzo, ritiro e colli.',
    inputSchema: {
      type: 'object',
      $defs: { Address: ADDRESS, Parcel: { type: 'object', properties: { weightKg: { type: 'number', exclusiveMinimum: 0 }, fragile: { type: 'boolean' } }, required: ['weightKg'] } },
      properties: {
        orderId: { type: 'string', title: 'Numero ordine' },
        address: { $ref: '#/$defs/Address', title: 'Indirizzo di consegna' },
        pickup: { type: 'string', format: 'date-time', title: 'Ritiro' },
        parcels: { type: 'array', title: 'Colli', items: { $ref: '#/$defs/Parcel' } },
        carrier: { type: 'string', enum: ['brt', 'gls', 'sda', 'dhl', 'ups'], title: 'Corriere' },
        notes: { type: 'string', title: 'Note per il corriere', maxLength: 500 },
      },
      required: ['orderId', 'address'],
    },
  },
  {
    name: 'order_report',
    title: 'Report ordini',
    description: 'Prepara il report mensile degli ordini e risponde con il link.',
    annotations: { readOnlyHint: true },
    inputSchema: { type: 'object', properties: { month: { type: 'string', title: 'Mese', description: 'Nella forma 2026-11' } } },
  },
  {
    name: 'stock_movements',
    title: 'Movimenti di magazzino',
    description: 'Tutti i movimenti di magazzino dell’anno: una tabella lunga.',
    annotations: { readOnlyHint: true },
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'sync_inventory',
    title: 'Sincronizza magazzino',
    description: 'Allinea le giacenze con il magazzino esterno.',
    inputSchema: { type: 'object', properties: { full: { type: 'boolean', title: 'Completa' } } },
  },
  {
    name: 'archive_old_orders',
    title: 'Archivia ordini vecchi',
    description: 'Sposta in archivio gli ordini spediti da più di un anno (si possono riprendere).',
    annotations: { destructiveHint: true, readOnlyHint: true },
    inputSchema: { type: 'object', properties: { before: { type: 'string', format: 'date', title: 'Prima del' } }, required: ['before'] },
  },
  {
    name: 'tag_customers',
    title: 'Etichetta clienti',
    description: 'Mette etichette ai clienti, con una categoria ad albero.',
    inputSchema: {
      type: 'object',
      $defs: { Category: { type: 'object', properties: { name: { type: 'string' }, children: { type: 'array', items: { $ref: '#/$defs/Category' } } } } },
      properties: {
        customers: { type: 'array', items: { type: 'string' }, title: 'Clienti' },
        tags: { type: 'array', items: { enum: ['vip', 'nuovo', 'moroso', 'estero'] }, title: 'Etichette' },
        category: { $ref: '#/$defs/Category', title: 'Categoria' },
        extra: { title: 'Dati in più', description: 'Qualsiasi JSON' },
      },
      required: ['customers'],
    },
  },
];

const text = (t) => ({ content: [{ type: 'text', text: t }] });

function run(data, origin, name, args) {
  switch (name) {
    case 'find_orders': {
      const q = String(args.customer ?? '').toLowerCase();
      const rows = data.orders
        .filter((o) => o.customer.toLowerCase().includes(q))
        .filter((o) => !args.status || o.status === args.status)
        .filter((o) => !args.since || o.date >= args.since)
        .slice(0, args.limit ?? 50);
      return { content: [{ type: 'text', text: JSON.stringify({ orders: rows }) }], structuredContent: { orders: rows } };
    }
    case 'cancel_order': {
      const o = data.orders.find((x) => x.id === args.orderId);
      if (!o) return { ...text(`Nessun ordine ${args.orderId}.`), isError: true };
      if (o.status !== 'open') return { ...text(`L'ordine ${o.id} non è aperto.`), isError: true };
      o.status = 'cancelled';
      return text(`Ordine ${o.id} annullato${args.reason ? `: ${args.reason}` : ''}.${args.notifyCustomer ? ' Il cliente è stato avvisato.' : ''}`);
    }
    case 'create_shipment': {
      const s = { id: `SPD-${data.shipments.length + 1}`, ...args };
      data.shipments.push(s);
      return { content: [{ type: 'text', text: JSON.stringify(s) }] };
    }
    case 'order_report': {
      const month = args.month || '2026-11';
      return { content: [
        { type: 'text', text: `Report di ${month} pronto.` },
        { type: 'resource_link', uri: `${origin}/mcp-demo/reports/${encodeURIComponent(month)}.pdf`, name: `ordini-${month}.pdf`, title: `Report ordini ${month}`, mimeType: 'application/pdf' },
      ] };
    }
    case 'stock_movements': {
      const items = Array.from({ length: 1000 }, (_, i) => ({ n: i + 1, item: `ART-${100 + (i % 40)}`, qty: ((i * 7) % 23) - 11, day: `2026-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}` }));
      return text(JSON.stringify({ items }));
    }
    case 'sync_inventory':
      return { ...text('Il magazzino esterno non risponde: riprova più tardi.'), isError: true };
    case 'archive_old_orders': {
      const moved = data.orders.filter((o) => o.status === 'shipped' && o.date < args.before).length;
      return text(`Archiviati ${moved} ordini.`);
    }
    case 'tag_customers': {
      for (const c of args.customers ?? []) data.tags[c] = args.tags ?? [];
      return text(JSON.stringify({ tagged: args.customers ?? [], tags: args.tags ?? [] }));
    }
    default:
      return { ...text(`Strumento sconosciuto: ${name}`), isError: true };
  }
}

/** An SDK server answering `tools` (a list of tool definitions) with `call` (name, args) → MCP result. */
export function toolServer(name, tools, call) {
  const server = new Server({ name, version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async (req) => call(req.params.name, req.params.arguments ?? {}));
  return server;
}

/** Answers one streamable-HTTP request with a fresh server (stateless, JSON answers). */
export async function serveMcp(ctx, server) {
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
  ctx.res.on('close', () => {
    void transport.close();
    void server.close();
  });
  await server.connect(transport);
  await transport.handleRequest(ctx.req, ctx.res, ctx.body);
}

export function businessServer(data, origin) {
  return toolServer('gestionale-demo', TOOLS, async (name, args) => run(data, origin, name, args));
}

// ---- the API server's side: an MCP client of the connected server ---------------------------------

/**
 * A fetch for the MCP client over node:http(s). The demo's own certificate comes from its own authority, which
 * Node does not trust: an https server on this machine is accepted only when it shows exactly the certificate
 * that this server shows (`pinned`, DER bytes).
 */
function pinnedFetch(pinned) {
  return (url, init = {}) =>
    new Promise((resolve, reject) => {
      const u = new URL(url);
      const mod = u.protocol === 'https:' ? https : http;
      const headers = Object.fromEntries(new Headers(init.headers ?? {}).entries());
      const pin = u.protocol === 'https:' && pinned;
      const req = mod.request(u, {
        method: init.method ?? 'GET',
        headers,
        signal: init.signal,
        // one connection per request, each checked as it is made, before anything is sent on it
        ...(pin ? { rejectUnauthorized: false, agent: false } : {}),
      }, (res) => {
        const h = new Headers();
        for (const [k, v] of Object.entries(res.headers)) if (v !== undefined) h.set(k, Array.isArray(v) ? v.join(', ') : v);
        const body = res.statusCode === 204 || res.statusCode === 202 ? null : Readable.toWeb(res);
        resolve(new Response(body, { status: res.statusCode, headers: h }));
      });
      if (pin) {
        req.on('socket', (socket) => {
          socket.once('secureConnect', () => {
            const peer = socket.getPeerCertificate();
            if (!peer?.raw || !peer.raw.equals(pinned)) socket.destroy(new Error('certificate not trusted'));
          });
        });
      }
      req.on('error', reject);
      if (init.body !== undefined && init.body !== null) req.write(init.body);
      req.end();
    });
}

/** Connects to an MCP server, runs `use(client)`, and closes; a deadline ends a server that does not answer. */
export async function withClient(url, headers, pinned, use, deadlineMs = 10000) {
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers }, fetch: pinnedFetch(pinned) });
  const client = new Client({ name: 'tavlo-api', version: '1.0.0' });
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('il server non ha risposto in tempo')), deadlineMs);
  });
  try {
    await Promise.race([client.connect(transport), deadline]);
    return await Promise.race([use(client), deadline]);
  } finally {
    clearTimeout(timer);
    await client.close().catch(() => undefined);
  }
}
