// The site-review module: a feedback block whose items are review notes (actions applied by the server,
// screenshots and reply images as item attachments), its info block with the site's links, and a small
// local site to review, served under /__demo/site/.
import { deflateSync } from 'node:zlib';
import { viewer } from './blocks.js';
import { extendWorld, addItem, now, DAY, STAFF, CLIENT } from '../lib/extend.js';

const t = (it, en) => ({ it, en });
const iso = (secondsAgo) => new Date((now() - secondsAgo) * 1000).toISOString();
const STAFF_PERSON = { id: STAFF, name: 'Marco Staff', email: 'staff@tavlo.studio' };
const CLIENT_PERSON = { id: CLIENT, name: 'Giulia Rossi', email: 'giulia@officina-rossi.it' };
const person = (v) => ({ id: v.user.id, name: v.user.displayName, email: v.user.email });
const MAX_IMAGE = 8_388_608;
const ACTIONS = new Set(['reply', 'resolve', 'reject', 'reopen', 'close', 'verify']);
const TYPES = new Set(['design', 'behaviour', 'other']);
const SEVERITIES = new Set(['low', 'medium', 'high']);

// A small PNG for the seeded screenshots, one colour per name so that the pictures differ.
const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(r, g, b, width = 160, height = 100) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

let siteOrigin = () => 'http://localhost:8787';
// The info block's links name the local site on this server's own origin, read when the block is sent.
function siteLinks() {
  const field = { key: 'siti', type: 'links', label: t('Siti', 'Sites'), visibility: 'client' };
  Object.defineProperty(field, 'value', { enumerable: true, get: () => [{ url: `${siteOrigin()}/__demo/site/`, label: 'Officina Rossi' }] });
  return field;
}

function seedFeedback(world) {
  const element = (selector, tag, text, x, y, width, height) => ({ tag, selector, classes: [], attributes: {}, text, html: `<${tag}>${text}</${tag}>`, rect: { x, y, width, height }, inPopover: false });
  const win = { width: 1280, height: 900, dpr: 1, scrollX: 0, scrollY: 0, userAgent: 'demo' };
  const notes = [
    addItem(world, {
      note: 'Il titolo è troppo piccolo sul telefono e va a capo male.', type: 'design', severity: 'high', status: 'open',
      url: '/__demo/site/', title: 'Officina Rossi', window: win, element: element('#hero-title', 'h1', 'Officina Rossi dal 1962', 40, 60, 600, 48),
      consoleErrors: [{ at: iso(3 * DAY), kind: 'exception', text: 'TypeError: menu is undefined' }],
      failedRequests: [{ at: iso(3 * DAY), url: '/__demo/site/fonts/brand.woff2', status: 404, error: '' }],
      author: CLIENT_PERSON, resolution: null, attachments: ['window', 'element'],
      replies: [{ at: iso(2 * DAY), by: 'tavlo', text: 'Lo sistemiamo questa settimana.', author: STAFF_PERSON, images: [] }],
    }, { createdAt: now() - 3 * DAY, authorRole: 'client', authorCustomerId: CLIENT }),
    addItem(world, {
      note: 'Il modulo contatti non parte se il telefono ha spazi.', type: 'behaviour', severity: 'medium', status: 'resolved',
      url: '/__demo/site/contatti', title: 'Contatti', window: win, element: element('button[name="invia"]', 'button', 'Invia', 40, 400, 120, 40),
      consoleErrors: [], failedRequests: [], author: CLIENT_PERSON,
      resolution: { at: iso(DAY), text: 'Ora gli spazi vengono tolti prima del controllo.' }, attachments: ['window', 'after', 'r0-0'],
      replies: [{ at: iso(DAY), by: 'tavlo', text: 'Ora gli spazi vengono tolti prima del controllo.', author: STAFF_PERSON, images: ['r0-0'] }],
    }, { createdAt: now() - 6 * DAY, authorRole: 'client', authorCustomerId: CLIENT }),
    addItem(world, {
      note: 'Nel piè di pagina manca la partita IVA.', type: 'other', severity: 'low', status: 'open',
      author: STAFF_PERSON, resolution: null, attachments: [], replies: [], consoleErrors: [], failedRequests: [],
    }, { createdAt: now() - 2 * DAY }),
    addItem(world, {
      note: 'Foto della squadra sgranata.', type: 'design', severity: 'medium', status: 'closed',
      url: '/__demo/site/', title: 'Officina Rossi', author: CLIENT_PERSON, resolution: { at: iso(8 * DAY), text: 'Sostituita.' }, attachments: [],
      replies: [{ at: iso(8 * DAY), by: 'client', text: 'Perfetta, grazie!', author: CLIENT_PERSON, images: [] }],
    }, { createdAt: now() - 10 * DAY, authorRole: 'client', authorCustomerId: CLIENT }),
  ];
  const list = world.modules['gid://shopify/Company/101'];
  if (!list.some((m) => m.instance === 'sf-1')) {
    list.push({ id: 'site_feedback', instance: 'sf-1', label: 'Revisione sito', status: 'active', blocks: [
      { key: 'segnalazioni', type: 'feedback', title: t('Segnalazioni', 'Reports'), visibility: 'client_write' },
      { key: 'info', type: 'info', title: t('Il sito', 'The site'), visibility: 'client', fields: [
        siteLinks(),
        { key: 'platform', type: 'text', label: t('Piattaforma', 'Platform'), visibility: 'admin', value: 'code' },
      ] },
    ] });
  }
  world.blocks['101/sf-1/segnalazioni'] = notes;
  world.blocks['101/sf-1/info'] = [];
  world.feedbackFiles = new Map([
    [`${notes[0].id}/window`, { type: 'image/png', bytes: png(220, 230, 240) }],
    [`${notes[0].id}/element`, { type: 'image/png', bytes: png(240, 200, 120) }],
    [`${notes[1].id}/window`, { type: 'image/png', bytes: png(200, 240, 200) }],
    [`${notes[1].id}/after`, { type: 'image/png', bytes: png(120, 200, 120) }],
    [`${notes[1].id}/r0-0`, { type: 'image/png', bytes: png(90, 90, 200) }],
  ]);
  return world;
}

