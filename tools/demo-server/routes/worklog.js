// Rules and seed of the blocks that carry work between staff and client: info sheets, notes,
// questions in both directions (with answer files), monthly reports with their e-mail notice,
// automation figures and links. Notes and links may be changed by staff and by their own author.
import { viewer } from './blocks.js';
import { extendWorld, addItem, now, DAY, STAFF, CLIENT } from '../lib/extend.js';

const t = (it, en) => ({ it, en });
const iso = (secondsAgo) => new Date((now() - secondsAgo) * 1000).toISOString();
const month = (offset) => {
  const d = new Date();
  d.setUTCDate(1);
  d.setUTCMonth(d.getUTCMonth() + offset);
  return d.toISOString().slice(0, 7);
};
const person = (v) => ({ id: v.user.id, name: v.user.displayName, email: v.user.email });

function ownOnly(ctx, v, it, what) {
  if (v.role === 'admin' || it.authorCustomerId === v.user.id) return true;
  ctx.json({ error: { message: `Puoi cambiare solo ${what} tuoi` } }, 403);
  return false;
}

const questionHooks = {
  view: (items, v) => (v.role === 'admin' ? items : items.filter((it) => it.data.status !== 'draft')),
  create(ctx, v, b, it) {
    const d = ctx.body?.data ?? {};
    const question = String(d.question ?? '').trim();
    if (!question) {
      ctx.json({ error: { message: 'La domanda è vuota' } }, 400);
      return false;
    }
    if (v.role === 'admin') {
      it.data = { question, context: String(d.context ?? ''), choices: Array.isArray(d.choices) ? d.choices.map(String) : [], blocking: d.blocking === true,
        files: [], source: 'team', status: d.send === false ? 'draft' : 'open', answer: null, earlier: [], notifiedAt: null, replies: [] };
    } else {
      it.data = { question, context: String(d.context ?? ''), choices: [], blocking: false, files: [], source: 'client', status: 'open', answer: null, earlier: [], replies: [], author: person(v) };
    }
    return true;
  },
  update(ctx, v, b, it, patch) {
    const d = it.data;
    const by = v.role === 'admin' ? 'tavlo' : 'client';
    const reply = () => {
      const text = String(patch.text ?? '').trim();
      if (text) d.replies = [...(d.replies ?? []), { at: new Date().toISOString(), by, text, author: person(v) }];
    };
    const refuse = (m) => (ctx.json({ error: { message: m } }, 409), false);
    switch (patch.action) {
      case 'send':
        if (v.role !== 'admin' || d.status !== 'draft') return refuse('Si invia solo una bozza');
        d.status = 'open';
        return true;
      case 'answer': {
        const files = Array.isArray(patch.files) ? patch.files : [];
        if (d.source === 'client') {
          if (v.role !== 'admin') return refuse('Risponde il team');
          if (!String(patch.text ?? '').trim()) return refuse('La risposta è vuota');
          if (d.answer) d.earlier = [...(d.earlier ?? []), d.answer];
          d.answer = { text: String(patch.text), choice: null, at: new Date().toISOString(), by, files: [], author: person(v) };
          d.status = 'closed';
          return true;
        }
        if (v.role === 'admin') return refuse('Risponde il cliente');
        if (!['open', 'answered'].includes(d.status)) return refuse('Domanda chiusa');
        const choice = typeof patch.choice === 'string' && (d.choices ?? []).includes(patch.choice) ? patch.choice : null;
        if (!String(patch.text ?? '').trim() && !choice && files.length === 0) return refuse('La risposta è vuota');
        d.answer = { text: String(patch.text ?? ''), choice, at: new Date().toISOString(), by, files, author: person(v) };
        d.status = 'answered';
        return true;
      }
      case 'close':
        if (v.role !== 'admin') return refuse('Chiude il team');
        reply();
        d.status = 'closed';
        return true;
      case 'reopen':
        if (!String(patch.text ?? '').trim()) return refuse('Serve una nota per riaprire');
        if (v.role !== 'admin' && (d.source !== 'client' || d.status !== 'closed')) return refuse('Non puoi riaprirla');
        reply();
        d.status = 'open';
        return true;
      case 'withdraw':
        if (v.role !== 'admin' && (d.source !== 'client' || d.status !== 'open')) return refuse('Non puoi ritirarla');
        reply();
        d.status = 'withdrawn';
        return true;
      case 'edit':
        if (Array.isArray(patch.files)) d.files = patch.files;
        return true;
      default:
        return refuse('Azione sconosciuta');
    }
  },
  remove(ctx, v, b, it) {
    if (v.role === 'admin' && it.data.status === 'draft') return true;
    ctx.json({ error: { message: 'Si cancellano solo le bozze' } }, 409);
    return false;
  },
};

