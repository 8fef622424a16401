// Clients of one messaging module instance (a WhatsApp number or a Telegram bot): the client's
// operations and the staff's. Every value put into a path is one percent-encoded segment, so an id
// from a reply can never address another resource.

import { clientFetch, getJson, sendJson } from '$lib/workspace/http';
import { path } from '$lib/utils/path';
import type {
	AgentSettings, ApprovalRecord, BotInvite, BotMember, ExpenseClaim, KnowledgeContent, KnowledgeDraft, McpServerTools,
	MessagingView, MetaReport, NoticeInput, ReachableNumbers, WorkerTestReply
} from './model';

const wa = (c: string, i: string) => path`/wa/${c}/${i}`;
const admin = (c: string, i: string) => path`/admin/wa/${c}/${i}`;
const nothing = async (p: Promise<unknown>) => {
	await p;
};
const remove = (p: string) => nothing(clientFetch(p, { method: 'DELETE' }));

/** The JSON body without the keys whose value is undefined. */
function defined<T extends object>(o: T): Partial<T> {
	return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as Partial<T>;
}

export const waApi = {
	people: (c: string, i: string) => getJson<{ members: BotMember[]; invites: BotInvite[] }>(`${wa(c, i)}/tg/people`),
	invite: (c: string, i: string, role: string) => sendJson('POST', `${wa(c, i)}/tg/invites`, { role }),
	dropInvite: (c: string, i: string, code: string) => remove(`${wa(c, i)}/tg/invites` + path`/${code}`),
	setRole: (c: string, i: string, chatId: string | number, role: string) => nothing(sendJson('PATCH', `${wa(c, i)}/tg/members` + path`/${chatId}`, { role })),
	removeMember: (c: string, i: string, chatId: string | number) => remove(`${wa(c, i)}/tg/members` + path`/${chatId}`),
	approvals: async (c: string, i: string) => (await getJson<{ approvals: ApprovalRecord[] }>(`${wa(c, i)}/tg/approvals`)).approvals,
	decide: (c: string, i: string, id: string, decision: 'approved' | 'rejected') => nothing(sendJson('POST', `${wa(c, i)}/tg/approvals` + path`/${id}`, { decision })),
	expenses: async (c: string, i: string) => (await getJson<{ expenses: ExpenseClaim[] }>(`${wa(c, i)}/tg/expenses`)).expenses,
	receipt: async (c: string, i: string, id: string) => (await clientFetch(`${wa(c, i)}/tg/expenses` + path`/${id}` + '/receipt')).blob(),
	mcp: async (c: string, i: string) => (await getJson<{ servers: McpServerTools[] }>(`${admin(c, i)}/tg/mcp`)).servers
};

export interface CalendarInput {
	user: string;
	event: string;
	key?: string;
}
export interface TemplateInput {
	name: string;
	language: string;
	category: string;
	header: string;
	body: string;
	footer: string;
	buttons: string[];
	examples: string[];
}
export interface ProfileInput {
	about: string;
	description: string;
	address: string;
	email: string;
	websites: string[];
	vertical: string;
}
export type ViewPatch =
	| { settings: AgentSettings }
	| { displayPhone: string; displayName: string; phoneNumberId: string; wabaId: string; businessId: string; onboarding: Record<string, unknown> }
	| { compliance: Record<string, string> };

