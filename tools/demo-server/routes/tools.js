// Connected tools of the API server: a module instance's MCP server connection (kept here, never shown to the
// client), its tools proxied through an MCP client, the call history, the account sign-in with its page, the
// one-click prompts and their runs, and the module's own MCP server for Claude Code (bearer keys "tvk_...").
// The connected server of the seed is the demo's business system (lib/tools-mcp.js) at /mcp-demo/gestionale/mcp.
import { randomBytes } from 'node:crypto';
import { viewer } from './blocks.js';
import { staffRoute } from './staff-console.js';
import { STATIC_TOKEN, TOOLS, businessSeed, businessServer, serveMcp, toolServer, withClient } from '../lib/tools-mcp.js';

const now = () => Math.floor(Date.now() / 1000);
const key = (prefix) => `${prefix}${randomBytes(18).toString('base64url').replace(/[^A-Za-z0-9_-]/g, '')}`;
const AUTHS = ['none', 'bearer', 'header', 'oauth'];
const RUN_KEY_TTL = 15 * 60 * 1000;
const str = (v, max = 2000) => (typeof v === 'string' ? v.slice(0, max) : '');

const originOf = (ctx) => `${ctx.req.socket.encrypted ? 'https' : 'http'}://${ctx.req.headers.host}`;
const ownCertificate = (ctx) => (ctx.req.socket.encrypted ? ctx.req.socket.getCertificate()?.raw ?? null : null);

function seedPrompts() {
  return [
    {
      id: 1, name: 'ordini_cliente', title: 'Situazione ordini di un cliente', visible: true,
      description: 'Claude legge gli ordini del cliente e scrive un riepilogo.',
      args: [
        { name: 'cliente', label: 'Cliente', type: 'text', required: true },
        { name: 'periodo', label: 'Periodo', type: 'select', required: false, options: ['mese', 'anno'], optionLabels: ['Ultimo mese', 'Ultimo anno'] },
      ],
      body: 'Trova gli ordini di {{cliente}} (periodo: {{periodo}}) con lo strumento find_orders e scrivi un riepilogo breve in markdown.',
    },
    {
      id: 2, name: 'controllo_interno', title: 'Controllo interno', visible: false, description: 'Solo per il team.',
      args: [], body: 'Controlla gli ordini annullati.',
    },
  ];
}

function instanceState(ctx, v) {
  const world = ctx.state.world;
  const mod = (world.modules[v.company.id] ?? []).find((m) => m.instance === ctx.params.i && m.id === 'mcp');
  if (!mod) {
    ctx.json({ error: { message: 'Modulo non trovato' } }, 404);
    return null;
  }
  world.tools ??= {};
  const id = `${ctx.params.c}/${ctx.params.i}`;
  world.tools[id] ??= {
    url: `${originOf(ctx)}/mcp-demo/gestionale/mcp`,
    auth: 'oauth', headerName: '', clientId: '', scope: 'orders', secret: '',
    lastError: null, toolsAt: now() - 3 * 86400, tools: null,
    visible: null, promptOnly: [],
    connection: { connected: false, at: 0, by: '' }, accountToken: null,
    prompts: seedPrompts(), nextPrompt: 3,
    calls: [], runs: [], nextRun: 1,
    claudeKey: null,
  };
  const s = world.tools[id];
  s.name = `tavlo-${ctx.params.c}-${ctx.params.i}`.replace(/[^A-Za-z0-9-]/g, '-').slice(0, 64);
  return s;
}

function headersOf(s) {
  if (s.auth === 'bearer' && s.secret) return { Authorization: `Bearer ${s.secret}` };
  if (s.auth === 'header' && s.secret && s.headerName) return { [s.headerName]: s.secret };
  if (s.auth === 'oauth' && s.accountToken) return { Authorization: `Bearer ${s.accountToken}` };
  return {};
}

const needsAccount = (s) => s.auth === 'oauth' && !s.connection?.connected;

