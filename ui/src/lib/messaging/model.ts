// Records of the messaging module and the rules its screens share: the tabs, the field forms and the
// knowledge conversions, the text form of a request, the activity figures, bookings, templates,
// Meta's costs and the expense claims' CSV.

/* eslint-disable @typescript-eslint/no-explicit-any */

import { formatDateIn } from '$lib/i18n/locale';
import type { Locale } from '$lib/i18n/locales';

export interface AgentSettings {
	autoReply: boolean;
	model: string;
	timezone: string;
	maxTokens: number;
	maxToolRounds: number;
	pauseHours: number;
	manualPauseHours: number;
	intro: string;
	handoffMessage: string;
	nonTextReply: string;
	media: { images: boolean; pdf: boolean };
	tools: Record<string, boolean>;
	testNumbers: string[];
	access?: 'members' | 'public';
	mcpTools?: string[];
	[key: string]: unknown;
}

export interface NumberRecord {
	channel: string;
	connected: boolean;
	aiEnabled: boolean;
	aiPausedBy: 'tavlo' | 'client' | null;
	aiPausedAt: number | null;
	displayName: string | null;
	displayPhone: string | null;
	phoneNumberId: string | null;
	wabaId: string | null;
	businessId: string | null;
	telegram?: { username: string | null; teamLinked: boolean };
	tools: { on: Record<string, boolean>; calendar: boolean };
	anthropic?: { hasKey: boolean; hint: string | null };
	calendar?: { user: string; event: string; hasKey: boolean };
	compliance?: Record<string, string>;
	onboarding?: { status?: string; [key: string]: unknown };
	settings?: AgentSettings;
}

export interface ActivityDay {
	day: string;
	conversations: number;
	handoffs: number;
	bookings: number;
	tokens_in: number;
	tokens_out: number;
	cost_micro_usd: number;
	meta_paid_messages: number;
}
export interface Handoff {
	contact: string;
	reason: string;
	at: number;
	pausedUntil: number | null;
	wa?: string;
}
export interface Booking {
	id: string;
	name: string | null;
	email: string | null;
	starts_at: string;
	status: string;
}
export interface Notice {
	id: string;
	text: string;
	startsOn: string;
	endsOn: string;
	status: 'proposed' | 'approved' | 'rejected';
	reason: string | null;
}
export type NoticeInput = Pick<Notice, 'text' | 'startsOn' | 'endsOn'>;
export interface MaterialRequest {
	id: string;
	kind: string;
	data: Record<string, unknown>;
	status: 'sent' | 'working' | 'published' | 'rejected';
	reason: string | null;
	author: string;
	createdAt: number;
	updatedAt: number;
}
export type KnowledgeContent = Record<string, any>;
export interface KnowledgeDraft {
	version: number;
	content: KnowledgeContent;
	rules: string;
}
export interface MessagingView {
	role: 'client' | 'admin';
	me: string;
	number: NumberRecord;
	status: { quality?: string; limit?: string; error?: unknown } | null;
	activity: ActivityDay[];
	handoffs: Handoff[];
	bookings: Booking[];
	knowledge: { version: number; publishedAt: number; content: KnowledgeContent } | null;
	notices: Notice[];
	requests: MaterialRequest[];
	catalog: Record<string, any> & { count: number; priceField?: string; sayPrice?: boolean; sayStock?: boolean };
	draft?: KnowledgeDraft;
	versions?: { version: number; published_at: number }[];
	logs?: { at: number; source: string; level: string; code: string | null; message: string }[];
	workerReady?: boolean;
	graphReady?: boolean;
}
export type MetaResult<T> = { ok: true; value: T } | { ok: false; error: string };
export interface MessageTemplate {
	id: string;
	name: string;
	status: string;
	category: string;
	language: string;
	components: { type: string; text?: string }[];
	rejected_reason?: string;
}
export interface PricingEntry {
	day: string;
	category: string;
	type: string;
	volume: number;
	cost: number;
}
export interface MetaReport {
	ready: { token: boolean; appSecret: boolean };
	ids: { phoneNumberId: string; wabaId: string; businessId: string; appId: string };
	onboarding: { status: string; onboardedAt: string | null; steps: { step: string; ok: boolean; detail?: string }[] };
	verticals: string[];
	number?: MetaResult<Record<string, any>>;
	waba?: MetaResult<Record<string, any>>;
	profile?: MetaResult<Record<string, any>>;
	subscribed?: MetaResult<boolean>;
	templates?: MetaResult<MessageTemplate[]>;
	pricing?: MetaResult<PricingEntry[]>;
}
export interface ReachableNumbers {
	wabas: { wabaId: string; wabaName: string; businessId: string; businessName: string; numbers: { phoneNumberId: string; displayPhone: string; verifiedName: string }[] }[];
	notes: string[];
}
export interface BotMember {
	chatId: string | number;
	name: string;
	role: 'member' | 'approver';
	joinedAt: number | string;
}
export interface BotInvite {
	code: string;
	role: 'member' | 'approver';
	expiresAt: number | string;
	link?: string;
}
export interface ApprovalRecord {
	id: string;
	kind: string;
	title: string;
	requester_name: string;
	created_at: number;
	amount_cents: number | null;
	starts_on: string | null;
	ends_on: string | null;
	details: string | null;
	status: 'pending' | 'approved' | 'rejected';
	decided_by: string | null;
}
export interface ExpenseClaim {
	id: string;
	spent_on: string;
	name: string;
	supplier: string | null;
	category: string | null;
	note: string | null;
	amount_cents: number;
	has_receipt: boolean;
}
export interface McpServerTools {
	instance: string;
	label: string;
	url: string;
	tools: { name: string; title: string; description?: string; readOnly: boolean; channels: string[] }[];
}
export interface WorkerTestReply {
	reply?: string;
	tools?: { name: string; input?: unknown }[];
	kb?: string;
	error?: { message: string };
}

