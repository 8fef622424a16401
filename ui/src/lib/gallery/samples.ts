// Built-in sample data of the design gallery: the records the screens read, with made-up figures.
import type { ModuleInstance } from '$lib/modules/catalogue';
import type { TodoItem } from '$lib/todo/api';
import type { Quote, QuoteStatus, QuotesViewReply } from '$lib/quotes/model';
import type { ToolsViewReply, ToolCall, PromptRunRecord } from '$lib/tools/model';

/** The gallery's pseudo-random numbers: seed 7, times 16807 modulo 2^31 − 1. */
export function sampleRandom(seed = 7): () => number {
	let state = seed;
	return () => {
		state = (state * 16807) % 2147483647;
		return state / 2147483647;
	};
}

const mod = (id: string, instance: string, label: string, group: string, status = 'active'): ModuleInstance => ({
	id, instance, label, description: '', icon: '', iconUrl: null, group, status, endsAt: status === 'trial' ? '2027-01-31' : null, blocks: []
});

export const sampleModules: ModuleInstance[] = [
	mod('site_feedback', 'sf-1', 'Sito vetrina', 'sites'),
	mod('site_feedback', 'sf-2', 'Shop online', 'sites'),
	mod('site_builder', 'sb-1', '', 'sites'),
	mod('whatsapp', 'wa-1', 'WhatsApp officina', 'messaging'),
	mod('telegram', 'tg-1', '', 'messaging', 'trial'),
	mod('quotes', 'q-1', '', 'sales'),
	mod('archivio', 'ar-1', '', 'documents'),
	mod('progetto', 'pr-1', 'Nuovo gestionale', 'projects'),
	mod('mcp', 'mcp-1', '', 'integrations')
];

export const GENERIC = ['manutenzione', 'conformita', 'analisi', 'automazioni', 'onboarding', 'bandi', 'contenuti', 'fatture', 'brand'];
export const allModules = (): ModuleInstance[] => [...sampleModules, ...GENERIC.map((id) => ({ ...sampleModules[0], id, instance: id, label: '' }))];

export const sampleTodo: TodoItem[] = [
	{ kind: 'question', item: 't1', title: 'Quanti mezzi avete?', where: 'Analisi', blocking: true },
	{ kind: 'approve', item: 't2', title: 'Approva la home page', where: 'Sito vetrina', blocking: false },
	{ kind: 'reply', item: 't3', title: 'Rispondi a Marco', where: 'Richieste', blocking: false },
	{ kind: 'verify', item: 't4', title: 'Verifica i testi', where: 'Shop online', blocking: false },
	{ kind: 'task', item: 't5', title: 'Carica il logo', where: 'Brand', blocking: false },
	{ kind: 'answer', item: 't6', title: 'Orari di apertura', where: 'WhatsApp', blocking: false }
] as TodoItem[];

const DAY = 86400;
const now = () => Math.floor(Date.now() / 1000);

export function sampleQuotes(): QuotesViewReply {
	const statuses: QuoteStatus[] = ['accepted', 'sent', 'draft', 'rejected', 'accepted', 'sent'];
	const names = ['Bar Centrale', 'Hotel Lago', 'Studio Bianchi', 'Ferramenta Verdi', 'Pizzeria Da Gino', 'Palestra Move'];
	const quotes: Quote[] = statuses.map((status, i) => ({
		id: `q${i}`, year: 2026, number: 40 - i, status,
		customer: { company: names[i], name: '', vat: '', email: '', phone: '', address: '' },
		lines: [{ code: `ART-${i}`, description: 'Manutenzione impianto', qty: 1 + i, um: 'pz', price: 120 + i * 35, discount: 0, vat: 22 }],
		notes: '', validUntil: null, totalCents: Math.round((120 + i * 35) * (1 + i) * 122), createdAt: now() - i * 3 * DAY, updatedAt: now() - i * 3 * DAY
	}));
	return {
		settings: { issuer: { name: 'Officina Rossi Srl', vat: 'IT01234567890', email: 'info@officinarossi.it', phone: '', address: 'Via Roma 1, Verona', iban: '' },
			prefix: 'P-', vat: 22, validityDays: 30, priceField: 'gross1', payment: 'Bonifico a 30 giorni', notes: '' },
		quotes,
		catalog: { source: 'easyfatt', where: '', count: 412, lastSync: null, easyfatt: { url: '', login: '', hasKey: false } }
	};
}

export function sampleTools(staff: boolean): ToolsViewReply {
	const tools = [
		{ name: 'find_orders', title: 'Trova ordini', description: 'Cerca gli ordini per cliente e stato.', annotations: { readOnlyHint: true },
			inputSchema: { type: 'object', properties: { customer: { type: 'string', title: 'Cliente' }, status: { enum: ['open', 'shipped'], 'x-enum-labels': ['Aperti', 'Spediti'] }, since: { type: 'string', format: 'date' } }, required: ['customer'] } },
		{ name: 'cancel_order', title: 'Annulla ordine', description: 'Annulla un ordine aperto.', annotations: { destructiveHint: true },
			inputSchema: { type: 'object', properties: { orderId: { type: 'string', title: 'Numero ordine' } }, required: ['orderId'] } },
		{ name: 'create_shipment', title: 'Prepara spedizione', description: 'Indirizzo, ritiro e colli.',
			inputSchema: { type: 'object', $defs: { A: { type: 'object', properties: { city: { type: 'string' }, zipCode: { type: 'string' } } } },
				properties: { address: { $ref: '#/$defs/A', title: 'Indirizzo' }, pickup: { type: 'string', format: 'date-time' }, parcels: { type: 'array', items: { type: 'number' } } } } }
	];
	const prompts = [{ id: 1, name: 'ordini_cliente', title: 'Situazione ordini di un cliente', description: 'Un riepilogo scritto da Claude.', visible: true,
		args: [{ name: 'cliente', label: 'Cliente', type: 'text' as const, required: true }] }];
	return {
		tools, prompts, connection: { connected: true, at: now() - DAY, by: 'client:1' }, claude: { name: 'tavlo-1-x', hasKey: false }, configured: true,
		...(staff ? { admin: { url: 'https://gestionale.example/mcp', auth: 'oauth' as const, headerName: '', clientId: '', scope: 'orders', hasSecret: true, lastError: null,
			toolsAt: now() - 3600, connection: { connected: true, at: now() - DAY, by: 'client:1' },
			tools: tools.map((t) => ({ name: t.name, title: t.title, description: t.description, visible: true, promptOnly: false })),
			prompts: prompts.map((p) => ({ ...p, body: 'Trova gli ordini di {{cliente}}.' })) } } : {})
	};
}

export const sampleCalls: ToolCall[] = [
	{ at: now() - 600, tool: 'find_orders', args: { customer: 'Rossi' }, ok: true, ms: 420, error: '', by: 'client:1' },
	{ at: now() - 7200, tool: 'cancel_order', args: { orderId: 'ORD-1' }, ok: false, ms: 1300, error: 'Ordine non aperto', via: 'claude', by: 'admin:2' }
];
export const sampleRuns: PromptRunRecord[] = [
	{ id: 1, title: 'Situazione ordini di un cliente', args: { cliente: 'Hotel Lago' }, at: now() - 900, ok: true, ms: 12400, by: 'client:1', output: 'Hotel Lago ha **2 ordini** aperti.', error: null }
];