/** Reads the server's tools again; keeps the error text when it does not answer. */
async function readTools(ctx, s) {
  if (!s.url || needsAccount(s)) {
    s.tools = null;
    return null;
  }
  try {
    const list = await withClient(s.url, headersOf(s), ownCertificate(ctx), (c) => c.listTools());
    s.tools = list.tools;
    s.toolsAt = now();
    s.lastError = null;
    return null;
  } catch (e) {
    s.tools = null;
    s.lastError = e instanceof Error ? e.message : String(e);
    return s.lastError;
  }
}

async function toolsOf(ctx, s) {
  if (s.tools === null && s.url && !needsAccount(s)) await readTools(ctx, s);
  return s.tools ?? [];
}

const visibleTo = (s, role, tools) =>
  tools.filter((t) => !s.promptOnly.includes(t.name) && (role === 'admin' || s.visible === null || s.visible.includes(t.name)));

const who = (v) => `${v.role === 'admin' ? 'admin' : 'client'}:${v.user.id}`;
const promptView = ({ body: _b, ...p }) => p;

async function viewReply(ctx, v, s) {
  const all = await toolsOf(ctx, s);
  const prompts = s.prompts.filter((p) => v.role === 'admin' || p.visible);
  const reply = {
    tools: visibleTo(s, v.role, all),
    prompts: prompts.map(promptView),
    connection: s.auth === 'oauth' ? { ...s.connection } : null,
    claude: { name: s.name, hasKey: !!s.claudeKey },
    configured: !!s.url,
  };
  if (v.role === 'admin') reply.admin = staffSetup(s, all);
  return reply;
}

function staffSetup(s, all) {
  return {
    url: s.url, auth: s.auth, headerName: s.headerName, clientId: s.clientId, scope: s.scope,
    hasSecret: !!s.secret, lastError: s.lastError, toolsAt: s.toolsAt,
    connection: s.auth === 'oauth' ? { ...s.connection } : null,
    tools: all.map((t) => ({ name: t.name, title: t.title ?? '', description: t.description ?? '', visible: s.visible === null || s.visible.includes(t.name), promptOnly: s.promptOnly.includes(t.name) })),
    prompts: s.prompts.map((p) => ({ ...p })),
  };
}

/** Calls one tool on the connected server and writes the call into the history. */
async function callTool(ctx, s, name, args, by, via = '') {
  const started = Date.now();
  const entry = { at: now(), tool: name, args, ok: false, ms: 0, error: '', via, by };
  s.calls.unshift(entry);
  try {
    const result = await withClient(s.url, headersOf(s), ownCertificate(ctx), (c) => c.callTool({ name, arguments: args }));
    entry.ok = !result.isError;
    if (result.isError) entry.error = (result.content ?? []).map((c) => c.text ?? '').join(' ').slice(0, 300);
    return result;
  } catch (e) {
    entry.error = e instanceof Error ? e.message : String(e);
    throw e;
  } finally {
    entry.ms = Date.now() - started;
  }
}

function fillPrompt(body, args) {
  return body.replace(/\{\{\s*([A-Za-z0-9_]+)\s*\}\}/g, (_, n) => (args[n] === undefined || args[n] === null ? '' : String(args[n])));
}

