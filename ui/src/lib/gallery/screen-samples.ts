// Built-in samples of the gallery's other screens: the messaging module in its three states, the
// site-review blocks with their items, the generic modules' blocks, the request threads and the console's
// companies. Texts and figures are made up.
import type { ActivityDay, MessagingView, MetaReport } from '$lib/messaging/model';
import type { BlockData, BlockDescriptor } from '$lib/blocks/model';
import type { Item } from '$lib/blocks/items';
import type { ThreadMessage, ThreadSummary } from '$lib/requests/api';
import type { ConsoleCompany } from '$lib/admin/model';
import type { Manifest } from '$lib/admin/activation';
import { sampleRandom } from './samples';

const DAY = 86400;
const now = () => Math.floor(Date.now() / 1000);
const t = (it: string, en: string) => ({ it, en });

export type MessagingState = 'live' | 'paused' | 'empty';

/** 35 days ending today (UTC); Sundays and days without conversations are left out. */
export function sampleActivity(): ActivityDay[] {
	const r = sampleRandom();
	const out: ActivityDay[] = [];
	const today = new Date();
	today.setUTCHours(0, 0, 0, 0);
	for (let d = 0; d < 35; d++) {
		const date = new Date(today.getTime() - (34 - d) * DAY * 1000);
		const conversations = date.getUTCDay() === 0 ? 0 : Math.round(r() * (6 + d / 4));
		const handoffs = Math.round(conversations * r() * 0.3);
		const bookings = Math.round(conversations * r() * 0.4);
		const paid = Math.round(r());
		if (conversations === 0) continue;
		out.push({
			day: date.toISOString().slice(0, 10), conversations, handoffs, bookings,
			tokens_in: conversations * 1800, tokens_out: conversations * 420, cost_micro_usd: conversations * 21000, meta_paid_messages: paid
		});
	}
	return out;
}

const KNOWLEDGE = {
	business: { name: 'Officina Rossi', about: 'Officina meccanica dal 1987: tagliandi, revisioni, gomme.', site: 'https://officinarossi.example', contacts: 'Via Roma 12, Verona' },
	services: [
		{ name: 'Tagliando', description: 'Olio, filtri e controlli.', duration: '1 ora', price: '120 €', sayPrice: true },
		{ name: 'Revisione', description: 'Revisione ministeriale.', duration: '40 minuti', price: '79 €', sayPrice: true }
	],
	faq: [{ q: 'Serve la prenotazione?', a: 'Per tagliandi e revisioni sì.' }],
	hours: { regular: 'Lun-Ven 8-18, sabato 8-12', closures: 'Chiuso ad agosto', places: 'Via Roma 12' },
	policies: { payments: 'Contanti e carte', cancellations: 'Gratis fino al giorno prima', returns: '', warranty: '12 mesi sui ricambi', times: '' },
	dontSay: ['sconti'],
	handoff: { topics: ['reclami'], who: 'Marco', when: 'in orario di apertura' },
	tone: { address: 'tu', style: 'informale', languages: 'italiano, inglese' }
};