// Addresses of the seeded notes are paths of the local site; a viewer gets them on this server's origin.
function withOrigin(data, origin) {
  if (typeof data.url === 'string' && data.url.startsWith('/')) return { ...data, url: origin + data.url };
  return data;
}

function feedbackHooks(origin) {
  return {
    view: (items) => items.map((it) => ({ ...it, data: withOrigin(it.data, origin()) })),
    create(ctx, v, b, it) {
      const d = ctx.body?.data ?? {};
      const note = String(d.note ?? '').trim();
      if (!note) return (ctx.json({ error: { message: 'La segnalazione è vuota' } }, 400), false);
      it.data = {
        ...d, note,
        type: TYPES.has(d.type) ? d.type : 'other',
        severity: SEVERITIES.has(d.severity) ? d.severity : 'medium',
        status: 'open', resolution: null, replies: [], attachments: [], author: person(v),
      };
      if (typeof d.url !== 'string' || !d.url.trim()) delete it.data.url;
      return true;
    },
    update(ctx, v, b, it, patch) {
      const d = it.data;
      const action = patch.action;
      if (!ACTIONS.has(action)) return (ctx.json({ error: { message: 'Azione sconosciuta' } }, 400), false);
      const staff = v.role === 'admin';
      if ((action === 'resolve' || action === 'reject') && !staff) return (ctx.json({ error: { message: 'Risponde il team' } }, 403), false);
      const text = String(patch.text ?? '').trim();
      const at = new Date().toISOString();
      if (action === 'resolve') Object.assign(d, { status: 'resolved', resolution: { at, text } });
      else if (action === 'reject') Object.assign(d, { status: 'rejected', resolution: { at, text } });
      else if (action === 'reopen') d.status = 'open';
      else if (action === 'close' || action === 'verify') d.status = 'closed';
      if (text) d.replies = [...(d.replies ?? []), { at, by: staff ? 'tavlo' : 'client', text, author: person(v), images: [] }];
      return true;
    },
  };
}

const SITE_CSS = `body{font-family:Georgia,serif;margin:0;color:#222}header{background:#1d3557;color:#fff;padding:48px 40px}
nav a{color:#fff;margin-right:16px}main{padding:32px 40px}.cards{display:flex;gap:16px}.card{flex:1;background:#f1faee;padding:16px;border-radius:8px}
footer{padding:24px 40px;background:#eee}button{font-size:16px;padding:8px 16px}`;
const page = (title, body) => `<!doctype html><html lang="it"><head><meta charset="utf-8"><title>${title}</title><style>${SITE_CSS}</style></head>
<body><header><nav><a href="/__demo/site/">Home</a><a href="/__demo/site/contatti">Contatti</a></nav><h1 id="hero-title">Officina Rossi dal 1962</h1></header>
<main>${body}</main><footer>Officina Rossi · Via Roma 1, Bologna</footer>
<script>console.error('demo site: a console error to carry');fetch('/__demo/site/missing.json').catch(()=>{});</script></body></html>`;
const SITE = {
  '/': page('Officina Rossi', `<h2 class="lead">Riparazioni e tagliandi</h2><div class="cards"><div class="card" data-id="servizi">Tagliandi</div>
<div class="card">Gomme</div><div class="card">Carrozzeria</div></div><p><button id="prenota" class="btn">Prenota</button></p>`),
  '/contatti': page('Contatti', `<h2>Scrivici</h2><form onsubmit="return false"><input name="telefono" placeholder="Telefono"> <button name="invia">Invia</button></form>`),
};