export default function register(app) {
  const base = '/app/tools/:c/:i';
  const admin = '/app/admin/tools/:c/:i';
  // The staff's paths go through the console's one staff check; a customer given the staff's view of
  // blocks (POST /__demo/staff-blocks) may use them too.
  const staff = (method, pattern, handler) => staffRoute(app, method, pattern, handler, { staffView: true });

  const open = (ctx, { write = false, staff = false } = {}) => {
    const v = viewer(ctx, { write });
    if (!v) return null;
    if (staff && v.role !== 'admin') {
      ctx.json({ error: { message: 'Solo per il team' } }, 403);
      return null;
    }
    const s = instanceState(ctx, v);
    return s ? { v, s } : null;
  };

  app.route('GET', base, async (ctx) => {
    const o = open(ctx);
    if (!o) return;
    ctx.json(await viewReply(ctx, o.v, o.s));
  });

  app.route('POST', `${base}/call`, async (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    const name = str(ctx.body?.tool, 200);
    const tools = visibleTo(o.s, o.v.role, await toolsOf(ctx, o.s));
    if (!tools.some((t) => t.name === name)) return ctx.json({ error: { message: `Strumento non disponibile: ${name}` } }, 404);
    const args = ctx.body?.args && typeof ctx.body.args === 'object' ? ctx.body.args : {};
    try {
      ctx.json(await callTool(ctx, o.s, name, args, who(o.v)));
    } catch (e) {
      ctx.json({ error: { message: `Il server degli strumenti non risponde: ${e instanceof Error ? e.message : e}` } }, 502);
    }
  });

  app.route('GET', `${base}/calls`, (ctx) => {
    const o = open(ctx);
    if (!o) return;
    const calls = o.s.calls.map((c) => (o.v.role === 'admin' ? c : { ...c, by: c.by.startsWith('admin') ? 'admin' : 'client' }));
    ctx.json({ calls });
  });

  staff('PUT', admin, async (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    const b = ctx.body ?? {};
    const s = o.s;
    const url = str(b.url, 500).trim();
    if (!/^https?:\/\//.test(url)) return ctx.json({ error: { message: 'Indirizzo non valido' } }, 400);
    const auth = AUTHS.includes(b.auth) ? b.auth : 'none';
    if (url !== s.url || auth !== s.auth) {
      s.connection = { connected: false, at: 0, by: '' };
      s.accountToken = null;
    }
    Object.assign(s, { url, auth, headerName: str(b.headerName, 100).trim(), clientId: str(b.clientId, 200).trim(), scope: str(b.scope, 200).trim() });
    // Only a typed secret replaces the stored one.
    if (typeof b.secret === 'string' && b.secret.trim()) s.secret = b.secret.trim();
    const error = await readTools(ctx, s);
    const reply = { admin: staffSetup(s, s.tools ?? []) };
    if (error) reply.error = error;
    ctx.json(reply);
  });

  staff('POST', `${admin}/refresh`, async (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    await readTools(ctx, o.s);
    ctx.json({ ok: true });
  });

  staff('PUT', `${admin}/visible`, (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    const v = ctx.body?.visible;
    o.s.visible = Array.isArray(v) ? v.filter((x) => typeof x === 'string') : null;
    ctx.json({ ok: true });
  });

  staff('PUT', `${admin}/prompt-only`, (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    o.s.promptOnly = (Array.isArray(ctx.body?.tools) ? ctx.body.tools : []).filter((x) => typeof x === 'string');
    ctx.json({ ok: true });
  });

  // ---- the account sign-in ----
  app.route('POST', `${base}/connect`, (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    const world = ctx.state.world;
    world.toolFlows ??= new Map();
    const flow = key('flow_');
    world.toolFlows.set(flow, { state: o.s, by: who(o.v), expiresAt: Date.now() + 15 * 60 * 1000 });
    ctx.json({ url: `${originOf(ctx)}/tools-account/authorize?flow=${flow}` });
  });

  app.route('DELETE', `${base}/connect`, (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    o.s.connection = { connected: false, at: 0, by: '' };
    o.s.accountToken = null;
    o.s.tools = null;
    ctx.json({ ok: true });
  });

  const flowOf = (ctx, id) => {
    const f = ctx.state.world.toolFlows?.get(id ?? '');
    return f && f.expiresAt > Date.now() ? f : null;
  };
  app.route('GET', '/tools-account/authorize', (ctx) => {
    const id = ctx.query.get('flow');
    if (!flowOf(ctx, id)) return ctx.html('<!doctype html><title>Gestionale demo</title><p>Collegamento scaduto.</p>', 400);
    ctx.html(`<!doctype html><meta charset="utf-8"><title>Gestionale demo</title>
<h1>Gestionale demo</h1><p>Tavlo chiede di leggere e modificare gli ordini.</p>
<form method="post"><input type="hidden" name="flow" value="${id.replace(/[^A-Za-z0-9_-]/g, '')}"><button>Consenti</button></form>`);
  });
  app.route('POST', '/tools-account/authorize', async (ctx) => {
    const raw = ctx.raw ? ctx.raw.toString('utf8') : '';
    const id = ctx.body?.flow ?? new URLSearchParams(raw).get('flow') ?? ctx.query.get('flow');
    const f = flowOf(ctx, id);
    if (!f) return ctx.html('<!doctype html><p>Collegamento scaduto.</p>', 400);
    ctx.state.world.toolFlows.delete(id);
    f.state.accountToken = key('acct_');
    f.state.connection = { connected: true, at: now(), by: f.by };
    f.state.tools = null;
    ctx.html('<!doctype html><meta charset="utf-8"><title>Gestionale demo</title><p>Account collegato: puoi tornare a Tavlo.</p>');
  });

  // ---- Claude Code's key ----
  app.route('POST', `${base}/claude`, (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    o.s.claudeKey = { key: key('tvk_'), by: who(o.v) };
    ctx.json({ name: o.s.name, url: `${originOf(ctx)}/app/tools/${ctx.params.c}/${ctx.params.i}/mcp`, key: o.s.claudeKey.key });
  });
  app.route('DELETE', `${base}/claude`, (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    o.s.claudeKey = null;
    ctx.json({ ok: true });
  });

  // ---- prompts and their runs ----
  app.route('POST', `${base}/prompts/:id/run`, (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    const p = o.s.prompts.find((x) => String(x.id) === ctx.params.id && (x.visible || o.v.role === 'admin'));
    if (!p) return ctx.json({ error: { message: 'Prompt non trovato' } }, 404);
    const args = ctx.body?.args && typeof ctx.body.args === 'object' ? ctx.body.args : {};
    const run = { id: o.s.nextRun++, prompt: p.id, title: p.title, args, at: now(), ok: null, ms: 0, by: who(o.v), output: '', error: null,
      key: key('tvk_'), keyUntil: Date.now() + RUN_KEY_TTL };
    o.s.runs.unshift(run);
    ctx.json({ run: run.id, text: fillPrompt(p.body ?? '', args), name: o.s.name, url: `${originOf(ctx)}/app/tools/${ctx.params.c}/${ctx.params.i}/mcp`, key: run.key });
  });

  app.route('POST', `${base}/runs/:run`, (ctx) => {
    const o = open(ctx, { write: true });
    if (!o) return;
    const r = o.s.runs.find((x) => String(x.id) === ctx.params.run);
    if (!r) return ctx.json({ error: { message: 'Esecuzione non trovata' } }, 404);
    if (r.ok !== null) return ctx.json({ error: { message: 'Esito già ricevuto' } }, 409);
    const b = ctx.body ?? {};
    Object.assign(r, { ok: b.ok === true, ms: Math.max(0, Math.round(Number(b.ms) || 0)), output: str(b.output, 100000), error: b.ok === true ? null : str(b.error, 2000) || 'failed' });
    r.keyUntil = 0;
    ctx.json({ ok: true });
  });

  app.route('GET', `${base}/runs`, (ctx) => {
    const o = open(ctx);
    if (!o) return;
    const runs = o.s.runs
      .filter((r) => o.v.role === 'admin' || !r.by.startsWith('admin'))
      .map(({ key: _k, keyUntil: _u, prompt: _p, ...r }) => r);
    ctx.json({ runs });
  });

  staff('POST', `${admin}/prompts`, (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    const p = cleanPrompt(ctx.body);
    if (!p) return ctx.json({ error: { message: 'Prompt non valido' } }, 400);
    o.s.prompts.push({ ...p, id: o.s.nextPrompt++ });
    ctx.json({ ok: true });
  });
  staff('PUT', `${admin}/prompts/:id`, (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    const i = o.s.prompts.findIndex((x) => String(x.id) === ctx.params.id);
    const p = cleanPrompt(ctx.body);
    if (i < 0 || !p) return ctx.json({ error: { message: 'Prompt non valido' } }, 400);
    o.s.prompts[i] = { ...p, id: o.s.prompts[i].id };
    ctx.json({ ok: true });
  });
  staff('DELETE', `${admin}/prompts/:id`, (ctx) => {
    const o = open(ctx, { write: true, staff: true });
    if (!o) return;
    o.s.prompts = o.s.prompts.filter((x) => String(x.id) !== ctx.params.id);
    ctx.json({ ok: true });
  });

  // ---- the module's MCP server for Claude Code ----
  const moduleAccess = (ctx) => {
    const world = ctx.state.world;
    const s = world.tools?.[`${ctx.params.c}/${ctx.params.i}`];
    const header = ctx.req.headers.authorization ?? '';
    const k = header.startsWith('Bearer ') ? header.slice(7) : '';
    if (s && k) {
      if (s.claudeKey?.key === k) return { s, by: s.claudeKey.by, run: null };
      const run = s.runs.find((r) => r.key === k && r.keyUntil > Date.now());
      if (run) return { s, by: run.by, run };
    }
    ctx.json({ error: { message: 'Chiave non valida' } }, 401);
    return null;
  };
  app.route('POST', `${base}/mcp`, async (ctx) => {
    const a = moduleAccess(ctx);
    if (!a) return;
    const role = a.by.startsWith('admin') ? 'admin' : 'client';
    const all = await toolsOf(ctx, a.s).catch(() => []);
    // Claude gets the tools the person may run and those kept for prompts.
    const tools = all.filter((t) => a.s.promptOnly.includes(t.name) || visibleTo(a.s, role, [t]).length);
    const server = toolServer(a.s.name, tools, async (name, args) => {
      if (!tools.some((t) => t.name === name)) return { content: [{ type: 'text', text: `Strumento non disponibile: ${name}` }], isError: true };
      return callTool(ctx, a.s, name, args, a.by, 'claude');
    });
    await serveMcp(ctx, server);
  });

  // ---- the business system itself ----
  const businessAccess = (ctx) => {
    const header = ctx.req.headers.authorization ?? '';
    const k = header.startsWith('Bearer ') ? header.slice(7) : '';
    const states = Object.values(ctx.state.world.tools ?? {});
    if (k === STATIC_TOKEN || (k && states.some((s) => s.accountToken === k))) return true;
    ctx.json({ error: { message: 'unauthorized' } }, 401);
    return false;
  };
  app.route('POST', '/mcp-demo/gestionale/mcp', async (ctx) => {
    if (!businessAccess(ctx)) return;
    const world = ctx.state.world;
    world.business ??= businessSeed();
    await serveMcp(ctx, businessServer(world.business, originOf(ctx)));
  });
  for (const path of [`${base}/mcp`, '/mcp-demo/gestionale/mcp']) {
    for (const method of ['GET', 'DELETE']) {
      app.route(method, path, (ctx) => ctx.json({ jsonrpc: '2.0', error: { code: -32000, message: 'Method not allowed.' }, id: null }, 405));
    }
  }
  app.route('GET', '/mcp-demo/reports/:name', (ctx) => {
    ctx.send(200, `Report ${ctx.params.name}\n`, { 'content-type': 'text/plain; charset=utf-8' });
  });
}

export const TOOL_NAMES = TOOLS.map((t) => t.name);

const FIELD_TYPES = ['text', 'textarea', 'number', 'date', 'select'];
function cleanPrompt(b) {
  if (!b || typeof b !== 'object' || !str(b.title).trim() || !str(b.body, 20000).trim()) return null;
  const args = (Array.isArray(b.args) ? b.args : []).slice(0, 20).map((f) => ({
    name: str(f?.name, 60).replace(/[^A-Za-z0-9_]/g, '_') || 'campo',
    label: str(f?.label, 200),
    type: FIELD_TYPES.includes(f?.type) ? f.type : 'text',
    required: f?.required !== false,
    ...(f?.type === 'select' ? { options: (Array.isArray(f.options) ? f.options : []).map((x) => str(x, 200)).filter(Boolean) } : {}),
    ...(Array.isArray(f?.optionLabels) ? { optionLabels: f.optionLabels.map((x) => str(x, 200)) } : {}),
  }));
  return { name: str(b.name, 100), title: str(b.title, 200).trim(), description: str(b.description), args, visible: b.visible !== false, body: str(b.body, 20000) };
}