// ---------------------------------------------------------------------------------------------
// Tabs

export type TabGroup = 'general' | 'client' | 'admin';
export interface TabDef {
	value: string;
	icon: string;
	group: TabGroup;
	/** Only for the credentials tab: the block's key. */
	block?: string;
}

export const isStaffView = (v: MessagingView | null | undefined): boolean => !!v && 'draft' in v;
export const isTelegram = (v: MessagingView) => v.number?.channel === 'telegram';
export const toolOn = (v: MessagingView, key: string) => v.number?.tools?.on?.[key] === true;
export const openCount = (v: Pick<MessagingView, 'requests' | 'notices'>) =>
	v.requests.filter((r) => r.status === 'sent' || r.status === 'working').length + v.notices.filter((n) => n.status === 'proposed').length;

/** The tabs of a loaded view, in order, with the group each goes to. */
export function messagingTabs(v: MessagingView, blocks: { key: string; type: string }[] = []): TabDef[] {
	const tg = isTelegram(v);
	const staff = isStaffView(v);
	const cred = blocks.find((b) => b.type === 'credentials');
	const out: TabDef[] = [];
	const add = (value: string, icon: string, when = true, group: TabGroup = 'general', block?: string) => {
		if (when) out.push({ value, icon, group, ...(block ? { block } : {}) });
	};
	add('overview', 'layout-dashboard');
	add('handoffs', 'user-round');
	add('catalog', 'package');
	add('knowledge', 'book-open');
	add('tools', 'wrench');
	add('people', 'users', tg);
	add('segnalazioni', 'kanban', tg && toolOn(v, 'segnalazioni'));
	add('approvals', 'stamp', tg && toolOn(v, 'approvazioni'));
	add('expenses', 'receipt', tg && toolOn(v, 'note_spese'));
	add('rapportini', 'clipboard-list', tg && toolOn(v, 'rapportini'));
	add('documenti', 'folder-open', !tg || toolOn(v, 'documenti'));
	add('requests', 'inbox');
	add('credentials', 'key-round', !!cred, 'general', cred?.key);
	add('send', 'send', true, staff ? 'client' : 'general');
	add('kb', 'library', staff, 'admin');
	add('telegram', 'link', staff && tg, 'admin');
	add('meta', 'link', staff && !tg, 'admin');
	add('settings', 'settings', staff, 'admin');
	add('test', 'flask-conical', staff, 'admin');
	add('log', 'scroll-text', staff, 'admin');
	return out;
}

