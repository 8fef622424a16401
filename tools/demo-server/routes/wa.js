// Messaging module endpoints of the API server (/app/wa/... for the client, /app/admin/wa/... for the
// staff): the view of a WhatsApp number or Telegram bot, the agent's pause, material requests and
// notices, the knowledge draft and its versions, settings, Meta's reports and templates, the bot's
// people, approvals and expense claims, and a small scripted agent that answers the test chat from
// the published knowledge or the draft. Staff paths answer 403 to a client.
import { requireUser, visibleCompanies } from '../lib/auth.js';
import { extendWorld, now } from '../lib/extend.js';
import { seedMessaging } from '../lib/wa-seed.js';
import { catalogRecord } from './quotes.js';
import { viewer } from './blocks.js';
import { staffRoute } from './staff-console.js';

const CLIENT_KEYS = ['role', 'me', 'number', 'status', 'activity', 'handoffs', 'bookings', 'knowledge', 'notices', 'requests', 'catalog'];
const PRICE_FIELDS = Array.from({ length: 9 }, (_, i) => [`gross${i + 1}`, `net${i + 1}`]).flat();
const REQUEST_KINDS = ['services', 'faq', 'hours', 'policies', 'dont_say', 'handoff', 'tone', 'calendar', 'correction', 'document', 'tool', 'activation'];
const DAY_RE = /^\d{4}-\d{2}-\d{2}$/;
const text = (v, max = 4000) => (typeof v === 'string' ? v.slice(0, max) : '');

function instanceOf(ctx, { staff = false, write = false } = {}) {
  const v = viewer(ctx, write ? { write: true } : undefined);
  if (!v) return null;
  if (staff && v.role !== 'admin') {
    ctx.json({ error: { message: 'Solo per il team Tavlo' } }, 403);
    return null;
  }
  const mod = (ctx.state.world.modules[v.company.id] ?? []).find((m) => m.instance === ctx.params.i && (m.id === 'whatsapp' || m.id === 'telegram'));
  const data = mod && ctx.state.world.messaging[`${ctx.params.c}/${ctx.params.i}`];
  if (!data) {
    ctx.json({ error: { message: 'Modulo non trovato' } }, 404);
    return null;
  }
  return { v, data, telegram: data.number.channel === 'telegram' };
}

function telegramOf(ctx, opts) {
  const x = instanceOf(ctx, opts);
  if (x && !x.telegram) {
    ctx.json({ error: { message: 'Solo per un bot Telegram' } }, 400);
    return null;
  }
  return x;
}

function viewOf(ctx, x, staff) {
  const d = x.data;
  const number = structuredClone(d.number);
  if (!staff) delete number.settings;
  const full = {
    role: x.v.role,
    me: x.v.role === 'admin' ? 'Team Tavlo' : x.v.user.displayName,
    number,
    status: x.telegram ? null : d.status,
    activity: d.activity,
    handoffs: d.handoffs,
    bookings: d.bookings,
    knowledge: d.knowledge,
    notices: d.notices,
    requests: d.requests,
    catalog: { ...catalogRecord(ctx, ctx.params.c), ...d.catalog },
    draft: d.draft,
    versions: d.versions.map((v) => ({ version: v.version, published_at: v.published_at })),
    logs: d.logs,
    workerReady: d.workerReady,
    graphReady: d.graphReady,
  };
  return staff ? full : Object.fromEntries(CLIENT_KEYS.map((k) => [k, full[k]]));
}

function toolsOn(number) {
  const s = number.settings;
  const on = { ...s.tools };
  number.tools = { on, calendar: !!(number.calendar?.user && number.calendar?.event && number.calendar?.hasKey) };
}

