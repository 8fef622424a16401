// Seed of the client screens: module instances with blocks of every type the client application
// draws, their items, the to-do list, the people and the requests of both demo companies.
//
// The base world comes from lib/seed.js; this module adds to it and keeps adding after every
// /__demo/reset, by watching assignments to state.world.

import { makePdf } from '../lib/pdf.js';

const now = () => Math.floor(Date.now() / 1000);
const DAY = 86400;

function isoDay(offsetDays) {
  const d = new Date(Date.now() + offsetDays * DAY * 1000);
  return new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Rome', year: 'numeric', month: '2-digit', day: '2-digit' }).format(d);
}

const t = (it, en) => ({ it, en });

const PROGETTO_BLOCKS = [
  { key: 'documenti', type: 'files', title: t('Documenti', 'Documents'), description: t('I file del progetto, condivisi con il team.', 'The project files, shared with the team.'), visibility: 'client_write' },
  {
    key: 'lavori', type: 'kanban', title: t('Lavori', 'Work'), description: t('Cosa stiamo facendo e cosa serve da te.', 'What we are doing and what we need from you.'), visibility: 'client_write', canMoveAll: true,
    columns: [
      { key: 'todo', title: t('Da fare', 'To do') },
      { key: 'doing', title: t('In corso', 'In progress') },
      { key: 'done', title: t('Fatto', 'Done'), done: true },
    ],
  },
  { key: 'scadenze', type: 'timeline', title: t('Scadenze', 'Dates'), visibility: 'client_write' },
  {
    key: 'questionario', type: 'form', title: t('Questionario', 'Questionnaire'), visibility: 'client_write',
    questions: [
      { key: 'obiettivi', label: 'Quali obiettivi ha il nuovo gestionale?', help: 'Due o tre righe bastano.', long: true },
      { key: 'utenti', label: 'Quante persone lo useranno?' },
      { key: 'scadenza', label: 'Entro quando deve essere pronto?' },
    ],
  },
];

const BRAND_BLOCKS = [
  { key: 'colori', type: 'palette', title: t('Colori', 'Colours'), visibility: 'client_read' },
  { key: 'caratteri', type: 'typography', title: t('Caratteri', 'Typefaces'), visibility: 'client_read' },
  { key: 'loghi', type: 'files', title: t('Loghi', 'Logos'), visibility: 'client_write', gallery: true, originals: true },
];

function item(world, data, extra = {}) {
  const at = extra.createdAt ?? now() - 5 * DAY;
  return {
    id: `it-${++world.nextId}`,
    data,
    position: extra.position ?? at,
    authorRole: extra.authorRole ?? 'admin',
    authorCustomerId: extra.authorCustomerId ?? 'gid://shopify/Customer/9002',
    createdAt: at,
    updatedAt: extra.updatedAt ?? at,
  };
}