export const waAdminApi = {
	view: (c: string, i: string) => getJson<MessagingView>(wa(c, i)),
	setAi: (c: string, i: string, enabled: boolean) => nothing(sendJson('POST', `${wa(c, i)}/ai`, { enabled })),
	request: (c: string, i: string, kind: string, data: Record<string, unknown>) => nothing(sendJson('POST', `${wa(c, i)}/requests`, { kind, data })),
	notice: (c: string, i: string, n: NoticeInput) => nothing(sendJson('POST', `${wa(c, i)}/notices`, { text: n.text, startsOn: n.startsOn, endsOn: n.endsOn })),
	setPriceUse: (c: string, i: string, patch: { priceField?: string; sayPrice?: boolean; sayStock?: boolean }) =>
		nothing(sendJson('PUT', `${wa(c, i)}/catalog`, defined(patch))),
	signupLink: (c: string, i: string) => sendJson<{ url: string }>('POST', `${wa(c, i)}/signup-link`),
	admin: (c: string, i: string) => getJson<MessagingView>(admin(c, i)),
	update: (c: string, i: string, patch: ViewPatch) => nothing(sendJson('PATCH', admin(c, i), patch)),
	meta: (c: string, i: string) => getJson<MetaReport>(`${admin(c, i)}/meta`),
	reachable: (c: string, i: string, waba = '') =>
		getJson<ReachableNumbers>(`${admin(c, i)}/meta/numbers` + (waba ? `?waba=${encodeURIComponent(waba)}` : '')),
	setProfile: (c: string, i: string, p: ProfileInput) =>
		nothing(sendJson('PUT', `${admin(c, i)}/meta/profile`, { about: p.about, description: p.description, address: p.address, email: p.email, websites: p.websites, vertical: p.vertical })),
	setPhoto: (c: string, i: string, file: Blob) =>
		nothing(clientFetch(`${admin(c, i)}/meta/photo`, { method: 'PUT', headers: { 'Content-Type': file.type || 'application/octet-stream' }, body: file })),
	createTemplate: (c: string, i: string, t: TemplateInput) => nothing(sendJson('POST', `${admin(c, i)}/meta/templates`, t)),
	deleteTemplate: (c: string, i: string, name: string) => remove(`${admin(c, i)}/meta/templates` + path`/${name}`),
	subscribe: (c: string, i: string) => nothing(sendJson('POST', `${admin(c, i)}/meta/subscribe`)),
	anthropicKey: (c: string, i: string, key: string | null) => nothing(sendJson('PUT', `${admin(c, i)}/anthropic`, { key })),
	calendar: (c: string, i: string, cal: CalendarInput) => nothing(sendJson('PUT', `${admin(c, i)}/calendar`, defined({ user: cal.user, event: cal.event, key: cal.key || undefined }))),
	saveDraft: (c: string, i: string, content: KnowledgeContent, rules: string) => sendJson<KnowledgeDraft>('PUT', `${admin(c, i)}/draft`, { content, rules }),
	publish: (c: string, i: string) => sendJson<{ version: number }>('POST', `${admin(c, i)}/publish`),
	restore: (c: string, i: string, version: number) => sendJson<KnowledgeDraft>('POST', `${admin(c, i)}/restore` + path`/${version}`),
	setNotice: (c: string, i: string, id: string, status: string, reason?: string) =>
		nothing(sendJson('PATCH', `${admin(c, i)}/notices` + path`/${id}`, status === 'rejected' ? { status, reason: reason ?? '' } : { status })),
	setRequest: (id: string, status: string, reason?: string) =>
		nothing(sendJson('PATCH', `/admin/wa/requests` + path`/${id}`, status === 'rejected' ? { status, reason: reason ?? '' } : { status })),
	worker: <T = unknown>(c: string, i: string, action: string, body: unknown) => sendJson<T>('POST', `${admin(c, i)}/worker` + path`/${action}`, body),
	test: (c: string, i: string, messages: { role: string; content: string }[], draft: boolean) =>
		sendJson<WorkerTestReply>('POST', `${admin(c, i)}/worker/test`, draft ? { messages, draft: true } : { messages }),
	tgConnect: (c: string, i: string, token: string) => sendJson('PUT', `${admin(c, i)}/telegram`, { token }),
	tgDisconnect: (c: string, i: string) => remove(`${admin(c, i)}/telegram`),
	tgTeamCode: (c: string, i: string) => sendJson<{ command: string }>('POST', `${admin(c, i)}/telegram/team`),
	tgTeamUnlink: (c: string, i: string) => remove(`${admin(c, i)}/telegram/team`)
};