// The scripted agent: finds the answer to the last user message in the knowledge it is given.
function scriptedReply(kb, messages) {
  const last = [...messages].reverse().find((m) => m.role === 'user')?.content?.toLowerCase() ?? '';
  const turns = messages.filter((m) => m.role === 'user').length;
  if (/orari|aperti|apertura|hours|open/.test(last)) return { reply: `Siamo aperti: ${kb.hours?.regular || 'orari non indicati'}.`, tools: [] };
  if (/prezz|quanto|costa|price/.test(last)) {
    const said = (kb.services ?? []).map((s) => (s.sayPrice ? `${s.name}: ${s.price}` : `${s.name}: prezzo su richiesta`));
    return { reply: said.length ? said.join('; ') : 'Non ho un listino.', tools: [] };
  }
  if (/prenot|appuntament|book/.test(last)) return { reply: 'Domani ho libero alle 9:00 e alle 15:30. Quale preferisci?', tools: [{ name: 'slot_liberi', input: { day: 'domani' } }] };
  if (/persona|operatore|human/.test(last)) return { reply: 'Ti passo a un collega.', tools: [{ name: 'passa_a_persona', input: { reason: last.slice(0, 80) } }] };
  return { reply: `${turns > 1 ? '' : `Ciao! Sono l'assistente di ${kb.business?.name || 'questa azienda'}. `}${kb.business?.about || ''}`.trim(), tools: [] };
}

export default function register(app) {
  extendWorld(app, seedMessaging);
  const c = '/app/wa/:c/:i';
  const a = '/app/admin/wa/:c/:i';
  // The staff's paths go through the console's one staff check; a customer given the staff's view of
  // blocks (POST /__demo/staff-blocks) may use them too.
  const staff = (method, pattern, handler) => staffRoute(app, method, pattern, handler, { staffView: true });

  // A request is addressed by its id alone: it is looked for in every instance of the companies the
  // staff member sees. Registered first, so that the instance paths do not take it.
  staff('PATCH', '/app/admin/wa/requests/:id', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    if (ctx.req.headers['x-tavlo-as-client']) return ctx.json({ error: { message: 'View-as is read-only' } }, 403);
    if (!(user.isAdmin || ctx.state.world.staffBlocks?.has(user.id))) return ctx.json({ error: { message: 'Solo per il team Tavlo' } }, 403);
    const keys = visibleCompanies(ctx, user).map((co) => co.id.split('/').pop());
    const r = Object.entries(ctx.state.world.messaging).filter(([k]) => keys.includes(k.split('/')[0])).flatMap(([, d]) => d.requests).find((e) => e.id === ctx.params.id);
    if (!r) return ctx.json({ error: { message: 'Richiesta non trovata' } }, 404);
    const status = ctx.body?.status;
    if (!['sent', 'working', 'published', 'rejected'].includes(status)) return ctx.json({ error: { message: 'Stato non valido' } }, 400);
    r.status = status;
    r.reason = status === 'rejected' ? text(ctx.body?.reason, 1000) : null;
    r.updatedAt = now();
    ctx.json({ ok: true });
  });

  app.route('GET', c, (ctx) => {
    const x = instanceOf(ctx);
    if (x) ctx.json(viewOf(ctx, x, false));
  });
  staff('GET', a, (ctx) => {
    const x = instanceOf(ctx, { staff: true });
    if (x) ctx.json(viewOf(ctx, x, true));
  });

  app.route('POST', `${c}/ai`, (ctx) => {
    const x = instanceOf(ctx, { write: true });
    if (!x) return;
    if (typeof ctx.body?.enabled !== 'boolean') return ctx.json({ error: { message: 'enabled deve essere vero o falso' } }, 400);
    const n = x.data.number;
    n.aiEnabled = ctx.body.enabled;
    n.aiPausedBy = n.aiEnabled ? null : x.v.role === 'admin' ? 'tavlo' : 'client';
    n.aiPausedAt = n.aiEnabled ? null : now();
    ctx.json({ ok: true });
  });

  app.route('POST', `${c}/requests`, (ctx) => {
    const x = instanceOf(ctx, { write: true });
    if (!x) return;
    const { kind, data } = ctx.body ?? {};
    if (!REQUEST_KINDS.includes(kind) || !data || typeof data !== 'object' || Array.isArray(data)) return ctx.json({ error: { message: 'Richiesta non valida' } }, 400);
    const at = now();
    const r = { id: `rq-${++ctx.state.world.nextId}`, kind, data, status: 'sent', reason: null, author: x.v.role === 'admin' ? 'Team Tavlo' : x.v.user.displayName, createdAt: at, updatedAt: at };
    x.data.requests.unshift(r);
    ctx.json(r, 201);
  });

  app.route('POST', `${c}/notices`, (ctx) => {
    const x = instanceOf(ctx, { write: true });
    if (!x) return;
    const { text: t, startsOn, endsOn } = ctx.body ?? {};
    if (!text(t).trim() || !DAY_RE.test(startsOn ?? '') || !DAY_RE.test(endsOn ?? '') || startsOn > endsOn) return ctx.json({ error: { message: 'Avviso non valido' } }, 400);
    const n = { id: `nt-${++ctx.state.world.nextId}`, text: text(t, 1000).trim(), startsOn, endsOn, status: x.v.role === 'admin' ? 'approved' : 'proposed', reason: null };
    x.data.notices.push(n);
    ctx.json(n, 201);
  });

  app.route('PUT', `${c}/catalog`, (ctx) => {
    const x = instanceOf(ctx, { write: true, staff: true });
    if (!x) return;
    const b = ctx.body ?? {};
    if (b.priceField !== undefined) {
      if (!PRICE_FIELDS.includes(b.priceField)) return ctx.json({ error: { message: 'Listino non valido' } }, 400);
      x.data.catalog.priceField = b.priceField;
    }
    for (const k of ['sayPrice', 'sayStock']) if (typeof b[k] === 'boolean') x.data.catalog[k] = b[k];
    ctx.json({ ok: true });
  });

  app.route('POST', `${c}/signup-link`, (ctx) => {
    const x = instanceOf(ctx);
    if (!x) return;
    const origin = `${ctx.req.socket.encrypted ? 'https' : 'http'}://${ctx.req.headers.host}`;
    ctx.json({ url: `${origin}/wa-signup/${ctx.params.c}/${ctx.params.i}?t=${now()}` });
  });

  // ---- staff

  staff('PATCH', a, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const b = ctx.body ?? {};
    const n = x.data.number;
    if (b.settings) {
      const s = b.settings;
      for (const k of ['maxTokens', 'maxToolRounds', 'pauseHours', 'manualPauseHours']) {
        if (typeof s[k] !== 'number' || !Number.isFinite(s[k]) || s[k] < 0) return ctx.json({ error: { message: `${k} non valido` } }, 400);
      }
      n.settings = s;
      toolsOn(n);
    } else if (b.compliance) {
      n.compliance = Object.fromEntries(['contract', 'dpa', 'privacyNotice', 'verifiedOn', 'notes'].map((k) => [k, text(b.compliance[k], 2000)]));
    } else if ('phoneNumberId' in b) {
      for (const k of ['displayPhone', 'displayName', 'phoneNumberId', 'wabaId', 'businessId']) n[k] = text(b[k], 200) || null;
      if (b.onboarding && typeof b.onboarding === 'object') n.onboarding = b.onboarding;
      n.connected = n.onboarding?.status === 'live' && !!n.phoneNumberId;
    } else return ctx.json({ error: { message: 'Niente da cambiare' } }, 400);
    ctx.json({ ok: true });
  });

  staff('GET', `${a}/meta`, (ctx) => {
    const x = instanceOf(ctx, { staff: true });
    if (!x) return;
    if (x.telegram) return ctx.json({ error: { message: 'Solo per un numero WhatsApp' } }, 400);
    const n = x.data.number;
    const m = x.data.meta;
    const ok = (value) => ({ ok: true, value });
    ctx.json({
      ready: m.ready,
      ids: { phoneNumberId: n.phoneNumberId ?? '', wabaId: n.wabaId ?? '', businessId: n.businessId ?? '', appId: '880990' },
      onboarding: { status: n.onboarding?.status ?? 'todo', ...m.onboarding },
      verticals: m.verticals,
      number: ok({ verified_name: n.displayName, name_status: 'APPROVED', quality_rating: x.data.status?.quality, messaging_limit_tier: x.data.status?.limit, platform_type: 'CLOUD_API', is_on_biz_app: true, health_status: { can_send_message: 'AVAILABLE' } }),
      waba: { ok: false, error: '(#200) Permessi insufficienti sull\'account WhatsApp' },
      profile: ok(m.profile),
      subscribed: ok(m.subscribed),
      templates: ok(m.templates),
      pricing: ok(m.pricing),
    });
  });
  staff('GET', `${a}/meta/numbers`, (ctx) => {
    const x = instanceOf(ctx, { staff: true });
    if (!x) return;
    const waba = ctx.query.get('waba');
    const list = (x.data.meta?.reachable ?? []).filter((w) => !waba || w.wabaId === waba);
    ctx.json({ wabas: list, notes: list.length ? [] : [`Nessun account ${waba ?? ''} assegnato a tavlo-worker`.trim()] });
  });
  staff('PUT', `${a}/meta/profile`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const b = ctx.body ?? {};
    if (text(b.about).length > 139) return ctx.json({ error: { message: 'Info troppo lunga' } }, 400);
    Object.assign(x.data.meta.profile, { about: text(b.about), description: text(b.description, 512), address: text(b.address), email: text(b.email), websites: (Array.isArray(b.websites) ? b.websites : []).slice(0, 2).map((w) => text(w)), vertical: text(b.vertical) });
    ctx.json({ ok: true });
  });
  staff('PUT', `${a}/meta/photo`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const type = ctx.req.headers['content-type'] ?? '';
    if (!/^image\/(jpeg|png)$/.test(type) || !Buffer.isBuffer(ctx.body) || ctx.body.length === 0) return ctx.json({ error: { message: 'Serve un\'immagine JPEG o PNG' } }, 400);
    x.data.meta.profile.profile_picture_url = `data:${type};base64,${ctx.body.toString('base64')}`;
    ctx.json({ ok: true });
  });
  staff('POST', `${a}/meta/templates`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const b = ctx.body ?? {};
    const name = text(b.name, 512).trim();
    if (!/^[a-z0-9_ ]+$/.test(name) || !text(b.body).trim()) return ctx.json({ error: { message: 'Nome o testo del modello non validi' } }, 400);
    if (x.data.meta.templates.some((t) => t.name === name)) return ctx.json({ error: { message: 'Esiste già un modello con questo nome' } }, 409);
    const components = [
      ...(text(b.header).trim() ? [{ type: 'HEADER', text: text(b.header, 60) }] : []),
      { type: 'BODY', text: text(b.body, 1024) },
      ...(text(b.footer).trim() ? [{ type: 'FOOTER', text: text(b.footer, 60) }] : []),
      ...(Array.isArray(b.buttons) && b.buttons.length ? [{ type: 'BUTTONS', text: b.buttons.map((s) => text(s, 25)).join(', ') }] : []),
    ];
    x.data.meta.templates.push({ id: `tp-${++ctx.state.world.nextId}`, name, status: 'PENDING', category: text(b.category) || 'UTILITY', language: text(b.language) || 'it', components, rejected_reason: 'NONE', examples: b.examples });
    ctx.json({ ok: true }, 201);
  });
  staff('DELETE', `${a}/meta/templates/:name`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const before = x.data.meta.templates.length;
    x.data.meta.templates = x.data.meta.templates.filter((t) => t.name !== ctx.params.name);
    if (x.data.meta.templates.length === before) return ctx.json({ error: { message: 'Modello non trovato' } }, 404);
    ctx.json({ ok: true });
  });
  staff('POST', `${a}/meta/subscribe`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    x.data.meta.subscribed = true;
    ctx.json({ ok: true });
  });

  staff('PUT', `${a}/anthropic`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const key = ctx.body?.key;
    if (key === null) x.data.number.anthropic = { hasKey: false, hint: null };
    else if (typeof key === 'string' && /^sk-ant-[\w-]{8,}$/.test(key.trim())) x.data.number.anthropic = { hasKey: true, hint: key.trim().slice(-4) };
    else return ctx.json({ error: { message: 'Chiave Anthropic non valida' } }, 400);
    ctx.json({ ok: true });
  });
  staff('PUT', `${a}/calendar`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const b = ctx.body ?? {};
    const cal = x.data.number.calendar ?? { user: '', event: '', hasKey: false };
    x.data.number.calendar = { user: text(b.user, 200), event: text(b.event, 200), hasKey: typeof b.key === 'string' && b.key.trim() !== '' ? true : cal.hasKey };
    toolsOn(x.data.number);
    ctx.json({ ok: true });
  });

  staff('PUT', `${a}/draft`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const b = ctx.body ?? {};
    if (!b.content || typeof b.content !== 'object' || typeof b.rules !== 'string') return ctx.json({ error: { message: 'Bozza non valida' } }, 400);
    x.data.draft = { version: x.data.draft.version, content: b.content, rules: b.rules };
    ctx.json(x.data.draft);
  });
  staff('POST', `${a}/publish`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const d = x.data;
    const version = d.draft.version;
    const at = now();
    d.versions.unshift({ version, published_at: at, content: structuredClone(d.draft.content), rules: d.draft.rules });
    d.knowledge = { version, publishedAt: at, content: structuredClone(d.draft.content) };
    d.draft = { ...structuredClone(d.draft), version: version + 1 };
    ctx.json({ version });
  });
  staff('POST', `${a}/restore/:version`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const v = x.data.versions.find((e) => String(e.version) === ctx.params.version);
    if (!v) return ctx.json({ error: { message: 'Versione non trovata' } }, 404);
    x.data.draft = { version: x.data.draft.version, content: structuredClone(v.content), rules: v.rules };
    ctx.json(x.data.draft);
  });

  staff('PATCH', `${a}/notices/:id`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    const n = x.data.notices.find((e) => e.id === ctx.params.id);
    if (!n) return ctx.json({ error: { message: 'Avviso non trovato' } }, 404);
    const status = ctx.body?.status;
    if (!['approved', 'rejected', 'proposed'].includes(status)) return ctx.json({ error: { message: 'Stato non valido' } }, 400);
    n.status = status;
    n.reason = status === 'rejected' ? text(ctx.body?.reason, 1000) : null;
    ctx.json({ ok: true });
  });
  staff('POST', `${a}/worker/:action`, (ctx) => {
    const x = instanceOf(ctx, { staff: true, write: true });
    if (!x) return;
    if (!x.data.workerReady) return ctx.json({ error: { message: 'Worker non collegato' } }, 503);
    const b = ctx.body ?? {};
    if (ctx.params.action === 'unpause') {
      const h = x.data.handoffs.find((e) => e.wa && e.wa === b.contact);
      if (!h) return ctx.json({ error: { message: 'Chat non trovata' } }, 404);
      h.pausedUntil = null;
      return ctx.json({ ok: true });
    }
    if (ctx.params.action === 'test') {
      const messages = Array.isArray(b.messages) ? b.messages : [];
      if (!messages.length || messages.some((m) => !['user', 'assistant'].includes(m?.role) || typeof m.content !== 'string')) {
        return ctx.json({ error: { message: 'Conversazione non valida' } }, 400);
      }
      ctx.state.world.waTests ??= [];
      ctx.state.world.waTests.push({ instance: ctx.params.i, messages, draft: b.draft === true });
      const kb = b.draft === true ? x.data.draft.content : x.data.knowledge?.content ?? {};
      const last = messages.at(-1).content.toLowerCase();
      if (last.includes('errore')) return ctx.json({ error: { message: 'Il modello non ha risposto in tempo' } });
      return ctx.json({ ...scriptedReply(kb, messages), ...(b.draft === true ? { kb: 'draft' } : {}) });
    }
    ctx.json({ error: { message: 'Azione sconosciuta' } }, 404);
  });

  staff('PUT', `${a}/telegram`, (ctx) => {
    const x = telegramOf(ctx, { staff: true, write: true });
    if (!x) return;
    const token = text(ctx.body?.token, 200).trim();
    const m = /^(\d{6,12}):[\w-]{30,}$/.exec(token);
    if (!m) return ctx.json({ error: { message: 'Token non valido: Telegram non lo riconosce' } }, 400);
    x.data.number.telegram = { username: `bot${m[1].slice(-4)}_bot`, teamLinked: false };
    x.data.number.connected = true;
    ctx.json({ ok: true, username: x.data.number.telegram.username });
  });
  staff('DELETE', `${a}/telegram`, (ctx) => {
    const x = telegramOf(ctx, { staff: true, write: true });
    if (!x) return;
    x.data.number.telegram = { username: null, teamLinked: false };
    x.data.number.connected = false;
    ctx.json({ ok: true });
  });
  staff('POST', `${a}/telegram/team`, (ctx) => {
    const x = telegramOf(ctx, { staff: true, write: true });
    if (!x) return;
    x.data.teamCode = `T${(++ctx.state.world.nextId).toString(36).toUpperCase()}`;
    ctx.json({ command: `/collega ${x.data.teamCode}` });
  });
  staff('DELETE', `${a}/telegram/team`, (ctx) => {
    const x = telegramOf(ctx, { staff: true, write: true });
    if (!x) return;
    x.data.number.telegram.teamLinked = false;
    ctx.json({ ok: true });
  });
  // Test control: the group writes the link command (what the bot would see on Telegram).
  app.route('POST', '/__demo/wa/team-linked', (ctx) => {
    const d = ctx.state.world.messaging[ctx.body?.instance ?? ''];
    if (!d || !d.teamCode || ctx.body?.command !== `/collega ${d.teamCode}`) return ctx.json({ error: { message: 'codice sbagliato' } }, 400);
    d.number.telegram.teamLinked = true;
    ctx.json({ ok: true });
  });
  app.route('GET', '/__demo/wa/tests', (ctx) => ctx.json(ctx.state.world.waTests ?? []));

  // ---- Telegram people, approvals, expense claims

  app.route('GET', `${c}/tg/people`, (ctx) => {
    const x = telegramOf(ctx);
    if (x) ctx.json({ members: x.data.members, invites: x.data.invites });
  });
  app.route('POST', `${c}/tg/invites`, (ctx) => {
    const x = telegramOf(ctx, { write: true });
    if (!x) return;
    const role = ctx.body?.role;
    if (!['member', 'approver'].includes(role)) return ctx.json({ error: { message: 'Ruolo non valido' } }, 400);
    if (!x.data.number.connected || !x.data.number.telegram?.username) return ctx.json({ error: { message: 'Il bot non è collegato' } }, 409);
    const code = `inv-${(++ctx.state.world.nextId).toString(36)}`;
    const inv = { code, role, expiresAt: now() + 7 * 86400, link: `https://t.me/${x.data.number.telegram.username}?start=${code}` };
    x.data.invites.push(inv);
    ctx.json(inv, 201);
  });
  app.route('DELETE', `${c}/tg/invites/:code`, (ctx) => {
    const x = telegramOf(ctx, { write: true });
    if (!x) return;
    x.data.invites = x.data.invites.filter((e) => e.code !== ctx.params.code);
    ctx.json({ ok: true });
  });
  app.route('PATCH', `${c}/tg/members/:chatId`, (ctx) => {
    const x = telegramOf(ctx, { write: true });
    if (!x) return;
    const m = x.data.members.find((e) => String(e.chatId) === ctx.params.chatId);
    if (!m) return ctx.json({ error: { message: 'Persona non trovata' } }, 404);
    if (!['member', 'approver'].includes(ctx.body?.role)) return ctx.json({ error: { message: 'Ruolo non valido' } }, 400);
    m.role = ctx.body.role;
    ctx.json({ ok: true });
  });
  app.route('DELETE', `${c}/tg/members/:chatId`, (ctx) => {
    const x = telegramOf(ctx, { write: true });
    if (!x) return;
    x.data.members = x.data.members.filter((e) => String(e.chatId) !== ctx.params.chatId);
    ctx.json({ ok: true });
  });
  app.route('GET', `${c}/tg/approvals`, (ctx) => {
    const x = telegramOf(ctx);
    if (x) ctx.json({ approvals: x.data.approvals });
  });
  app.route('POST', `${c}/tg/approvals/:id`, (ctx) => {
    const x = telegramOf(ctx, { write: true });
    if (!x) return;
    const ap = x.data.approvals.find((e) => e.id === ctx.params.id);
    if (!ap) return ctx.json({ error: { message: 'Richiesta non trovata' } }, 404);
    if (ap.status !== 'pending') return ctx.json({ error: { message: 'Già decisa' } }, 409);
    if (!['approved', 'rejected'].includes(ctx.body?.decision)) return ctx.json({ error: { message: 'Decisione non valida' } }, 400);
    ap.status = ctx.body.decision;
    ap.decided_by = x.v.user.displayName;
    ctx.json({ ok: true });
  });
  app.route('GET', `${c}/tg/expenses`, (ctx) => {
    const x = telegramOf(ctx);
    if (x) ctx.json({ expenses: x.data.expenses });
  });
  app.route('GET', `${c}/tg/expenses/:id/receipt`, (ctx) => {
    const x = telegramOf(ctx);
    if (!x) return;
    const e = x.data.expenses.find((r) => r.id === ctx.params.id && r.has_receipt);
    if (!e) return ctx.json({ error: { message: 'Scontrino non trovato' } }, 404);
    const esc = (s) => String(s ?? '').replace(/[<&>"]/g, (ch) => `&#${ch.charCodeAt(0)};`);
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="240" height="320" viewBox="0 0 240 320"><rect width="240" height="320" fill="#fffdf5" stroke="#999"/>` +
      `<text x="20" y="40" font-family="monospace" font-size="16">${esc(e.supplier)}</text><text x="20" y="70" font-family="monospace" font-size="12">${esc(e.spent_on)}</text>` +
      `<text x="20" y="280" font-family="monospace" font-size="18">TOTALE ${(e.amount_cents / 100).toFixed(2)}</text></svg>`;
    ctx.send(200, Buffer.from(svg), { 'content-type': 'image/svg+xml' });
  });
  staff('GET', `${a}/tg/mcp`, (ctx) => {
    const x = instanceOf(ctx, { staff: true });
    if (!x) return;
    ctx.json({ servers: [
      { instance: 'mcp-1', label: 'Gestionale ordini', url: 'https://mcp.officinarossi.example/mcp', tools: [
        { name: 'ordini_cliente', title: 'Ordini del cliente', description: 'Gli ordini aperti di chi scrive.', readOnly: true, channels: ['telegram', 'whatsapp'] },
        { name: 'crea_ordine', title: 'Crea un ordine', description: 'Apre un ordine nel gestionale.', readOnly: false, channels: [] },
      ] },
      { instance: 'mcp-2', label: 'Magazzino', url: 'https://magazzino.example/mcp', tools: [] },
    ] });
  });
}