/** The messaging module's view for a state and role, of a WhatsApp number or a Telegram bot. */
export function sampleMessagingView(state: MessagingState, role: 'client' | 'admin', channel: 'whatsapp' | 'telegram' = 'whatsapp'): MessagingView {
	const at = now();
	const empty = state === 'empty';
	const tg = channel === 'telegram';
	const view: MessagingView = {
		role, me: role === 'admin' ? 'a1' : 'c1',
		number: {
			channel, connected: !empty, aiEnabled: state !== 'paused',
			aiPausedBy: state === 'paused' ? 'client' : null, aiPausedAt: state === 'paused' ? at - 5400 : null,
			displayName: empty ? null : 'Officina Rossi', displayPhone: empty ? null : '+39 045 123456',
			phoneNumberId: empty ? null : '110200300400', wabaId: empty ? null : '220330440', businessId: empty ? null : '330440550',
			tools: { on: { passa_a_persona: true, slot_liberi: true, prenota: true, ...(tg ? TELEGRAM_TOOLS : {}) }, calendar: true },
			...(tg ? { telegram: { username: empty ? null : 'officina_rossi_bot', teamLinked: !empty } } : {}),
			anthropic: { hasKey: false, hint: null },
			onboarding: { status: empty ? 'pending' : 'live' },
			settings: {
				autoReply: true, model: 'claude-haiku-4-5', timezone: 'Europe/Rome', maxTokens: 800, maxToolRounds: 4, pauseHours: 12, manualPauseHours: 2,
				intro: "Ciao, sono l'assistente di Officina Rossi.", handoffMessage: 'Ti passo a un collega.', nonTextReply: 'Leggo solo i messaggi scritti.',
				media: { images: true, pdf: false }, tools: { passa_a_persona: true, slot_liberi: true, prenota: true, ...(tg ? TELEGRAM_TOOLS : {}) }, testNumbers: [], access: 'members', mcpTools: []
			} as never
		},
		status: empty ? null : { quality: 'GREEN', limit: 'TIER_1K' },
		activity: empty ? [] : sampleActivity(),
		handoffs: empty ? [] : [
			{ contact: 'Paolo Verdi', reason: 'Vuole un preventivo di carrozzeria.', at: at - 3 * 3600, pausedUntil: at + 9 * 3600 },
			{ contact: '+39 347 555 0101', reason: 'Reclamo sul tagliando di ieri.', at: at - 2 * DAY, pausedUntil: null }
		] as never,
		bookings: empty ? [] : [
			{ id: 'bk-1', name: 'Paolo Verdi', email: 'paolo@example.it', starts_at: new Date((at + DAY) * 1000).toISOString(), status: 'confirmed' },
			{ id: 'bk-2', name: 'Sara Gialli', email: null, starts_at: new Date((at + 2 * DAY) * 1000).toISOString(), status: 'rescheduled' }
		] as never,
		knowledge: { version: 2, publishedAt: at - 4 * DAY, content: KNOWLEDGE as never },
		notices: [{ id: 'nt-1', text: 'Chiusi per inventario il 31 dicembre.', startsOn: null, endsOn: null, status: 'approved', reason: null }] as never,
		requests: [],
		catalog: { count: 0, priceField: 'gross1', sayPrice: true, sayStock: false },
		draft: { version: 3, content: KNOWLEDGE, rules: '' } as never,
		versions: [{ version: 2, published_at: at - 4 * DAY }],
		logs: [{ at: at - 600, source: 'worker', level: 'info', code: null, message: 'Risposta inviata' }],
		workerReady: true,
		graphReady: true
	};
	if (role === 'client') {
		for (const k of ['draft', 'versions', 'logs', 'workerReady', 'graphReady'] as const) delete view[k];
	}
	return view;
}

// A Telegram bot's own tools, all on: every tab of the bot shows.
const TELEGRAM_TOOLS = { segnalazioni: true, approvazioni: true, note_spese: true, rapportini: true, documenti: true };

