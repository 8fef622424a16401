// Seed of the messaging module: a WhatsApp number of Officina Rossi and the Telegram bot of its team,
// each with conversations handed to a person, bookings, a knowledge base with versions, notices,
// material requests and 35 days of activity; the bot also with members, invites, approvals and
// expense claims with receipts; the number with what Meta would report about it.
import { addBlocks, addItem, DAY, now } from './extend.js';

const t = (it, en) => ({ it, en });
const day = (offset) => new Date(Date.now() + offset * DAY * 1000).toISOString().slice(0, 10);
const iso = (offsetSeconds) => new Date(Date.now() + offsetSeconds * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');

export const KNOWLEDGE_V2 = {
  business: { name: 'Officina Rossi', about: 'Officina meccanica dal 1987: tagliandi, revisioni, gomme.', site: 'https://officinarossi.example', contacts: 'Via Roma 12, Bologna · 051 123456' },
  services: [
    { name: 'Tagliando', description: 'Olio, filtri e controlli.', duration: '1 ora', price: '120 €', sayPrice: true },
    { name: 'Revisione', description: 'Revisione ministeriale.', duration: '40 minuti', price: '79 €', sayPrice: true },
    { name: 'Cambio gomme', description: '', duration: '30 minuti', price: '40 €', sayPrice: false },
  ],
  faq: [
    { q: 'Serve la prenotazione?', a: 'Per tagliandi e revisioni sì; per le gomme anche senza.' },
    { q: 'Date l\'auto di cortesia?', a: 'Sì, una, su prenotazione.' },
  ],
  hours: { regular: 'Lun-Ven 8-18, sabato 8-12', closures: 'Chiuso ad agosto dal 10 al 20', places: 'Via Roma 12, Bologna' },
  policies: { payments: 'Contanti, carte e bonifico', cancellations: 'Disdetta gratuita fino al giorno prima', returns: '', warranty: '12 mesi sui ricambi', times: '' },
  dontSay: ['sconti', 'concorrenti'],
  handoff: { topics: ['reclami', 'preventivi di carrozzeria'], who: 'Marco in accettazione', when: 'in orario di apertura' },
  tone: { address: 'tu', style: 'informale', languages: 'italiano, inglese' },
};

const KNOWLEDGE_V1 = { ...KNOWLEDGE_V2, services: KNOWLEDGE_V2.services.slice(0, 1), faq: [] };

const TEAM_KNOWLEDGE = {
  business: { name: 'Officina Rossi — team', about: 'Il bot del team: segnalazioni, spese, ferie.', site: '', contacts: '' },
  services: [],
  faq: [{ q: 'Come chiedo le ferie?', a: 'Scrivi al bot le date: lo manda a chi approva.' }],
  hours: { regular: 'Lun-Ven 8-18', closures: '', places: '' },
  policies: { payments: '', cancellations: '', returns: '', warranty: '', times: 'Rimborsi spese entro il 10 del mese dopo' },
  dontSay: [],
  handoff: { topics: ['infortuni'], who: 'Marco', when: 'sempre' },
  tone: { address: 'tu', style: 'informale', languages: 'italiano' },
};

function activity(seed) {
  const out = [];
  for (let k = 34; k >= 0; k--) {
    if (k % 9 === 4) continue; // a few quiet days
    const conversations = 3 + ((k * seed) % 7) + (k < 14 ? 3 : 0);
    out.push({
      day: day(-k),
      conversations,
      handoffs: k % 5 === 0 ? 1 : 0,
      bookings: k % 4 === 0 ? 1 + (k % 3) : 0,
      tokens_in: conversations * 1800,
      tokens_out: conversations * 420,
      cost_micro_usd: conversations * 13_500 + seed * 1000,
      meta_paid_messages: k % 6 === 0 ? 2 : 0,
    });
  }
  return out;
}

const settings = (extra = {}) => ({
  autoReply: true,
  model: 'claude-haiku-4-5',
  timezone: 'Europe/Rome',
  maxTokens: 800,
  maxToolRounds: 4,
  pauseHours: 12,
  manualPauseHours: 2,
  intro: 'Ciao, sono l\'assistente di Officina Rossi.',
  handoffMessage: 'Ti passo a un collega, ti risponde a breve.',
  nonTextReply: 'Per ora leggo solo i messaggi scritti.',
  media: { images: true, pdf: false },
  tools: { passa_a_persona: true, slot_liberi: true, prenota: true, le_mie_prenotazioni: true, annulla_prenotazione: false, sposta_prenotazione: false },
  testNumbers: ['+39 333 0000001'],
  access: 'members',
  mcpTools: [],
  offlineReply: '',
  ...extra,
});

function whatsapp() {
  const at = now();
  return {
    number: {
      channel: 'whatsapp', connected: true, aiEnabled: true, aiPausedBy: null, aiPausedAt: null,
      displayName: 'Officina Rossi', displayPhone: '+39 051 123456', phoneNumberId: '110200300400', wabaId: '220330440', businessId: '330440550',
      tools: { on: { passa_a_persona: true, slot_liberi: true, prenota: true, le_mie_prenotazioni: true }, calendar: true },
      anthropic: { hasKey: false, hint: null },
      calendar: { user: 'officina-rossi', event: 'tagliando', hasKey: true },
      compliance: { contract: '2026-01-10', dpa: '2026-01-10', privacyNotice: 'pubblicata sul sito', verifiedOn: '', notes: '' },
      onboarding: { status: 'live', source: 'signup' },
      settings: settings(),
    },
    status: { quality: 'GREEN', limit: 'TIER_1K' },
    activity: activity(3),
    handoffs: [
      { contact: 'Paolo Verdi', reason: 'Vuole un preventivo di carrozzeria per la portiera.', at: at - 3 * 3600, pausedUntil: at + 9 * 3600, wa: '393331112222' },
      { contact: '+39 347 555 0101', reason: 'Reclamo sul tagliando di ieri.', at: at - 2 * DAY, pausedUntil: null, wa: '393475550101' },
      { contact: 'Elena Neri', reason: 'Chiede di parlare con Marco.', at: at - 6 * DAY, pausedUntil: at + 2 * 3600 },
      { contact: 'Luigi Bassi', reason: 'Domanda sull\'auto di cortesia.', at: at - 9 * DAY, pausedUntil: null },
    ],
    bookings: [
      { id: 'bk-1', name: 'Paolo Verdi', email: 'paolo@example.it', starts_at: iso(DAY + 3600), status: 'confirmed' },
      // an offset that sorts wrong as text: 2 hours from now written in +02:00
      { id: 'bk-2', name: 'Sara Gialli', email: null, starts_at: new Date(Date.now() + 2 * 3600 * 1000 + 2 * 3600 * 1000).toISOString().replace(/\.\d{3}Z$/, '+02:00'), status: 'rescheduled' },
      { id: 'bk-3', name: 'Franco Blu', email: 'franco@example.it', starts_at: iso(2 * DAY), status: 'cancelled' },
      { id: 'bk-4', name: null, email: null, starts_at: iso(-3 * DAY), status: 'confirmed' },
    ],
    knowledge: { version: 2, publishedAt: at - 4 * DAY, content: KNOWLEDGE_V2 },
    versions: [{ version: 2, published_at: at - 4 * DAY, content: KNOWLEDGE_V2, rules: 'Non promettere tempi di consegna.' }, { version: 1, published_at: at - 30 * DAY, content: KNOWLEDGE_V1, rules: '' }],
    draft: { version: 3, content: KNOWLEDGE_V2, rules: 'Non promettere tempi di consegna.' },
    notices: [
      { id: 'nt-1', text: 'Chiusi per inventario il 31 dicembre.', startsOn: day(10), endsOn: day(15), status: 'proposed', reason: null },
      { id: 'nt-2', text: 'Cambio gomme invernali: -10% fino a fine mese.', startsOn: day(-5), endsOn: day(14), status: 'approved', reason: null },
    ],
    requests: [
      { id: 'rq-3', kind: 'faq', data: { items: [{ q: 'Fate il ritiro a domicilio?', a: 'Sì, in città, 20 €.' }] }, status: 'sent', reason: null, author: 'Giulia Demo', createdAt: at - 3600, updatedAt: at - 3600 },
      { id: 'rq-2', kind: 'dont_say', data: { topics: ['sconti', 'concorrenti'] }, status: 'working', reason: null, author: 'Giulia Demo', createdAt: at - 3 * DAY, updatedAt: at - 2 * DAY },
      { id: 'rq-1', kind: 'hours', data: { regular: 'Lun-Ven 8-18', closures: 'Agosto' }, status: 'published', reason: null, author: 'Giulia Demo', createdAt: at - 20 * DAY, updatedAt: at - 18 * DAY },
    ],
    catalog: { priceField: 'gross1', sayPrice: true, sayStock: false },
    logs: [
      { at: at - 600, source: 'worker', level: 'info', code: null, message: 'Risposta inviata a 393331112222' },
      { at: at - 5400, source: 'meta', level: 'warn', code: '131047', message: 'Finestra di 24 ore scaduta: serve un modello' },
      { at: at - DAY, source: 'calcom', level: 'error', code: 'slot_taken', message: 'L\'orario scelto non è più libero' },
    ],
    workerReady: true,
    graphReady: true,
    meta: {
      ready: { token: true, appSecret: false },
      onboarding: { onboardedAt: iso(-40 * DAY), steps: [
        { step: 'event', ok: true }, { step: 'code', ok: true }, { step: 'ids', ok: true }, { step: 'save', ok: true },
        { step: 'subscribe', ok: true }, { step: 'sync_history', ok: false, detail: 'Meta ha rifiutato la cronologia più vecchia di 6 mesi' }, { step: 'check', ok: true },
      ] },
      verticals: ['UNDEFINED', 'AUTO', 'RETAIL', 'PROF_SERVICES', 'OTHER'],
      profile: { about: 'Officina meccanica a Bologna', address: 'Via Roma 12, Bologna', description: 'Tagliandi, revisioni e gomme dal 1987.', email: 'info@officinarossi.example', websites: ['https://officinarossi.example'], vertical: 'AUTO', profile_picture_url: null },
      subscribed: false,
      templates: [
        { id: 'tp-1', name: 'promemoria_appuntamento', status: 'APPROVED', category: 'UTILITY', language: 'it', components: [{ type: 'HEADER', text: 'Promemoria' }, { type: 'BODY', text: 'Ciao {{1}}, ti ricordiamo l\'appuntamento del {{2}}.' }, { type: 'FOOTER', text: 'Officina Rossi' }], rejected_reason: 'NONE' },
        { id: 'tp-2', name: 'offerta gomme', status: 'REJECTED', category: 'MARKETING', language: 'it', components: [{ type: 'BODY', text: 'Sconto del 10% sulle gomme!' }], rejected_reason: 'PROMOTIONAL' },
      ],
      pricing: [
        { day: day(-3), category: 'MARKETING', type: 'REGULAR', volume: 12, cost: 0.7452 },
        { day: day(-2), category: 'UTILITY', type: 'REGULAR', volume: 30, cost: 0.9 },
        { day: day(-1), category: '', type: 'FREE_ENTRY_POINT', volume: 5, cost: 0 },
        { day: day(-1), category: 'MARKETING', type: 'REGULAR', volume: 3, cost: 0.1863 },
      ],
      reachable: [{ wabaId: '220330440', wabaName: 'Officina Rossi', businessId: '330440550', businessName: 'Officina Rossi Srl', numbers: [{ phoneNumberId: '110200300400', displayPhone: '+39 051 123456', verifiedName: 'Officina Rossi' }] }],
    },
  };
}

function telegram() {
  const at = now();
  return {
    number: {
      channel: 'telegram', connected: true, aiEnabled: false, aiPausedBy: 'tavlo', aiPausedAt: at - 5 * 3600,
      displayName: null, displayPhone: null, phoneNumberId: null, wabaId: null, businessId: null,
      telegram: { username: 'officina_rossi_bot', teamLinked: false },
      tools: { on: { passa_a_persona: true, segnalazioni: true, approvazioni: true, note_spese: true, rapportini: true, documenti: true, promemoria: false }, calendar: false },
      anthropic: { hasKey: true, hint: 'x9Qa' },
      calendar: { user: '', event: '', hasKey: false },
      compliance: {},
      onboarding: { status: 'live' },
      settings: settings({ tools: { passa_a_persona: true, segnalazioni: true, approvazioni: true, note_spese: true, rapportini: true, documenti: true, promemoria: false }, mcpTools: ['mcp-1:ordini_cliente'] }),
    },
    status: null,
    activity: activity(5),
    handoffs: [{ contact: 'Luca (magazzino)', reason: 'Infortunio lieve in officina.', at: at - 26 * 3600, pausedUntil: null, wa: '5550001' }],
    bookings: [],
    knowledge: { version: 1, publishedAt: at - 12 * DAY, content: TEAM_KNOWLEDGE },
    versions: [{ version: 1, published_at: at - 12 * DAY, content: TEAM_KNOWLEDGE, rules: '' }],
    draft: { version: 2, content: TEAM_KNOWLEDGE, rules: '' },
    notices: [],
    requests: [
      { id: 'rq-10', kind: 'tool', data: { toolName: 'Ordini', toolWhat: 'Leggere gli ordini dal gestionale', toolWhere: 'Easyfatt' }, status: 'sent', reason: null, author: 'Giulia Demo', createdAt: at - 2 * DAY, updatedAt: at - 2 * DAY },
    ],
    catalog: { priceField: 'gross1', sayPrice: false, sayStock: false },
    logs: [],
    workerReady: true,
    graphReady: false,
    members: [
      { chatId: 5550001, name: 'Luca Ferri', role: 'member', joinedAt: at - 40 * DAY },
      { chatId: 5550002, name: 'Marta Conti', role: 'approver', joinedAt: at - 38 * DAY },
      { chatId: 5550003, name: 'Giorgio Sala', role: 'member', joinedAt: day(-10) },
    ],
    invites: [
      { code: 'inv-a1', role: 'member', expiresAt: at + 5 * DAY, link: 'https://t.me/officina_rossi_bot?start=inv-a1' },
      { code: 'inv-b2', role: 'approver', expiresAt: day(3) },
    ],
    approvals: [
      { id: 'ap-1', kind: 'spesa', title: 'Pranzo con il cliente Bassi', requester_name: 'Luca Ferri', created_at: at - 3 * 3600, amount_cents: 4850, starts_on: null, ends_on: null, details: 'Ristorante Da Nino, scontrino allegato.', status: 'pending', decided_by: null },
      { id: 'ap-2', kind: 'ferie', title: 'Ferie di Natale', requester_name: 'Giorgio Sala', created_at: at - DAY, amount_cents: null, starts_on: day(8), ends_on: day(12), details: null, status: 'pending', decided_by: null },
      { id: 'ap-3', kind: 'permesso', title: 'Visita medica', requester_name: 'Luca Ferri', created_at: at - 5 * DAY, amount_cents: null, starts_on: day(-2), ends_on: day(-2), details: null, status: 'approved', decided_by: 'Marta Conti' },
      { id: 'ap-4', kind: 'acquisto', title: 'Chiave dinamometrica', requester_name: 'Giorgio Sala', created_at: at - 9 * DAY, amount_cents: 0, starts_on: null, ends_on: null, details: 'In omaggio dal fornitore.', status: 'rejected', decided_by: 'Marta Conti' },
    ],
    expenses: [
      { id: 'ex-1', spent_on: day(-2), name: 'Luca Ferri', supplier: 'Da Nino', category: 'Pasti', note: 'pranzo "cliente" Bassi', amount_cents: 4850, has_receipt: true },
      { id: 'ex-2', spent_on: day(-3), name: 'Giorgio Sala', supplier: '=HYPERLINK("http://x")', category: null, note: null, amount_cents: 1250, has_receipt: false },
      { id: 'ex-3', spent_on: day(-40), name: 'Marta Conti', supplier: 'Q8', category: 'Carburante', note: '- rimborso chiesto', amount_cents: 6000, has_receipt: true },
    ],
    teamCode: null,
  };
}

export function seedMessaging(world) {
  if (!world || world.messaging) return world;
  world.nextId ??= 1000;
  addBlocks(world, '101', 'wa-1', [[{ key: 'documenti', type: 'files', title: t('Documenti', 'Documents'), visibility: 'client_write' }, []]]);
  addBlocks(world, '101', 'tg-1', [
    [{ key: 'segnalazioni', type: 'kanban', title: t('Segnalazioni', 'Reports'), visibility: 'client_write', canMoveAll: true, columns: [
      { key: 'open', title: t('Aperte', 'Open') }, { key: 'doing', title: t('In corso', 'In progress') }, { key: 'done', title: t('Chiuse', 'Closed'), done: true },
    ] }, [addItem(world, { title: 'Ponte sollevatore 2 rumoroso', column: 'open', description: 'Segnalato da Luca via bot.', due: null, comments: [] }, { position: 1 })]],
    [{ key: 'rapportini', type: 'files', title: t('Rapportini', 'Work reports'), visibility: 'client_write' }, []],
    [{ key: 'documenti', type: 'files', title: t('Documenti', 'Documents'), visibility: 'client_write' }, []],
  ], { module: 'telegram', label: 'Bot del team' });
  world.messaging = { '101/wa-1': whatsapp(), '101/tg-1': telegram() };
  return world;
}