export function augment(world) {
  if (!world || world.client) return world;
  world.nextId = 0;
  world.files = new Map(); // item id -> { bytes, versions: Map(v -> bytes) }
  const m101 = world.modules['gid://shopify/Company/101'];
  const m102 = world.modules['gid://shopify/Company/102'];
  const pr = m101.find((m) => m.instance === 'pr-1');
  if (pr) {
    pr.blocks = PROGETTO_BLOCKS;
    pr.description = 'Il nuovo gestionale dell\'officina, dalla raccolta dei requisiti alla messa in funzione.';
  }
  m101.push({ id: 'brand', instance: 'br-1', label: '', status: 'active', group: 'sites', blocks: BRAND_BLOCKS });
  for (const m of m102) for (const b of m.blocks ?? []) if (!b.key) Object.assign(b, { key: b.id ?? b.type, visibility: 'client_write' });

  const C = 'gid://shopify/Customer/9001';
  const blocks = {};
  const put = (c, i, b, items) => (blocks[`${c}/${i}/${b}`] = items);
  const folder = item(world, { kind: 'folder', name: 'Contratti', parent: null });
  put('101', 'pr-1', 'documenti', [
    folder,
    item(world, { name: 'Requisiti.pdf', size: 2048, type: 'application/pdf', folder: null }, { createdAt: now() - 3 * DAY }),
    item(world, { name: 'Contratto firmato.pdf', size: 4096, type: 'application/pdf', folder: folder.id, version: 2, updatedAt: now() - DAY,
      versions: [{ v: 1, name: 'Contratto.pdf', type: 'application/pdf', size: 3000, at: now() - 4 * DAY, by: { name: 'Marco Staff' } }] }),
    item(world, { name: 'Vecchio preventivo.pdf', size: 1024, type: 'application/pdf', folder: 'it-gone' }, { createdAt: now() - 6 * DAY }),
    item(world, { name: 'Bozza interna.pdf', size: 512, type: 'application/pdf', folder: null, teamOnly: true }),
  ]);
  for (const it of blocks['101/pr-1/documenti']) {
    if (it.data.kind === 'folder') continue;
    const bytes = makePdf(it.data.name, [[it.data.name, 'Officina Rossi Srl', 'Documento di prova del server dimostrativo.'], [it.data.name, 'Pagina 2']]);
    it.data.size = bytes.length;
    world.files.set(it.id, { bytes, versions: new Map([[1, makePdf('Contratto.pdf', [['Contratto.pdf', 'Versione 1']])]]) });
  }
  put('101', 'pr-1', 'lavori', [
    item(world, { title: 'Elenco dei mezzi in officina', column: 'todo', description: 'Ci serve **l\'elenco** dei mezzi.', due: isoDay(-1), comments: [] }, { position: 1 }),
    item(world, { title: 'Accessi al vecchio gestionale', column: 'todo', description: '', due: null, comments: [
      { text: 'Ci mandate le credenziali?', at: new Date(Date.now() - DAY * 1000).toISOString(), by: 'tavlo', author: { id: 'gid://shopify/Customer/9002', name: 'Marco Staff' } },
    ] }, { position: 2 }),
    item(world, { title: 'Analisi dei flussi', column: 'doing', description: 'Interviste con il magazzino.', due: isoDay(7) }, { position: 1 }),
    item(world, { title: 'Scheda ordine', column: 'archiviata', description: 'Colonna che non esiste più.' }, { position: 3 }),
    item(world, { title: 'Kickoff', column: 'done', description: '' }, { position: 1 }),
  ]);
  put('101', 'pr-1', 'scadenze', [
    item(world, { date: isoDay(-10), title: 'Kickoff', description: 'Incontro in officina.' }),
    item(world, { date: isoDay(0), title: 'Consegna dei requisiti', description: '' }),
    item(world, { date: isoDay(21), title: 'Prima versione', description: 'Da provare con **due** persone.' }),
  ]);
  put('101', 'pr-1', 'questionario', [
    item(world, { answers: { obiettivi: 'Meno carta in officina.', utenti: '', scadenza: '' } }, { authorRole: 'client', authorCustomerId: C }),
  ]);
  put('101', 'br-1', 'colori', [
    item(world, { name: 'Ruggine', hex: '#C2410C', role: 'Colore principale: pulsanti e titoli', share: 60 }, { position: 1 }),
    item(world, { name: 'Carbone', hex: '#1F2937', role: 'Testi', share: 30, pantone: '433 C' }, { position: 2 }),
    item(world, { name: 'Carta', hex: '#F0F0EE', role: 'Sfondi', share: 10 }, { position: 3 }),
  ]);
  put('101', 'br-1', 'caratteri', [
    item(world, { family: 'Fraunces', role: 'Titoli', weights: 'SemiBold 600', usage: 'Titoli e insegne.', source: 'https://fonts.google.com/specimen/Fraunces' }, { position: 1 }),
    item(world, { family: 'Inter', role: 'Testi', weights: 'Regular 400, Medium 500', usage: '' }, { position: 2 }),
    item(world, { kind: 'style', level: 'h1', family: 'Fraunces', size: 48, lineHeight: 1.1, weight: 600, tracking: -2 }, { position: 3 }),
    item(world, { kind: 'style', level: 'body', family: 'Inter', size: 16, lineHeight: 1.6, weight: 400, tracking: 0 }, { position: 4 }),
  ]);
  put('101', 'br-1', 'loghi', []);
  for (const m of m102) for (const b of m.blocks ?? []) put('102', m.instance, b.key, []);
  world.blocks = blocks;

  world.todo = {
    '101': [
      { kind: 'question', item: 'q-1', title: 'Quanti mezzi avete?', where: 'Nuovo gestionale', blocking: true, instance: 'pr-1', block: 'questionario' },
      { kind: 'approve', item: 'ap-1', title: 'Approva la palette', where: 'Brand identity', blocking: false, instance: 'br-1', block: 'colori' },
      { kind: 'task', item: 'it-kanban', title: 'Elenco dei mezzi in officina', where: 'Nuovo gestionale', blocking: false, instance: 'pr-1', block: 'lavori' },
    ],
    '102': [],
  };
  world.people = {
    '101': [
      { id: 'gid://shopify/Customer/9001', name: 'Giulia Demo', avatarUrl: null, team: false },
      { id: 'gid://shopify/Customer/9002', name: 'Marco Staff', avatarUrl: null, team: true },
    ],
    '102': [{ id: 'gid://shopify/Customer/9001', name: 'Giulia Demo', avatarUrl: null, team: false }],
  };
  world.profiles = {};
  const staff = { id: 'gid://shopify/Customer/9002', name: 'Marco Staff', email: 'staff@tavlo.studio' };
  const client = { id: C, name: 'Giulia Demo', email: 'demo@tavlo.studio' };
  world.threads = {
    '101': [
      {
        id: 'th-1', subject: 'Fatturazione di novembre', status: 'open', context: null, createdAt: now() - 3 * DAY,
        readBy: { [C]: now() - 2 * DAY },
        messages: [
          { id: 'm-1', role: 'client', author: client, body: 'Ci mandate la fattura di novembre?', attachments: [], createdAt: now() - 3 * DAY },
          { id: 'm-2', role: 'admin', author: staff, body: 'Certo, la trovi nel modulo **Fatture** entro domani.', attachments: [], createdAt: now() - DAY },
        ],
      },
      {
        id: 'th-2', subject: 'Logo in alta risoluzione', status: 'closed', context: { instance: 'br-1', module: 'brand', label: 'Brand identity' }, createdAt: now() - 9 * DAY,
        readBy: { [C]: now() },
        messages: [
          { id: 'm-3', role: 'client', author: client, body: 'Serve il logo per la stampa.', attachments: [], createdAt: now() - 9 * DAY },
          { id: 'm-4', role: 'admin', author: staff, body: 'Caricato nei Loghi.', attachments: [], createdAt: now() - 8 * DAY },
        ],
      },
    ],
    '102': [],
  };
  world.messageFiles = new Map();
  world.client = true;
  return world;
}

export default function register(app) {
  let world = augment(app.state.world);
  Object.defineProperty(app.state, 'world', {
    configurable: true,
    enumerable: true,
    get: () => world,
    set: (w) => {
      world = augment(w);
    },
  });
}
