// The console's company records and the pure rules of its frame: the tabs kept across restarts and
// their keys, the last place per company, the overview's figures and search, the waiting list, and
// which answer of several requests of one kind may still be applied.
import { KNOWN_MODULES } from '$lib/api/modules';
import { groupModules, type ModuleGroup } from '$lib/modules/catalogue';

export type InstanceStatus = 'disabled' | 'active' | 'trial' | 'paused';

export interface ConsoleInstance {
	id: string;
	module: string;
	label: string;
	description?: string;
	icon?: string;
	iconUrl?: string | null;
	group?: string | null;
	status: InstanceStatus;
	startsAt: string | null;
	endsAt: string | null;
	notes?: string;
	config?: Record<string, unknown>;
}

export interface ConsoleContact {
	id: string;
	customerId: string;
	email: string;
	name: string;
	avatarUrl: string | null;
	role: 'owner' | 'member';
	modules: string[];
	weekly: boolean;
}

export interface ConsoleCompany {
	id: string;
	name: string;
	color: string | null;
	colorSecondary: null;
	logo: { id: string; url: string } | null;
	webhook: string | null;
	notifyAdmins: string | null;
	contacts: ConsoleContact[];
	modules: ConsoleInstance[];
}

export const TABS_KEY = 'tavlo-admin-tabs';
export const lastPlaceKey = (companyId: string) => `tavlo-admin-last:${companyId}`;
export const isTemporary = (id: string) => id.startsWith('tmp-');

// ---- tabs ----

/** The stored tab list: anything that is not a list counts as empty; entries that are not texts are dropped. */
export function readTabs(raw: string | null): string[] {
	try {
		const v = JSON.parse(raw ?? '');
		return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
	} catch {
		return [];
	}
}

/** A real company that is selected and has no tab gets one at the end. */
export function withSelected(tabs: string[], selected: string | null): string[] {
	if (!selected || isTemporary(selected) || tabs.includes(selected)) return tabs;
	return [...tabs, selected];
}

/** The tabs shown: the stored ids in order, skipping those not in the company list. */
export function shownTabs(tabs: string[], companies: Pick<ConsoleCompany, 'id'>[] | null): string[] {
	const known = new Set((companies ?? []).map((c) => c.id));
	return tabs.filter((id) => known.has(id));
}

/**
 * Closes a tab. When it was the selected company, the tab that now stands at its position (or the
 * last one when it was last) is selected, or none when no tab is left; `select` is undefined when
 * the selection stays.
 */
export function closeTab(tabs: string[], shown: string[], id: string, selected: string | null): { tabs: string[]; select?: string | null } {
	const next = tabs.filter((t) => t !== id);
	if (id !== selected) return { tabs: next };
	const at = shown.indexOf(id);
	const rest = shown.filter((t) => t !== id);
	return { tabs: next, select: rest.length ? rest[Math.min(at, rest.length - 1)] : null };
}

export interface KeyLike {
	key: string;
	ctrlKey: boolean;
	metaKey: boolean;
	shiftKey: boolean;
	altKey: boolean;
}