const KINDS = ['security', 'update', 'fix', 'backup', 'check', 'other'];
const reportHooks = {
  view: (items, v) => (v.role === 'admin' ? items : items.filter((it) => it.data.status === 'published')),
  create(ctx, v, b, it) {
    const period = String(ctx.body?.data?.period ?? '');
    if (v.role !== 'admin' || !/^\d{4}-\d{2}$/.test(period)) {
      ctx.json({ error: { message: 'Mese non valido' } }, 400);
      return false;
    }
    if (b.items.some((x) => x.data.period === period)) {
      ctx.json({ error: { message: 'Il report di questo mese c\'è già' } }, 409);
      return false;
    }
    it.data = { period, summary: '', entries: [], status: 'draft', publishedAt: null, notifiedAt: null };
    return true;
  },
  update(ctx, v, b, it, patch) {
    const d = it.data;
    if (v.role !== 'admin') return (ctx.json({ error: { message: 'Solo il team' } }, 403), false);
    if (patch.action === 'publish') Object.assign(d, { status: 'published', publishedAt: new Date().toISOString() });
    else if (patch.action === 'unpublish') d.status = 'draft';
    else if (patch.action === 'edit') d.summary = String(patch.summary ?? '');
    else if (patch.action === 'add_entry') {
      const e = patch.entry ?? {};
      d.entries = [...(d.entries ?? []), { id: `e-${++ctx.state.world.nextId}`, date: String(e.date ?? ''), kind: KINDS.includes(e.kind) ? e.kind : 'other', title: String(e.title ?? ''), detail: String(e.detail ?? '') }];
    } else if (patch.action === 'remove_entry') d.entries = (d.entries ?? []).filter((e) => e.id !== patch.id);
    else return (ctx.json({ error: { message: 'Azione sconosciuta' } }, 400), false);
    return true;
  },
};

const ownHooks = (what) => ({
  update: (ctx, v, b, it, patch) => ownOnly(ctx, v, it, what) && (Object.assign(it.data, patch), true),
  remove: (ctx, v, b, it) => ownOnly(ctx, v, it, what),
});

