// The staff console's world: every client company with its members and roles, module activations
// with their dates, the console's own fields (webhook, Telegram notices), and what waits on the staff.
import { addItem, DAY, now } from './extend.js';

const GID = 'gid://shopify/Company/';
// The logo one company starts with: a loaf on the company's violet, as an image address of its own.
const BREAD_LOGO = `data:image/svg+xml;base64,${Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" rx="14" fill="#7c3aed"/>' +
    '<path d="M14 38c0-10 8-18 18-18s18 8 18 18v6H14z" fill="#fde68a"/><path d="M24 30l4 8M32 28v10M40 30l-4 8" stroke="#b45309" stroke-width="3" stroke-linecap="round"/></svg>',
).toString('base64')}`;
export const companyKey = (id) => String(id).slice(String(id).lastIndexOf('/') + 1);

function isoDay(offsetDays) {
  const d = new Date(Date.now() + offsetDays * DAY * 1000);
  return d.toISOString().slice(0, 10);
}

// Entries around today in Rome: five on one day (a cell shows three), an all-day date, a call.
function calendarSeed() {
  const day = new Date().toLocaleDateString('en-CA', { timeZone: 'Europe/Rome' });
  const at = (offsetDays, hour) => Math.floor(Date.parse(`${day}T${String(hour).padStart(2, '0')}:00:00Z`) / 1000) + offsetDays * DAY - 3600;
  return [
    { id: 'ev-1', at: at(0, 9), allDay: false, title: 'Riunione di team', source: 'meeting', editable: true },
    { id: 'ev-2', at: at(0, 11), allDay: false, title: 'Call con Officina Rossi', source: 'call', company: 'Officina Rossi Srl', editable: false },
    { id: 'ev-3', at: at(0, 14), allDay: false, title: 'Audit del sito', source: 'activity', company: 'Studio Bianchi', editable: true },
    { id: 'ev-4', at: at(0, 16), allDay: false, title: 'Appuntamento dal notaio', source: 'event', editable: true },
    { id: 'ev-5', at: at(0, 17), allDay: false, title: 'Revisione testi', source: 'event', editable: true },
    { id: 'ev-6', at: at(2, 0), allDay: true, title: 'Consegna del sito', source: 'date', company: 'Panificio Neri', editable: false },
  ];
}

export function seedAdmin(world) {
  // Two more companies that only the staff see: one without members, one with an activation ending soon.
  if (!world.companies.some((c) => c.id === `${GID}103`)) {
    world.companies.push(
      { id: `${GID}103`, name: 'Ferramenta Galli', color: null, colorSecondary: null, logo: null },
      { id: `${GID}104`, name: 'Panificio Neri', color: '#7c3aed', colorSecondary: null, logo: { id: 'lg-104', url: BREAD_LOGO, alt: 'Panificio Neri' } },
    );
    world.modules[`${GID}103`] = [{ id: 'brand', instance: 'br-3', label: '', status: 'trial', endsAt: isoDay(5), blocks: [] }];
    world.modules[`${GID}104`] = [
      { id: 'progetto', instance: 'pr-4', label: 'Sito vetrina', status: 'active', endsAt: isoDay(20), blocks: [] },
      { id: 'contenuti', instance: 'co-4', label: '', status: 'disabled', blocks: [] },
      // A second activation of one module: the sidebar lists both under the module's entry.
      { id: 'progetto', instance: 'pr-5', label: 'Negozio online', status: 'trial', blocks: [] },
    ];
  }
  seedStaffOnly(world);
  world.console = {
    fields: {
      101: { webhook: null, notifyAdmins: null },
      102: { webhook: 'https://hooks.example.test/bianchi', notifyAdmins: null },
      103: { webhook: null, notifyAdmins: null },
      104: { webhook: null, notifyAdmins: 'gid://shopify/Customer/9002' },
    },
    contacts: {
      101: [
        { id: 'ct-1', customerId: 'gid://shopify/Customer/9001', email: 'demo@tavlo.studio', name: 'Giulia Demo', avatarUrl: null, role: 'owner', modules: [], weekly: true },
        { id: 'ct-2', customerId: 'gid://shopify/Customer/9101', email: 'luca@officinarossi.example', name: 'Luca Rossi', avatarUrl: null, role: 'member', modules: ['pr-1'], weekly: false },
      ],
      102: [{ id: 'ct-3', customerId: 'gid://shopify/Customer/9001', email: 'demo@tavlo.studio', name: 'Giulia Demo', avatarUrl: null, role: 'owner', modules: [], weekly: false }],
      103: [],
      104: [{ id: 'ct-4', customerId: 'gid://shopify/Customer/9104', email: 'anna@panificioneri.example', name: 'Anna Neri', avatarUrl: null, role: 'owner', modules: [], weekly: true }],
    },
    waiting: {
      threads: [
        { thread: 'th-w1', company: '101', companyName: 'Officina Rossi Srl', subject: 'Preventivo per il sito nuovo', waitingSince: now() - 26 * 3600 },
        { thread: 'th-w2', company: '104', companyName: 'Panificio Neri', subject: 'Orari di apertura', waitingSince: now() - 2 * 3600 },
      ],
      items: [
        { item: 'it-w1', company: '102', companyName: 'Studio Bianchi', kind: 'question', where: 'Analisi processi', title: 'Chi approva le fatture?', waitingSince: now() - 5 * 3600, instance: 'an-1' },
      ],
    },
    parked: [],
    // How each company's images are prepared before upload (GET and PUT /app/companies/{c}/image-settings).
    imageSettings: {
      101: { enabled: true, maxSide: 2000, quality: 82 },
      102: { enabled: true, maxSide: 1600, quality: 75 },
      103: { enabled: false, maxSide: 2000, quality: 82 },
      104: { enabled: true, maxSide: 2400, quality: 90 },
    },
    nextCompany: 200,
    // The morning recap was pushed ten minutes ago; the evening one not yet.
    today: {
      items: [
        { key: 'r-1', action: 'Inviare il preventivo del sito', client: 'Officina Rossi Srl', company: { id: '101', name: 'Officina Rossi Srl' }, done: false, behind: false },
        { key: 'r-2', action: 'Rivedere le domande aperte', client: 'Studio Bianchi', company: { id: '102', name: 'Studio Bianchi' }, done: false, behind: false },
        { key: 'r-3', action: 'Preparare la call del lunedì', done: false, behind: false },
        { key: 'r-4', action: 'Chiudere il logo', client: 'Panificio Neri', company: { id: '104', name: 'Panificio Neri' }, done: false, behind: true },
      ],
      agenda: [{ client: 'Officina Rossi Srl', title: 'Call di avanzamento', when: 'domani alle 10:00' }],
      pushed: { sera: null, mattina: now() - 600 },
    },
    calendar: calendarSeed(),
    nextEvent: 1,
  };
  return world;
}