/**
 * The tabs as the module's sections: label, icon name, the requests' count as a badge, and the tab's
 * group. A staff view keeps its three groups whichever page shows it (the console, or the client page of
 * a customer given the staff's view); a navigation that lists sections flat simply draws them in order.
 */
export function messagingSections(v: MessagingView, blocks: { key: string; type: string }[], label: (tab: TabDef) => string) {
	const count = openCount(v);
	return messagingTabs(v, blocks).map((d) => ({
		value: d.value,
		label: label(d),
		icon: d.icon,
		badge: d.value === 'requests' && count > 0 ? String(count) : undefined,
		group: d.group
	}));
}

// ---------------------------------------------------------------------------------------------
// Field forms

export type FieldKind = 'text' | 'email' | 'tel' | 'textarea' | 'lines' | 'check' | 'choice' | 'list';
export interface Field {
	key: string;
	kind: FieldKind;
	required?: boolean;
	options?: string[];
	fields?: Field[];
}
export type FormValues = Record<string, any>;

const f = (key: string, kind: FieldKind, required = false, extra: Partial<Field> = {}): Field => ({ key, kind, ...(required ? { required } : {}), ...extra });
const SERVICES: Field[] = [
	f('items', 'list', false, { fields: [f('name', 'text', true), f('description', 'textarea'), f('duration', 'text'), f('price', 'text'), f('sayPrice', 'check')] })
];
const FAQ: Field[] = [f('items', 'list', false, { fields: [f('q', 'text', true), f('a', 'textarea', true)] })];
const POLICIES: Field[] = ['payments', 'cancellations', 'returns', 'warranty', 'times'].map((k) => f(k, 'textarea'));
const HANDOFF: Field[] = [f('topics', 'lines'), f('who', 'text'), f('when', 'text')];
const TONE: Field[] = [f('address', 'choice', false, { options: ['tu', 'lei'] }), f('style', 'choice', false, { options: ['informale', 'formale'] }), f('languages', 'text')];

export const REQUEST_KINDS = ['services', 'faq', 'hours', 'policies', 'dont_say', 'handoff', 'tone', 'calendar', 'correction', 'document', 'tool', 'activation'] as const;

export const REQUEST_FORMS: Record<string, Field[]> = {
	activation: [
		f('company', 'text', true), f('vat', 'text', true), f('contact', 'text', true), f('email', 'email', true), f('phone', 'tel', true),
		f('businessId', 'text'), f('appUpdated', 'check', true), f('agentOff', 'check', true), f('greetingOff', 'check', true), f('paymentMethod', 'check', true)
	],
	services: SERVICES,
	faq: FAQ,
	hours: [f('regular', 'textarea', true), f('closures', 'textarea'), f('places', 'textarea'), f('contacts', 'textarea')],
	policies: POLICIES,
	dont_say: [f('topics', 'lines')],
	handoff: HANDOFF,
	tone: TONE,
	calendar: [f('hasAccount', 'check'), f('account', 'text'), f('types', 'textarea', true), f('askFor', 'text')],
	tool: [f('toolName', 'text', true), f('toolWhat', 'textarea', true), f('toolWhere', 'text'), f('toolExample', 'textarea')],
	correction: [f('question', 'textarea', true), f('wrong', 'textarea', true), f('right', 'textarea', true)],
	document: [f('title', 'text', true), f('content', 'textarea', true)]
};

export const KNOWLEDGE_SECTIONS = ['business', 'services', 'faq', 'hours', 'policies', 'dontSay', 'handoff', 'tone'] as const;
export type KnowledgeSection = (typeof KNOWLEDGE_SECTIONS)[number];
export const KNOWLEDGE_FORMS: Record<KnowledgeSection, Field[]> = {
	business: [f('name', 'text'), f('about', 'textarea'), f('site', 'text'), f('contacts', 'textarea')],
	services: SERVICES,
	faq: FAQ,
	hours: ['regular', 'closures', 'places'].map((k) => f(k, 'textarea')),
	policies: POLICIES,
	dontSay: [f('items', 'lines')],
	handoff: HANDOFF,
	tone: TONE
};
const LISTED = new Set(['services', 'faq', 'dontSay']);