/** The bot's people, its approvals and its expense claims. */
export function sampleTelegram() {
	const at = now();
	return {
		people: {
			members: [
				{ chatId: 71001, name: 'Marco Rossi', role: 'approver' as const, joinedAt: at - 60 * DAY },
				{ chatId: 71002, name: 'Sara Gialli', role: 'member' as const, joinedAt: at - 20 * DAY },
				{ chatId: 71003, name: 'Luca Neri', role: 'member' as const, joinedAt: at - 3 * DAY }
			],
			invites: [{ code: 'k3Xf9a', role: 'member' as const, expiresAt: at + 6 * DAY, link: 'https://t.me/officina_rossi_bot?start=k3Xf9a' }]
		},
		approvals: [
			{ id: 'ap-1', kind: 'ferie', title: 'Ferie di agosto', requester_name: 'Sara Gialli', created_at: at - 2 * 3600, amount_cents: null,
				starts_on: iso(20 * DAY).slice(0, 10), ends_on: iso(34 * DAY).slice(0, 10), details: 'Due settimane, come concordato.', status: 'pending' as const, decided_by: null },
			{ id: 'ap-2', kind: 'acquisto', title: 'Sollevatore nuovo', requester_name: 'Luca Neri', created_at: at - DAY, amount_cents: 189000,
				starts_on: null, ends_on: null, details: null, status: 'pending' as const, decided_by: null },
			{ id: 'ap-3', kind: 'spesa', title: 'Pranzo con il fornitore', requester_name: 'Marco Rossi', created_at: at - 5 * DAY, amount_cents: 6400,
				starts_on: null, ends_on: null, details: null, status: 'approved' as const, decided_by: 'Marco Rossi' }
		],
		expenses: [
			{ id: 'ex-1', spent_on: iso(-2 * DAY).slice(0, 10), name: 'Sara Gialli', supplier: 'Autogrill A4', category: 'vitto', note: 'Trasferta a Brescia', amount_cents: 1850, has_receipt: true },
			{ id: 'ex-2', spent_on: iso(-9 * DAY).slice(0, 10), name: 'Luca Neri', supplier: 'Q8 Verona', category: 'carburante', note: null, amount_cents: 6200, has_receipt: true },
			{ id: 'ex-3', spent_on: iso(-40 * DAY).slice(0, 10), name: 'Luca Neri', supplier: null, category: null, note: 'Parcheggio', amount_cents: 300, has_receipt: false }
		]
	};
}

/** A photographed receipt, drawn. */
export const sampleReceipt = () =>
	new Blob([
		'<svg xmlns="http://www.w3.org/2000/svg" width="240" height="360" viewBox="0 0 240 360"><rect width="240" height="360" fill="#fbfaf7"/>' +
		'<text x="120" y="48" font-family="monospace" font-size="18" text-anchor="middle">AUTOGRILL A4</text>' +
		'<text x="24" y="120" font-family="monospace" font-size="14">Panino</text><text x="216" y="120" font-family="monospace" font-size="14" text-anchor="end">7,50</text>' +
		'<text x="24" y="148" font-family="monospace" font-size="14">Acqua</text><text x="216" y="148" font-family="monospace" font-size="14" text-anchor="end">1,50</text>' +
		'<text x="24" y="220" font-family="monospace" font-size="16" font-weight="bold">TOTALE</text><text x="216" y="220" font-family="monospace" font-size="16" font-weight="bold" text-anchor="end">18,50</text></svg>'
	], { type: 'image/svg+xml' });

/** The blocks behind the bot's board, daily reports and documents tabs. */
export const TELEGRAM_BLOCKS: BlockDescriptor[] = [
	{ key: 'segnalazioni', type: 'kanban', title: t('Segnalazioni', 'Reports'), visibility: 'client_write', columns: [
		{ key: 'nuove', title: t('Nuove', 'New') }, { key: 'in_corso', title: t('In corso', 'In progress') }, { key: 'risolte', title: t('Risolte', 'Solved'), done: true }
	] },
	{ key: 'rapportini', type: 'kanban', title: t('Rapportini', 'Daily reports'), visibility: 'client_write', columns: [
		{ key: 'da_vedere', title: t('Da vedere', 'To review') }, { key: 'visti', title: t('Visti', 'Reviewed'), done: true }
	] },
	{ key: 'documenti', type: 'files', title: t('Documenti', 'Documents'), visibility: 'client_write' }
] as BlockDescriptor[];