// What the staff's views of the two companies that only the staff see show: the blocks of their
// activations (as the first activation of each module has them) with a few items, and requests, one
// of them waiting on us for days.
function seedStaffOnly(world) {
  const first = (module) => Object.values(world.modules).flat().find((m) => m.id === module && m.blocks?.length);
  const blocksOf = (module) => (first(module)?.blocks ?? []).map((b) => structuredClone(b));
  for (const m of [...world.modules[`${GID}103`], ...world.modules[`${GID}104`]]) {
    if (!m.blocks?.length) m.blocks = blocksOf(m.id);
  }
  const put = (key, items) => (world.blocks[key] ??= items);
  put('104/pr-4/lavori', [
    addItem(world, { title: 'Foto del negozio', column: 'todo', description: 'Servono tre foto della vetrina.', due: isoDay(3), comments: [] }, { position: 1 }),
    addItem(world, { title: 'Testi della home', column: 'doing', description: '', due: null, comments: [] }, { position: 1 }),
  ]);
  put('104/pr-4/scadenze', [addItem(world, { date: isoDay(14), title: 'Sito online', description: '' })]);
  put('103/br-3/colori', [addItem(world, { name: 'Verde Galli', hex: '#166534', role: 'Colore principale', share: 70 }, { position: 1 })]);
  const anna = { id: 'gid://shopify/Customer/9104', name: 'Anna Neri', email: 'anna@panificioneri.example' };
  const giulia = { id: 'gid://shopify/Customer/9001', name: 'Giulia Demo', email: 'demo@tavlo.studio' };
  // The request of the waiting list, and an older one that has waited on us for days.
  world.threads['104'] ??= [
    {
      id: 'th-w2', subject: 'Orari di apertura', status: 'open', context: null, createdAt: now() - 2 * 3600,
      readBy: {}, messages: [
        { id: 'm-n2', role: 'client', author: anna, body: 'Da lunedì apriamo alle 6:30: potete cambiare gli orari sul sito?', attachments: [], createdAt: now() - 2 * 3600 },
      ],
    },
    {
      id: 'th-n1', subject: 'Foto per il sito', status: 'open', context: { instance: 'pr-4', module: 'progetto', label: 'Sito vetrina' }, createdAt: now() - 4 * DAY,
      readBy: {}, messages: [
        { id: 'm-n1', role: 'client', author: anna, body: 'Vi mando le foto del negozio: vanno bene così?', attachments: [], createdAt: now() - 4 * DAY },
      ],
    },
  ];
  if (!world.threads['102']?.length) {
    world.threads['102'] = [{
      id: 'th-b1', subject: 'Accesso per una nuova collega', status: 'open', context: null, createdAt: now() - 3 * 3600,
      readBy: { [giulia.id]: now() - 3 * 3600 }, messages: [
        { id: 'm-b1', role: 'client', author: giulia, body: 'Potete dare l\'accesso all\'app anche a Sara?', attachments: [], createdAt: now() - 3 * 3600 },
      ],
    }];
  }
}

/** One company as the console reads it. */
export function consoleCompany(world, c) {
  const key = companyKey(c.id);
  const fields = world.console.fields[key] ?? { webhook: null, notifyAdmins: null };
  return {
    id: key,
    name: c.name,
    color: c.color ?? null,
    colorSecondary: null,
    logo: c.logo ? { id: c.logo.id, url: c.logo.url } : null,
    webhook: fields.webhook,
    notifyAdmins: fields.notifyAdmins,
    contacts: world.console.contacts[key] ?? [],
    modules: (world.modules[c.id] ?? [])
      .filter((m) => m.id !== 'unknown_module')
      .map((m) => ({
        id: m.instance, module: m.id, label: m.label ?? '', description: m.description ?? '', icon: m.icon ?? '', iconUrl: m.iconUrl ?? null,
        group: m.group ?? null, status: m.status ?? 'active', startsAt: m.startsAt ?? null, endsAt: m.endsAt ?? null, notes: m.notes ?? '', config: m.config ?? {},
      })),
  };
}