function seedWork(world) {
  if (!world || world.workSeeded) return world;
  world.workSeeded = true;
  const item = (data, extra) => addItem(world, data, extra);
  const m101 = world.modules['gid://shopify/Company/101'];
  const m102 = world.modules['gid://shopify/Company/102'];
  const put = (c, i, b, items) => (world.blocks[`${c}/${i}/${b}`] = items);

  const questions = [
    item({ question: 'Possiamo spegnere il **vecchio modulo contatti**?', context: 'Non lo usa nessuno da mesi.', choices: ['Sì, spegnetelo', 'No, serve ancora'], blocking: true, files: [], source: 'team', status: 'open', answer: null, earlier: [], notifiedAt: null, replies: [] }, { createdAt: now() - 3 * DAY }),
    item({ question: 'Chi riceve le email del modulo ordini?', context: '', choices: [], blocking: false, files: [], source: 'team', status: 'answered',
      answer: { text: 'ordini@officinarossi.example', choice: null, at: iso(DAY), by: 'client', files: [], author: { id: CLIENT, name: 'Giulia Demo' } }, earlier: [], notifiedAt: iso(2 * DAY), replies: [] }, { createdAt: now() - 4 * DAY }),
    item({ question: 'Si può aggiungere una pagina per le offerte?', context: 'Per la primavera.', choices: [], blocking: false, files: [], source: 'client', status: 'open', answer: null, earlier: [], replies: [], author: { id: CLIENT, name: 'Giulia Demo', email: 'demo@tavlo.studio' } }, { authorRole: 'client', authorCustomerId: CLIENT, createdAt: now() - DAY }),
    item({ question: 'Bozza: orari estivi?', context: '', choices: [], blocking: false, files: [], source: 'team', status: 'draft', answer: null, earlier: [], notifiedAt: null, replies: [] }),
    item({ question: 'Il certificato va rinnovato ora?', context: '', choices: ['Sì', 'Più avanti'], blocking: false, files: [], source: 'team', status: 'closed',
      answer: { text: '', choice: 'Sì', at: iso(9 * DAY), by: 'client', files: [] }, earlier: [], notifiedAt: iso(10 * DAY), replies: [{ at: iso(8 * DAY), by: 'tavlo', text: 'Rinnovato, grazie.' }] }, { createdAt: now() - 11 * DAY, updatedAt: now() - 8 * DAY }),
  ];
  const previous = month(-1);
  const reports = [
    item({ period: previous, summary: 'Un mese tranquillo: **aggiornamenti** fatti e backup verificati.', status: 'published', publishedAt: iso(3 * DAY), notifiedAt: iso(3 * DAY), entries: [
      { id: 'e-1', date: `${previous}-04`, kind: 'security', title: 'Patch di sicurezza del CMS', detail: 'Versione 6.4.3.' },
      { id: 'e-2', date: `${previous}-11`, kind: 'update', title: 'Aggiornati tre plugin', detail: '' },
      { id: 'e-3', date: `${previous}-12`, kind: 'update', title: 'Aggiornato il tema', detail: '' },
      { id: 'e-4', date: `${previous}-20`, kind: 'backup', title: 'Prova di ripristino', detail: 'Ripristino completo in 4 minuti.' },
      { id: 'e-5', date: `${previous}-28`, kind: 'check', title: 'Controllo dei link rotti', detail: '' },
    ] }, { createdAt: now() - 40 * DAY }),
    item({ period: month(0), summary: '', status: 'draft', publishedAt: null, notifiedAt: null, entries: [
      { id: 'e-6', date: `${month(0)}-02`, kind: 'fix', title: 'Corretto il modulo preventivi', detail: '' },
    ] }, { createdAt: now() - 2 * DAY }),
  ];
  const links = [
    item({ title: 'Sito di prova', url: 'https://staging.officinarossi.example/', note: 'Password nelle **credenziali**.' }, { position: 1 }),
    item({ title: 'Cartella condivisa', url: 'https://drive.example.com/officina', note: '' }, { position: 2, authorRole: 'client', authorCustomerId: CLIENT }),
    item({ title: 'Ambiente locale', url: 'https://localhost:3000/app', note: '' }, { position: 3 }),
  ];
  const infoFields = [
    { key: 'siti', type: 'links', label: t('Siti', 'Sites'), visibility: 'client', value: [
      { label: 'Sito pubblico', url: 'https://www.officinarossi.example/' },
      { label: 'Shop', url: 'https://shop.officinarossi.example/' },
    ] },
    { key: 'hosting', type: 'text', label: t('Hosting', 'Hosting'), visibility: 'client', value: 'Server dedicato, Milano' },
    { key: 'piano', type: 'select', label: t('Piano', 'Plan'), visibility: 'client', value: 'plus', options: [
      { value: 'base', label: t('Base', 'Basic') }, { value: 'plus', label: t('Plus', 'Plus') },
    ] },
    { key: 'analytics', type: 'url', label: t('Statistiche', 'Analytics'), visibility: 'client', value: 'https://analytics.example.com/officina' },
    { key: 'vuoto', type: 'text', label: t('Vuoto', 'Empty'), visibility: 'client', value: '' },
    { key: 'accordi', type: 'text', label: t('Accordi interni', 'Internal terms'), visibility: 'admin', value: 'Rinnovo a marzo.' },
    { key: 'presentazione', type: 'textarea', label: t('Come lavoriamo', 'How we work'), visibility: 'client', value: 'Ogni mese:\n- **aggiornamenti** di sicurezza\n- backup verificati\n\nScrivici per qualsiasi dubbio.' },
  ];
  const maintenance = [
    { key: 'scheda', type: 'info', title: t('Il sito', 'The site'), visibility: 'client_read', fields: infoFields },
    { key: 'domande', type: 'questions', title: t('Domande', 'Questions'), visibility: 'client_write' },
    { key: 'report', type: 'report', title: t('Report mensili', 'Monthly reports'), visibility: 'client_read' },
    { key: 'automazioni', type: 'automations', title: t('Automazioni', 'Automations'), visibility: 'client_read', crm: 'officina-rossi' },
    { key: 'accessi', type: 'credentials', title: t('Accessi', 'Access data'), visibility: 'client_write' },
    { key: 'link', type: 'links', title: t('Link utili', 'Useful links'), visibility: 'client_write' },
    { key: 'appunti', type: 'notes', title: t('Appunti condivisi', 'Shared notes'), visibility: 'client_write' },
    { key: 'note', type: 'notes', title: t('Note interne', 'Internal notes'), visibility: 'admin' },
    { key: 'files', type: 'files', title: t('File', 'Files'), visibility: 'client_write' },
  ];
  m101.push({ id: 'manutenzione', instance: 'mn-1', label: 'Manutenzione sito', status: 'active', blocks: maintenance });
  put('101', 'mn-1', 'scheda', []);
  put('101', 'mn-1', 'domande', questions);
  put('101', 'mn-1', 'report', reports);
  put('101', 'mn-1', 'automazioni', []);
  put('101', 'mn-1', 'accessi', world.seededCredentials ?? []);
  put('101', 'mn-1', 'link', links);
  put('101', 'mn-1', 'appunti', [
    item({ text: 'Le **foto nuove** arrivano giovedì.' }, { authorRole: 'client', authorCustomerId: CLIENT, createdAt: now() - 2 * DAY }),
    item({ text: 'Ricevute, grazie: le mettiamo in home.' }, { createdAt: now() - DAY, updatedAt: now() - DAY + 600 }),
  ]);
  put('101', 'mn-1', 'note', [item({ text: 'Cliente puntuale nei pagamenti. Preferisce le **telefonate** al mattino.' })]);
  put('101', 'mn-1', 'files', []);

  // The other company's analysis module opens on its sheet and gets questions and notes.
  const an = m102.find((m) => m.instance === 'an-1');
  if (an) {
    an.blocks = [
      { key: 'scheda', type: 'info', title: t('Il progetto', 'The project'), visibility: 'client_read', fields: [
        { key: 'obiettivo', type: 'text', label: t('Obiettivo', 'Goal'), visibility: 'client', value: 'Mappare i processi dello studio.' },
        { key: 'fase', type: 'text', label: t('Fase', 'Phase'), visibility: 'client', value: 'Interviste' },
      ] },
      ...an.blocks,
      { key: 'domande', type: 'questions', title: t('Domande', 'Questions'), visibility: 'client_write' },
      // no report yet: its empty state offers the module's video
      { key: 'report', type: 'report', title: t('Report', 'Reports'), visibility: 'client_read' },
      { key: 'note', type: 'notes', title: t('Note interne', 'Internal notes'), visibility: 'admin' },
    ];
    put('102', 'an-1', 'scheda', []);
    put('102', 'an-1', 'domande', [item({ question: 'Quante persone lavorano in segreteria?', context: '', choices: ['1', '2', '3 o più'], blocking: false, files: [], source: 'team', status: 'open', answer: null, earlier: [], notifiedAt: null, replies: [] })]);
    put('102', 'an-1', 'report', []);
    put('102', 'an-1', 'note', []);
  }
  world.automations = {
    'officina-rossi': [
      { name: 'Preventivi dal sito al gestionale', status: 'attiva', runs30d: 1284, errors30d: 0, hoursSavedMonth: 2.25 },
      { name: 'Promemoria revisioni', status: 'attiva', runs30d: 312, errors30d: 3, hoursSavedMonth: 1 },
      { name: 'Fatture ai commercialisti', status: 'in_pausa', runs30d: 0, errors30d: 0 },
      { name: 'Sincronizzazione magazzino', status: 'errore', runs30d: 40, errors30d: 12, hoursSavedMonth: 0.5 },
    ],
  };
  return world;
}