/** The technical status of the number, for staff. */
export function sampleMeta(): MetaReport {
	const day = (o: number) => new Date(Date.now() + o * DAY * 1000).toISOString().slice(0, 10);
	return {
		ready: { token: true, appSecret: true },
		ids: { phoneNumberId: '110200300400', wabaId: '220330440', businessId: '330440550', appId: '440550660' },
		onboarding: { status: 'live', onboardedAt: new Date((now() - 40 * DAY) * 1000).toISOString(), steps: ['event', 'code', 'ids', 'save', 'subscribe', 'assign', 'check'].map((step) => ({ step, ok: true })) },
		verticals: ['AUTO', 'OTHER'],
		number: { ok: true, value: { verified_name: 'Officina Rossi', quality_rating: 'GREEN', messaging_limit_tier: 'TIER_1K' } },
		templates: { ok: true, value: [{ id: 'tp-1', name: 'promemoria', status: 'APPROVED', category: 'UTILITY', language: 'it', components: [{ type: 'BODY', text: 'Ciao {{1}}, ti aspettiamo il {{2}}.' }] }] },
		pricing: { ok: true, value: [1, 2, 3].map((o) => ({ day: day(-o), category: 'UTILITY', type: 'REGULAR', volume: 10 * o, cost: 0.3 * o })) }
	} as unknown as MetaReport;
}

// ——— blocks ———

const LINKS_FIELD = (site: string | null) => ({
	key: 'siti', type: 'links', label: t('Siti', 'Sites'), visibility: 'client',
	value: [{ label: 'Sito pubblico', url: site || 'https://www.officinarossi.example/' }, { label: 'Shop', url: 'https://shop.officinarossi.example/' }]
});

/** The site-review module's blocks; `site` replaces the address of the links field's first entry. */
export function siteReviewBlocks(site: string | null): BlockDescriptor[] {
	return [
		{ key: 'report', type: 'report', title: t('Report mensili', 'Monthly reports'), visibility: 'client_read' },
		{ key: 'info', type: 'info', title: t('Il sito', 'The site'), visibility: 'client', fields: [LINKS_FIELD(site), { key: 'hosting', type: 'text', label: t('Hosting', 'Hosting'), visibility: 'client', value: 'Server dedicato, Milano' }] },
		{ key: 'feedback', type: 'feedback', title: t('Segnalazioni', 'Reports'), visibility: 'client_write' },
		{ key: 'kanban', type: 'kanban', title: t('Lavori', 'Work'), visibility: 'client_write', columns: [
			{ key: 'ideas', title: t('Idee', 'Ideas') }, { key: 'todo', title: t('Da fare', 'To do') }, { key: 'doing', title: t('In corso', 'Doing') }, { key: 'done', title: t('Fatto', 'Done'), done: true }
		] },
		{ key: 'timeline', type: 'timeline', title: t('Scadenze', 'Dates'), visibility: 'client_write' },
		{ key: 'notes', type: 'notes', title: t('Note interne', 'Internal notes'), visibility: 'admin' },
		{ key: 'form', type: 'form', title: t('Questionario', 'Questionnaire'), visibility: 'client_write', questions: [
			{ key: 'obiettivi', label: 'Quali obiettivi ha il sito?', long: true }, { key: 'pubblico', label: 'A chi si rivolge?' }, { key: 'scadenza', label: 'Entro quando?' }
		] },
		{ key: 'files', type: 'files', title: t('File', 'Files'), visibility: 'client_write' }
	];
}

/** The site review's activation manifest: its blocks, every one enabled by default except the internal notes. */
export function siteReviewManifest(blocks: BlockDescriptor[]): Manifest {
	return {
		blocks: blocks.map(({ visibility, ...b }) => ({ ...b, default: { enabled: b.key !== 'notes', visibility: visibility ?? 'client_read' } })) as Manifest['blocks']
	};
}

let nextItem = 0;
function item(data: Record<string, unknown>, extra: Partial<Item> = {}): Item {
	const at = now() - (10 - nextItem) * DAY;
	return { id: `s-${++nextItem}`, data, position: at, authorRole: 'admin', authorCustomerId: 'a1', createdAt: at, updatedAt: at, ...extra };
}