const hasText = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

export function isFormComplete(schema: Field[], values: FormValues): boolean {
	return schema.every((fd) => {
		const v = values?.[fd.key];
		if (fd.kind === 'list') return Array.isArray(v) && v.length > 0 && v.every((row) => isFormComplete(fd.fields ?? [], row ?? {}));
		if (!fd.required) return true;
		if (fd.kind === 'check') return v === true;
		return hasText(v);
	});
}

export function cleanFormValues(schema: Field[], values: FormValues): FormValues {
	const out: FormValues = {};
	for (const fd of schema) {
		const v = values?.[fd.key];
		if (fd.kind === 'list') {
			const rows = (Array.isArray(v) ? v : []).map((row) => cleanFormValues(fd.fields ?? [], row ?? {}));
			out[fd.key] = rows.filter((row) => Object.values(row).some((x) => x !== false && !(Array.isArray(x) && x.length === 0)));
		} else if (fd.kind === 'lines') {
			out[fd.key] = (typeof v === 'string' ? v : '').split(/\r?\n/).map((l) => l.trim()).filter(Boolean);
		} else if (fd.kind === 'check') {
			out[fd.key] = v === true;
		} else if (hasText(v)) {
			out[fd.key] = v.trim();
		}
	}
	return out;
}

function toForm(schema: Field[], value: any): FormValues {
	const src = value && typeof value === 'object' ? value : {};
	const out: FormValues = {};
	for (const fd of schema) {
		const v = src[fd.key];
		if (fd.kind === 'list') out[fd.key] = Array.isArray(v) ? v.map((row) => toForm(fd.fields ?? [], row)) : [];
		else if (fd.kind === 'lines') out[fd.key] = Array.isArray(v) ? v.join('\n') : '';
		else out[fd.key] = v;
	}
	return out;
}

function complete(schema: Field[], cleaned: FormValues): FormValues {
	const out: FormValues = {};
	for (const fd of schema) {
		const v = cleaned[fd.key];
		if (fd.kind === 'list') out[fd.key] = (v as FormValues[]).map((row) => complete(fd.fields ?? [], row));
		else if (fd.kind === 'lines') out[fd.key] = v;
		else if (fd.kind === 'check') out[fd.key] = v === true;
		else out[fd.key] = v ?? (fd.kind === 'choice' ? (fd.options?.[0] ?? '') : '');
	}
	return out;
}

export function knowledgeToForm(content: KnowledgeContent | null | undefined): Record<KnowledgeSection, FormValues> {
	const c = content ?? {};
	const out = {} as Record<KnowledgeSection, FormValues>;
	for (const s of KNOWLEDGE_SECTIONS) out[s] = toForm(KNOWLEDGE_FORMS[s], LISTED.has(s) ? { items: c[s] } : c[s]);
	return out;
}

export function formToKnowledge(form: Partial<Record<KnowledgeSection, FormValues>>): KnowledgeContent {
	const out: KnowledgeContent = {};
	for (const s of KNOWLEDGE_SECTIONS) {
		const schema = KNOWLEDGE_FORMS[s];
		const done = complete(schema, cleanFormValues(schema, form[s] ?? {}));
		out[s] = LISTED.has(s) ? done.items : done;
	}
	return out;
}

/** A section of the editor holds something when some text at any depth is not blank. */
export function holdsSomething(v: unknown): boolean {
	if (typeof v === 'string') return v.trim() !== '';
	if (Array.isArray(v)) return v.some(holdsSomething);
	if (v && typeof v === 'object') return Object.values(v).some(holdsSomething);
	return false;
}

// ---------------------------------------------------------------------------------------------
// Requests