export default function register(app) {
  extendWorld(app, seedWork);
  app.state.blockHooks ??= {};
  // A client gets the info sheet without its team-only fields.
  const infoHooks = { block: (block, v) => (v.role === 'admin' ? block : { ...block, fields: (block.fields ?? []).filter((f) => f.visibility !== 'admin') }) };
  Object.assign(app.state.blockHooks, { info: infoHooks, questions: questionHooks, report: reportHooks, notes: ownHooks('gli appunti'), links: ownHooks('i link') });

  const blockOf = (ctx, v) => {
    const world = ctx.state.world;
    const m = (world.modules[v.company.id] ?? []).find((x) => x.instance === ctx.params.i);
    const block = m?.blocks?.find((b) => b.key === ctx.params.b);
    if (!block || (block.visibility === 'admin' && v.role !== 'admin')) {
      ctx.json({ error: { message: 'Block not found' } }, 404);
      return null;
    }
    return { m, block, items: world.blocks[`${ctx.params.c}/${ctx.params.i}/${ctx.params.b}`] ?? [] };
  };

  app.route('GET', '/app/automations/:c/:i/:b', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const b = blockOf(ctx, v);
    if (!b) return;
    const slug = b.block.crm;
    if (!slug) return ctx.json({ linked: false, available: false, automations: [] });
    const list = ctx.state.world.automations?.[slug] ?? [];
    ctx.json({ linked: true, available: ctx.state.world.automationsDown !== true, automations: list });
  });

  app.route('POST', '/app/blocks/:c/:i/:b/notify', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const b = blockOf(ctx, v);
    if (!b) return;
    if (v.role !== 'admin') return ctx.json({ error: { message: 'Solo il team' } }, 403);
    const at = new Date().toISOString();
    if (b.block.type === 'report') {
      const r = b.items.find((x) => x.data.period === ctx.body?.period && x.data.status === 'published');
      if (!r) return ctx.json({ error: { message: 'Report non pubblicato' } }, 409);
      r.data.notifiedAt = at;
      r.updatedAt = Math.max(now(), r.updatedAt + 1);
    } else if (b.block.type === 'questions') {
      const open = b.items.filter((x) => x.data.status === 'open' && x.data.source !== 'client');
      if (open.length === 0) return ctx.json({ error: { message: 'Nessuna domanda aperta' } }, 409);
      for (const q of open) q.data.notifiedAt = at;
    } else return ctx.json({ error: { message: 'Niente da avvisare' } }, 400);
    ctx.json({ sentTo: ['demo@tavlo.studio'] });
  });

  // A file of a question or an answer goes into the module's "files" block.
  app.route('PUT', '/app/blocks/:c/:i/:b/items/:id/answer-files', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const b = blockOf(ctx, v);
    if (!b) return;
    if (!b.items.some((x) => x.id === ctx.params.id)) return ctx.json({ error: { message: 'Elemento non trovato' } }, 404);
    if (ctx.raw.length > 52_428_800) return ctx.json({ error: { message: 'File oltre i 50 MB' } }, 413);
    const world = ctx.state.world;
    const files = world.blocks[`${ctx.params.c}/${ctx.params.i}/files`];
    if (!files) return ctx.json({ error: { message: 'Il modulo non ha un blocco file' } }, 409);
    const at = now();
    const name = ctx.query.get('name') || 'file';
    const it = { id: `it-${++world.nextId}`, data: { name, size: ctx.raw.length, type: ctx.req.headers['content-type'] || 'application/octet-stream', folder: null },
      position: at, authorRole: v.role, authorCustomerId: v.user.id, createdAt: at, updatedAt: at };
    world.files.set(it.id, { bytes: Buffer.from(ctx.raw), versions: new Map() });
    files.push(it);
    ctx.json({ id: it.id, name, block: 'files' }, 201);
  });
}