/** The tab a key selects, or null when the key is not one of the tab keys (or no tab is shown). */
export function tabForKey(e: KeyLike, shown: string[], selected: string | null): string | null {
	if (shown.length === 0) return null;
	if (e.ctrlKey && e.key === 'Tab') {
		const at = selected ? shown.indexOf(selected) : -1;
		if (at < 0) return shown[0];
		const step = e.shiftKey ? -1 : 1;
		return shown[(at + step + shown.length) % shown.length];
	}
	if ((e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && /^[1-9]$/.test(e.key)) {
		const n = Number(e.key);
		if (n === 9) return shown[shown.length - 1];
		return shown[n - 1] ?? null;
	}
	return null;
}

/**
 * Whether the companies search takes a Ctrl+K (Cmd+K on a Mac) that the command palette would
 * otherwise take. Where both are on screen the search wins: its field shows the key as its hint. The
 * key goes on to the palette when the field already has the focus (a second press opens the palette)
 * or when the focus is in a dialog (the palette itself, which the key closes).
 */
export function searchTakesKey(e: KeyLike, where: { mac: boolean; focused: boolean; inDialog: boolean }): boolean {
	const mod = where.mac ? e.metaKey : e.ctrlKey;
	if (!mod || e.shiftKey || e.altKey || e.key.toLowerCase() !== 'k') return false;
	return !where.focused && !where.inDialog;
}

/** Ctrl+R or Cmd+R without Shift and Alt: the console's own refresh. */
export const isRefreshKey = (e: KeyLike) => (e.ctrlKey || e.metaKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'r';

/** The tooltip of a tab: the name and its shortcut for the first nine. */
export function tabTooltip(name: string, index: number, mac: boolean): string {
	if (index >= 9) return name;
	return `${name} · ${mac ? '⌘' : 'Ctrl+'}${index + 1}`;
}

// ---- the place to open in a company ----

export interface Place {
	section: string;
	instance: string | null;
}

/**
 * The stored last place when it parses and its instance still exists; else the first instance that is
 * not disabled, in the catalogue's order of modules and then the company's order; else "identity".
 */
export function placeFor(company: Pick<ConsoleCompany, 'modules'>, stored: string | null): Place {
	try {
		const p = JSON.parse(stored ?? '');
		if (p && typeof p.section === 'string' && (p.instance === null || company.modules.some((m) => m.id === p.instance))) {
			return { section: p.section, instance: p.instance };
		}
	} catch {
		// an unreadable memory counts as none
	}
	const order = (m: ConsoleInstance) => {
		const i = (KNOWN_MODULES as readonly string[]).indexOf(m.module);
		return i < 0 ? KNOWN_MODULES.length : i;
	};
	const first = company.modules
		.map((m, i) => ({ m, i }))
		.filter(({ m }) => m.status !== 'disabled')
		.sort((a, b) => order(a.m) - order(b.m) || a.i - b.i)[0]?.m;
	return first ? { section: `module:${first.module}`, instance: first.id } : { section: 'identity', instance: null };
}

// ---- overview ----

const DAY_MS = 86_400_000;
export const running = (m: Pick<ConsoleInstance, 'status'>) => m.status === 'active' || m.status === 'trial';

/** Calendar dates count at noon, so that they never shift by a day. */
const noon = (date: string) => Date.parse(`${date}T12:00:00Z`);

/** The running instance that ends first within 30 days from today (Rome), counting today as not passed. */
export function endingInstance(company: Pick<ConsoleCompany, 'modules'>, today: string): ConsoleInstance | null {
	const start = noon(today);
	let best: ConsoleInstance | null = null;
	for (const m of company.modules) {
		if (!running(m) || !m.endsAt) continue;
		const end = noon(m.endsAt);
		if (Number.isNaN(end) || end < start || end - start > 30 * DAY_MS) continue;
		if (!best || end < noon(best.endsAt!)) best = m;
	}
	return best;
}

export type Tone = 'ok' | 'warn' | 'bad' | 'idle';

export function figures(companies: ConsoleCompany[], today: string) {
	const all = companies.flatMap((c) => c.modules);
	const activeCompanies = companies.filter((c) => c.modules.some(running)).length;
	const trial = all.filter((m) => m.status === 'trial').length;
	const ending = companies.filter((c) => endingInstance(c, today)).length;
	const noContacts = companies.filter((c) => c.contacts.length === 0).length;
	return {
		active: { value: all.filter(running).length, companies: activeCompanies, tone: 'ok' as Tone },
		trial: { value: trial, tone: (trial > 0 ? 'warn' : 'idle') as Tone },
		ending: { value: ending, tone: (ending > 0 ? 'warn' : 'idle') as Tone },
		noContacts: { value: noContacts, tone: (noContacts > 0 ? 'bad' : 'idle') as Tone },
	};
}

/** Companies whose name, a contact's name or e-mail, or an instance's name contains the text. */
export function searchCompanies(companies: ConsoleCompany[], text: string, moduleName: (m: ConsoleInstance) => string): ConsoleCompany[] {
	const q = text.trim().toLowerCase();
	if (!q) return companies;
	return companies.filter(
		(c) =>
			c.name.toLowerCase().includes(q) ||
			c.contacts.some((p) => p.name.toLowerCase().includes(q) || p.email.toLowerCase().includes(q)) ||
			c.modules.some((m) => moduleName(m).toLowerCase().includes(q)),
	);
}

export interface WaitingThread {
	thread: string;
	company: string;
	companyName: string;
	subject: string;
	waitingSince: number;
}
export interface WaitingItem {
	item: string;
	company: string;
	companyName: string;
	kind: 'feedback' | 'answer' | 'question';
	where: string;
	title: string;
	waitingSince: number;
	instance: string;
}
export interface WaitingEntry {
	key: string;
	ref: string;
	company: string;
	companyName: string;
	kind: 'request' | WaitingItem['kind'];
	where: string;
	text: string;
	since: number;
	thread?: string;
	instance?: string;
}

/** Threads and items as one list, oldest first. */
export function waitingEntries(threads: WaitingThread[], items: WaitingItem[]): WaitingEntry[] {
	const out: WaitingEntry[] = [
		...threads.map((t) => ({ key: `t-${t.thread}`, ref: `thread:${t.thread}`, company: t.company, companyName: t.companyName, kind: 'request' as const, where: '', text: t.subject, since: t.waitingSince, thread: t.thread })),
		...items.map((i) => ({ key: `i-${i.item}`, ref: `item:${i.item}`, company: i.company, companyName: i.companyName, kind: i.kind, where: i.where, text: i.title, since: i.waitingSince, instance: i.instance })),
	];
	return out.sort((a, b) => a.since - b.since);
}

/** More than 24 hours waiting: the row is highlighted. */
export const waitingLong = (since: number, nowMs: number) => nowMs / 1000 - since > 86_400;

// ---- replies of several requests of one kind ----

/**
 * Hands out a ticket per request of a kind; an answer is applied only while its ticket is the newest
 * of that kind, so a slow older answer never overwrites (or notifies after) a newer one.
 */
export function newestOnly() {
	const latest = new Map<string, number>();
	let counter = 0;
	return {
		begin(kind: string): number {
			const t = ++counter;
			latest.set(kind, t);
			return t;
		},
		isNewest: (kind: string, ticket: number) => latest.get(kind) === ticket,
		/** Runs the request and resolves to its answer, or to `undefined` when a newer one began meanwhile. */
		async run<T>(kind: string, request: () => Promise<T>): Promise<T | undefined> {
			const t = this.begin(kind);
			const answer = await request();
			return latest.get(kind) === t ? answer : undefined;
		},
	};
}

export const isColour = (v: string) => /^#[0-9a-f]{6}$/.test(v);

/** A company card's instances that are not off, in the groups of the modules' catalogue (an instance's own group, else its module's). */
export function cardGroups(c: Pick<ConsoleCompany, 'modules'>): { group: ModuleGroup; modules: ConsoleInstance[] }[] {
	const shown = c.modules.filter((m) => m.status !== 'disabled').map((m) => ({ id: m.module, group: m.group ?? '', instance: m }));
	return groupModules(shown).map((g) => ({ group: g.group, modules: g.modules.map((x) => x.instance) }));
}