/** The text form of a request's data; `label` names a key, `yesNo` a bool. */
export function formatRequestData(data: Record<string, unknown>, label: (key: string) => string, yesNo: (b: boolean) => string, depth = 0): string[] {
	const lines: string[] = [];
	const pad = '  '.repeat(depth);
	for (const [key, v] of Object.entries(data ?? {})) {
		const name = label(key);
		if (Array.isArray(v) && v.every((x) => typeof x === 'string')) lines.push(`${pad}${name}: ${v.join(', ')}`);
		else if (Array.isArray(v)) {
			lines.push(`${pad}${name}:`);
			v.forEach((el, i) => {
				lines.push(`${pad}  ${i + 1}.`);
				lines.push(...formatRequestData(el && typeof el === 'object' ? (el as Record<string, unknown>) : { value: el }, label, yesNo, depth + 2));
			});
		} else if (typeof v === 'boolean') lines.push(`${pad}${name}: ${yesNo(v)}`);
		else lines.push(`${pad}${name}: ${v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v)}`);
	}
	return lines;
}

/** The kinds the send tab offers: activation only before the number is connected, the notice last. */
export function offeredKinds(connected: boolean): string[] {
	return [...(connected ? [] : ['activation']), ...REQUEST_KINDS.filter((k) => k !== 'activation'), 'notice'];
}

export function noticeValid(n: NoticeInput): boolean {
	return hasText(n.text) && !!n.startsOn && !!n.endsOn && n.startsOn <= n.endsOn;
}

let tmpCounter = 0;
/** A temporary id: milliseconds and a counter, so two records made in the same instant differ. */
export function tempId(now = Date.now()): string {
	tmpCounter = (tmpCounter + 1) % 1_000_000;
	return `tmp-${now}-${tmpCounter}`;
}

// ---------------------------------------------------------------------------------------------
// Activity

export const METRICS = ['conversations', 'handoffs', 'bookings', 'cost_micro_usd'] as const;
export type Metric = (typeof METRICS)[number];

const utcDay = (ms: number) => new Date(ms).toISOString().slice(0, 10);

export function fillActivityDays(activity: ActivityDay[], count: number, now: number = Date.now()): ActivityDay[] {
	const byDay = new Map(activity.map((a) => [a.day, a]));
	const today = Date.UTC(new Date(now).getUTCFullYear(), new Date(now).getUTCMonth(), new Date(now).getUTCDate());
	const out: ActivityDay[] = [];
	for (let k = count - 1; k >= 0; k--) {
		const day = utcDay(today - k * 86_400_000);
		out.push(byDay.get(day) ?? { day, conversations: 0, handoffs: 0, bookings: 0, tokens_in: 0, tokens_out: 0, cost_micro_usd: 0, meta_paid_messages: 0 });
	}
	return out;
}

export function comparePeriods(days: ActivityDay[], key: Metric, n: number): { now: number; before: number | null; delta: number | null } {
	const sum = (list: ActivityDay[]) => list.reduce((s, d) => s + (Number(d[key]) || 0), 0);
	const now = sum(days.slice(-n));
	const before = days.length >= 2 * n ? sum(days.slice(-2 * n, -n)) : null;
	return { now, before, delta: before === null ? null : now - before };
}

// ---------------------------------------------------------------------------------------------
// Bookings and handoffs

/** Future bookings first (ascending), then the past ones (most recent first), compared as moments. */
export function sortBookings(list: Booking[], now: number = Date.now()): Booking[] {
	const at = (b: Booking) => Date.parse(b.starts_at);
	const future = list.filter((b) => !(at(b) < now)).sort((a, b) => at(a) - at(b));
	const past = list.filter((b) => at(b) < now).sort((a, b) => at(b) - at(a));
	return [...future, ...past];
}

export function nextBookings(list: Booking[], since: number, max = 3): Booking[] {
	return list
		.filter((b) => b.status !== 'cancelled' && !(Date.parse(b.starts_at) < since))
		.sort((a, b) => Date.parse(a.starts_at) - Date.parse(b.starts_at))
		.slice(0, max);
}

export function recentHandoffs(list: Handoff[], max = 3): Handoff[] {
	return [...list].sort((a, b) => b.at - a.at).slice(0, max);
}

// ---------------------------------------------------------------------------------------------
// Meta

/** The distinct variable numbers of a template body, ascending. */
export function templateVariables(body: string): number[] {
	const seen = new Set<number>();
	for (const m of body.matchAll(/\{\{(\d+)\}\}/g)) seen.add(Number(m[1]));
	return [...seen].sort((a, b) => a - b);
}