const month = (o: number) => {
	const d = new Date();
	d.setUTCDate(1);
	d.setUTCMonth(d.getUTCMonth() + o);
	return d.toISOString().slice(0, 7);
};
const iso = (o: number) => new Date((now() + o) * 1000).toISOString();

/** Sample items of a block, by its key. */
export function sampleItems(key: string): Item[] {
	switch (key) {
		case 'report':
			return [item({ period: month(-1), summary: 'Un mese tranquillo: **aggiornamenti** fatti e backup verificati.', status: 'published', publishedAt: iso(-3 * DAY), notifiedAt: iso(-3 * DAY), entries: [
				{ id: 'e-1', date: `${month(-1)}-04`, kind: 'security', title: 'Patch di sicurezza', detail: '' },
				{ id: 'e-2', date: `${month(-1)}-12`, kind: 'update', title: 'Aggiornati tre plugin', detail: '' }
			] })];
		case 'feedback':
			return [
				item({ text: 'Il titolo della home va a capo male sul telefono.', status: 'open', url: 'https://www.officinarossi.example/', title: 'Home', replies: [], attachments: [] }, { authorRole: 'client', authorCustomerId: 'c1' }),
				item({ text: 'Manca il numero di telefono nel piè di pagina.', status: 'resolved', url: 'https://www.officinarossi.example/contatti', title: 'Contatti', resolution: { at: iso(-DAY), text: 'Aggiunto.' }, replies: [], attachments: [] }, { authorRole: 'client', authorCustomerId: 'c1' })
			];
		case 'kanban':
		case 'lavori':
			return [
				item({ title: 'Pagina servizi', column: 'doing', description: 'Testi e foto nuove.' }),
				item({ title: 'Blog', column: 'ideas', description: '' }, { authorRole: 'client', authorCustomerId: 'c1' }),
				item({ title: 'Modulo preventivi', column: 'todo', description: '' }),
				item({ title: 'Nuovo logo in testata', column: 'done', description: '' }),
				item({ title: 'Sezione offerte', column: 'ideas', description: '', proposed: true })
			];
		case 'timeline':
		case 'scadenze':
			return [
				item({ date: iso(5 * DAY).slice(0, 10), title: 'Consegna delle foto', description: '' }),
				item({ date: iso(20 * DAY).slice(0, 10), title: 'Messa online', description: 'Dopo il collaudo.' })
			];
		case 'notes':
			return [item({ text: 'Il cliente preferisce le **telefonate** al mattino.' })];
		case 'form':
			return [item({ answers: { obiettivi: 'Più richieste di preventivo dal sito.', pubblico: 'Privati e flotte aziendali' } }, { authorRole: 'client', authorCustomerId: 'c1' })];
		case 'files':
		case 'documenti':
			return [
				item({ name: 'logo.svg', type: 'image/svg+xml', size: 2400, folder: null, versions: [] }),
				item({ name: 'preventivo.pdf', type: 'application/pdf', size: 48200, folder: null, version: 2,
					versions: [{ v: 1, name: 'preventivo-bozza.pdf', type: 'application/pdf', size: 41000, at: now() - 6 * DAY, by: { name: 'Marco del team' } }] }),
				item({ name: 'listino.csv', type: 'text/csv', size: 900, folder: null, versions: [] })
			];
		case 'segnalazioni':
			return [
				item({ title: 'Ponte 2 perde olio', column: 'nuove', description: 'Mandato dal bot da Luca, con foto.' }, { authorRole: 'client', authorCustomerId: 'c1' }),
				item({ title: 'Compressore rumoroso', column: 'in_corso', description: '' }, { authorRole: 'client', authorCustomerId: 'c1' }),
				item({ title: 'Luce del bagno', column: 'risolte', description: '' }, { authorRole: 'client', authorCustomerId: 'c1' })
			];
		case 'rapportini':
			return [
				item({ title: 'Sara: 3 tagliandi, 1 revisione', column: 'da_vedere', description: '8:00-17:00, furgone 2.' }, { authorRole: 'client', authorCustomerId: 'c1' }),
				item({ title: 'Luca: cambio gomme flotta Bianchi', column: 'visti', description: '12 mezzi.' }, { authorRole: 'client', authorCustomerId: 'c1' })
			];
		case 'appunti':
			return [item({ text: 'Le **foto nuove** arrivano giovedì.' }, { authorRole: 'client', authorCustomerId: 'c1' })];
		default:
			return [];
	}
}