export default function register(app) {
  // Seeded once every route module has wrapped the world, so that a reset seeds this module again too.
  app.server.once('listening', () => extendWorld(app, seedFeedback));
  const scheme = typeof app.server.setSecureContext === 'function' ? 'https' : 'http';
  siteOrigin = () => `${scheme}://localhost:${app.server.address()?.port ?? 8787}`;
  app.state.blockHooks ??= {};
  app.state.blockHooks.feedback = feedbackHooks(siteOrigin);

  const noteOf = (ctx, v, write) => {
    const items = ctx.state.world.blocks[`${ctx.params.c}/${ctx.params.i}/${ctx.params.b}`];
    const m = (ctx.state.world.modules[v.company.id] ?? []).find((x) => x.instance === ctx.params.i);
    const block = m?.blocks?.find((b) => b.key === ctx.params.b);
    const it = block?.type === 'feedback' ? items?.find((x) => x.id === ctx.params.id) : null;
    if (!it) return (ctx.json({ error: { message: 'Elemento non trovato' } }, 404), null);
    if (write && !(v.role === 'admin' || block.visibility === 'client_write')) return (ctx.json({ error: { message: 'Non puoi modificare questo blocco' } }, 403), null);
    return it;
  };
  const NAME = /^(window|element|after|r\d{1,3}-\d)$/;

  app.route('PUT', '/app/blocks/:c/:i/:b/items/:id/attachments/:name', (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const it = noteOf(ctx, v, true);
    if (!it) return;
    const name = ctx.params.name;
    if (!NAME.test(name)) return ctx.json({ error: { message: 'Nome di allegato non valido' } }, 400);
    const type = String(ctx.req.headers['content-type'] ?? 'image/png');
    if (type !== 'image/png' && type !== 'image/jpeg') return ctx.json({ error: { message: 'Solo immagini PNG o JPEG' } }, 415);
    if (ctx.raw.length > MAX_IMAGE) return ctx.json({ error: { message: 'Immagine oltre gli 8 MB' } }, 413);
    ctx.state.world.feedbackFiles.set(`${it.id}/${name}`, { type, bytes: Buffer.from(ctx.raw) });
    if (!it.data.attachments.includes(name)) it.data.attachments = [...it.data.attachments, name];
    const reply = /^r(\d+)-\d$/.exec(name);
    if (reply) {
      const r = it.data.replies?.[Number(reply[1])];
      if (r && !(r.images ?? []).includes(name)) r.images = [...(r.images ?? []), name];
    }
    it.updatedAt = Math.max(now(), it.updatedAt + 1);
    ctx.send(204);
  });

  app.route('GET', '/app/blocks/:c/:i/:b/items/:id/attachments/:name', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const it = noteOf(ctx, v, false);
    if (!it) return;
    const file = ctx.state.world.feedbackFiles.get(`${it.id}/${ctx.params.name}`);
    if (!file) return ctx.json({ error: { message: 'Allegato non trovato' } }, 404);
    ctx.send(200, file.bytes, { 'content-type': file.type });
  });

  app.route('GET', '/__demo/site/:page', (ctx) => {
    const body = SITE[`/${ctx.params.page}`];
    if (!body) return ctx.send(404, 'not found', { 'content-type': 'text/plain' });
    ctx.send(200, body, { 'content-type': 'text/html; charset=utf-8' });
  });
  app.route('GET', '/__demo/site', (ctx) => ctx.send(200, SITE['/'], { 'content-type': 'text/html; charset=utf-8' }));
  // What the feedback block holds now, for tests: the notes, the names of their stored images, and the
  // references the staff parked.
  app.route('GET', '/__demo/feedback', (ctx) => {
    const items = ctx.state.world.blocks['101/sf-1/segnalazioni'] ?? [];
    const parked = (ctx.state.world.console?.parked ?? []).map((p) => p.ref);
    ctx.json({ items, files: [...ctx.state.world.feedbackFiles.keys()], parked });
  });
}