export const quickReplies = (text: string) => text.split(',').map((s) => s.trim()).filter(Boolean);

export function pricingGroups(entries: PricingEntry[]): { key: string; volume: number; cost: number }[] {
	const groups = new Map<string, { key: string; volume: number; cost: number }>();
	for (const e of entries) {
		const key = e.category || e.type || '—';
		const g = groups.get(key) ?? { key, volume: 0, cost: 0 };
		g.volume += Number(e.volume) || 0;
		g.cost += Number(e.cost) || 0;
		groups.set(key, g);
	}
	return [...groups.values()];
}

export function templateTone(status: string): 'ok' | 'bad' | 'warn' | 'idle' {
	if (status === 'APPROVED') return 'ok';
	if (status === 'REJECTED' || status === 'DISABLED') return 'bad';
	if (status === 'PENDING' || status === 'IN_APPEAL') return 'warn';
	return 'idle';
}

// ---------------------------------------------------------------------------------------------
// Agent settings

export const SETTINGS_TOOL_KEYS = ['slot_liberi', 'prenota', 'le_mie_prenotazioni', 'annulla_prenotazione', 'sposta_prenotazione', 'passa_a_persona'] as const;
export const LIMIT_KEYS = ['maxTokens', 'maxToolRounds', 'pauseHours', 'manualPauseHours'] as const;

export type Flat = Record<string, string | boolean | number>;

/** The settings as the behaviour form holds them; the limits as the typed texts. */
export function flattenSettings(s: AgentSettings): Flat {
	const out: Flat = {
		autoReply: s.autoReply === true,
		model: s.model ?? '',
		timezone: s.timezone ?? '',
		intro: s.intro ?? '',
		handoffMessage: s.handoffMessage ?? '',
		nonTextReply: s.nonTextReply ?? '',
		'media.images': s.media?.images === true,
		'media.pdf': s.media?.pdf === true,
		testNumbers: (s.testNumbers ?? []).join('\n')
	};
	for (const k of LIMIT_KEYS) out[k] = s[k] === undefined || s[k] === null ? '' : String(s[k]);
	for (const k of SETTINGS_TOOL_KEYS) out[`tools.${k}`] = s.tools?.[k] === true;
	return out;
}

/** The form's value where the user has not touched it follows the server; what was edited stays. */
export function mergeFlat(form: Flat, remembered: Flat, server: Flat): Flat {
	const out = { ...form };
	for (const k of Object.keys(server)) if (form[k] === remembered[k]) out[k] = server[k];
	return out;
}

/** A limit typed by the user: a finite number, or null when the text is not one. */
export function parseLimit(text: string | number | boolean): number | null {
	if (typeof text === 'number') return Number.isFinite(text) ? text : null;
	if (typeof text !== 'string' || text.trim() === '') return null;
	const n = Number(text.trim().replace(',', '.'));
	return Number.isFinite(n) && n >= 0 ? n : null;
}

/**
 * The settings to save: the server's with the form written in. Answers the keys of the limits that
 * are not numbers instead, so that nothing is saved as 0 by mistake.
 */
export function writeSettings(server: AgentSettings, form: Flat): { settings: AgentSettings } | { invalid: string[] } {
	const invalid = LIMIT_KEYS.filter((k) => parseLimit(form[k]) === null);
	if (invalid.length) return { invalid };
	const s: AgentSettings = { ...structuredClone(server), tools: { ...(server.tools ?? {}) }, media: { ...(server.media ?? { images: false, pdf: false }) } };
	s.autoReply = form.autoReply === true;
	for (const k of ['model', 'timezone', 'intro', 'handoffMessage', 'nonTextReply'] as const) s[k] = String(form[k] ?? '');
	for (const k of LIMIT_KEYS) s[k] = parseLimit(form[k]) as number;
	s.media.images = form['media.images'] === true;
	s.media.pdf = form['media.pdf'] === true;
	for (const k of SETTINGS_TOOL_KEYS) s.tools[k] = form[`tools.${k}`] === true;
	s.testNumbers = String(form.testNumbers ?? '').split(/\r?\n/).map((x) => x.trim()).filter(Boolean);
	return { settings: s };
}