/** The blocks of a generic module's manifest (the ones enabled by default). */
export function genericBlocks(module: string): BlockDescriptor[] {
	const info = { key: 'scheda', type: 'info', title: t('Scheda', 'Summary'), visibility: 'client_read', fields: [
		{ key: 'obiettivo', type: 'text', label: t('Obiettivo', 'Goal'), visibility: 'client', value: `Il lavoro di ${module}, passo per passo.` },
		{ key: 'referente', type: 'text', label: t('Referente', 'Contact'), visibility: 'client', value: 'Marco' },
		{ key: 'accordi', type: 'text', label: t('Accordi interni', 'Internal terms'), visibility: 'admin', value: 'Rinnovo a marzo.' }
	] };
	const kanban = { key: 'lavori', type: 'kanban', title: t('Lavori', 'Work'), visibility: 'client_write', columns: [
		{ key: 'todo', title: t('Da fare', 'To do') }, { key: 'doing', title: t('In corso', 'Doing') }, { key: 'done', title: t('Fatto', 'Done'), done: true }
	] };
	const dates = { key: 'scadenze', type: 'timeline', title: t('Scadenze', 'Dates'), visibility: 'client_write' };
	const files = { key: 'documenti', type: 'files', title: t('Documenti', 'Documents'), visibility: 'client_write' };
	const shared = { key: 'appunti', type: 'notes', title: t('Appunti condivisi', 'Shared notes'), visibility: 'client_write' };
	const notes = { key: 'notes', type: 'notes', title: t('Note interne', 'Internal notes'), visibility: 'admin' };
	const byModule: Record<string, BlockDescriptor[]> = {
		onboarding: [info, kanban, files, notes],
		bandi: [info, dates, files, notes],
		contenuti: [kanban, dates, files, shared],
		brand: [info, files, shared],
		fatture: [info, files, notes],
		manutenzione: [info, kanban, shared, notes],
		conformita: [info, dates, files, notes],
		analisi: [info, shared, files, notes],
		automazioni: [info, kanban, notes],
		progetto: [info, kanban, dates, files, notes]
	};
	return byModule[module] ?? [];
}

export const GENERIC_WITH_BLOCKS = ['onboarding', 'bandi', 'contenuti', 'brand', 'fatture', 'manutenzione', 'conformita', 'analisi', 'automazioni', 'progetto'];

/** One block's data for the role, as the blocks view asks for it. */
export function sampleBlockData(module: string, blocks: BlockDescriptor[], key: string, role: string, edited: Map<string, Item[]>): BlockData {
	const staff = role === 'admin';
	const block = blocks.find((b) => b.key === key) ?? { key, type: 'notes' };
	const fields = (block as { fields?: { visibility?: string }[] }).fields;
	const shown = { ...block, ...(fields && !staff ? { fields: fields.filter((f) => f.visibility === 'client') } : {}) } as BlockData['block'];
	const canWrite = staff || block.visibility === 'client_write';
	let items = edited.get(key) ?? sampleItems(key);
	if (!edited.has(key)) edited.set(key, items);
	if (!staff) items = items.filter((i) => !i.data.proposed && !i.data.teamOnly);
	return {
		block: shown, role: staff ? 'admin' : 'client', me: staff ? 'a1' : 'c1', canWrite,
		canMoveAll: canWrite && block.type === 'kanban' && (module === 'onboarding' || module === 'contenuti'), items
	};
}