export interface AgentTool {
	key: string;
	needs: 'calendar' | 'catalog' | null;
	switch: boolean;
	telegramOnly: boolean;
}
const tool = (key: string, needs: AgentTool['needs'], sw: boolean, telegramOnly: boolean): AgentTool => ({ key, needs, switch: sw, telegramOnly });
export const AGENT_TOOLS: AgentTool[] = [
	tool('passa_a_persona', null, true, false),
	tool('cerca_prodotti', 'catalog', false, false),
	tool('slot_liberi', 'calendar', true, false),
	tool('prenota', 'calendar', true, false),
	tool('le_mie_prenotazioni', 'calendar', true, false),
	tool('annulla_prenotazione', 'calendar', true, false),
	tool('sposta_prenotazione', 'calendar', true, false),
	tool('segnalazioni', null, true, true),
	tool('rapportini', null, true, true),
	tool('approvazioni', null, true, true),
	tool('note_spese', null, true, true),
	tool('promemoria', null, true, true),
	tool('documenti', null, true, true)
];

export function toolRows(v: MessagingView, staff: boolean) {
	const tg = isTelegram(v);
	return AGENT_TOOLS.filter((t) => tg || !t.telegramOnly)
		.map((t) => {
			const available = t.needs === null || (t.needs === 'calendar' && v.number.tools?.calendar === true) || (t.needs === 'catalog' && v.catalog.count > 0);
			const enabled = !t.switch || v.number.tools?.on?.[t.key] === true;
			const state: 'off' | 'needsCatalog' | 'needsCalendar' | 'active' = !enabled
				? 'off'
				: t.needs === 'catalog' && v.catalog.count === 0
					? 'needsCatalog'
					: !available
						? 'needsCalendar'
						: 'active';
			return { ...t, available, enabled, state };
		})
		.filter((t) => staff || t.enabled);
}

// ---------------------------------------------------------------------------------------------
// Expense claims

/** A claim's day as the other lists write it ("15 dic 2026"); a text that is no calendar date stays as sent. */
export function claimDay(spentOn: string, locale: Locale): string {
	return /^\d{4}-\d{2}-\d{2}$/.test(spentOn.trim()) ? formatDateIn(locale, spentOn.trim()) : spentOn;
}

export function monthGroups(claims: ExpenseClaim[]): { month: string; total: number; claims: ExpenseClaim[] }[] {
	const groups = new Map<string, { month: string; total: number; claims: ExpenseClaim[] }>();
	for (const c of claims) {
		const month = (c.spent_on ?? '').slice(0, 7);
		const g = groups.get(month) ?? { month, total: 0, claims: [] };
		g.total += c.amount_cents || 0;
		g.claims.push(c);
		groups.set(month, g);
	}
	return [...groups.values()];
}

const PLAIN_NUMBER = /^-?\d+([.,]\d+)?$/;

/** One quoted cell; a text a spreadsheet would run as a formula gets an apostrophe in front. */
export function csvCell(value: unknown): string {
	let text = value === null || value === undefined ? '' : String(value);
	if (!PLAIN_NUMBER.test(text) && /^[=+\-@\t\r]/.test(text)) text = `'${text}`;
	return `"${text.replaceAll('"', '""')}"`;
}

export const centsText = (cents: number) => {
	const sign = cents < 0 ? '-' : '';
	const a = Math.abs(Math.round(cents));
	return `${sign}${Math.floor(a / 100)},${String(a % 100).padStart(2, '0')}`;
};

/** The export's bytes: byte order mark, semicolons, every line ending with a line feed. */
export function expensesCsv(claims: ExpenseClaim[], titles: string[]): Uint8Array {
	const lines = [titles.map(csvCell).join(';')];
	for (const c of claims) lines.push([c.spent_on, c.name, c.supplier, c.category, centsText(c.amount_cents), c.note].map(csvCell).join(';'));
	return new TextEncoder().encode('\uFEFF' + lines.join('\n') + '\n');
}