// ——— requests ———

export function sampleThreads(): { threads: ThreadSummary[]; messages: Record<string, ThreadMessage[]> } {
	const at = now();
	const person = (role: 'admin' | 'client') => role === 'admin'
		? { id: 'a1', name: 'Marco del team', email: 'marco@tavlo.example' }
		: { id: 'c1', name: 'Giulia Rossi', email: 'giulia@officinarossi.example' };
	const msg = (id: string, role: 'admin' | 'client', body: string, ago: number): ThreadMessage => ({ id, role, author: person(role), mine: role === 'client', body, createdAt: at - ago });
	const messages: Record<string, ThreadMessage[]> = {
		'th-1': [msg('m1', 'client', 'Potete aggiungere gli orari estivi al sito?', 2 * DAY), msg('m2', 'admin', 'Certo: li mettiamo entro venerdì.', DAY)],
		'th-2': [msg('m3', 'client', 'Il preventivo P-39 va bene, procediamo.', 5 * 3600)],
		'th-3': [msg('m4', 'admin', 'Ci mandi il logo in alta risoluzione?', 9 * DAY), msg('m5', 'client', 'Eccolo, grazie.', 8 * DAY)]
	};
	const summary = (id: string, subject: string, status: 'open' | 'closed', unread: boolean, context: ThreadSummary['context']): ThreadSummary => {
		const list = messages[id];
		const last = list[list.length - 1];
		return { id, subject, status, context, unread, waitingSince: null, lastMessageAt: last.createdAt, lastAuthor: { name: last.author.name, role: last.role },
			snippet: last.body, messageCount: list.length, createdAt: list[0].createdAt };
	};
	return {
		threads: [
			summary('th-1', 'Orari estivi sul sito', 'open', true, { instance: 'sf-1', module: 'site_feedback', label: 'Sito vetrina' }),
			summary('th-2', 'Preventivo P-39', 'open', false, { instance: 'q-1', module: 'quotes', label: '' }),
			summary('th-3', 'Logo in alta risoluzione', 'closed', false, null)
		],
		messages
	};
}

// ——— console ———

export function sampleCompanies(): ConsoleCompany[] {
	const inst = (id: string, module: string, label: string, status: string, endsAt: string | null = null) =>
		({ id, module, label, description: '', icon: '', iconUrl: null, group: '', status, startsAt: '2026-09-01', endsAt, notes: '', config: {} }) as never;
	const soon = new Date(Date.now() + 12 * DAY * 1000).toISOString().slice(0, 10);
	return [
		{
			id: '1', name: 'Officina Rossi Srl', color: '#c2410c', colorSecondary: null, logo: null, webhook: null, notifyAdmins: null,
			contacts: [
				{ id: 'ct-1', customerId: 'c1', email: 'giulia@officinarossi.example', name: 'Giulia Rossi', avatarUrl: null, role: 'owner', modules: [], weekly: true },
				{ id: 'ct-2', customerId: 'c2', email: 'luca@officinarossi.example', name: 'Luca Rossi', avatarUrl: null, role: 'member', modules: ['sf-1', 'q-1'], weekly: false }
			],
			modules: [inst('sf-1', 'site_feedback', 'Sito vetrina', 'active'), inst('wa-1', 'whatsapp', 'WhatsApp officina', 'active'), inst('q-1', 'quotes', '', 'trial', soon), inst('pr-1', 'progetto', 'Nuovo gestionale', 'paused')]
		},
		{
			id: '2', name: 'Studio Bianchi', color: null, colorSecondary: null, logo: null, webhook: 'https://chat.example/hooks/bianchi', notifyAdmins: null,
			contacts: [],
			modules: [inst('an-2', 'analisi', '', 'active'), inst('br-2', 'brand', '', 'disabled')]
		}
	] as ConsoleCompany[];
}
