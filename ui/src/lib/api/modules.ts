/** The module ids the interface knows, in catalogue order. */
export const KNOWN_MODULES = [
	'site_builder',
	'site_feedback',
	'whatsapp',
	'telegram',
	'quotes',
	'mcp',
	'archivio',
	'progetto',
	'manutenzione',
	'conformita',
	'analisi',
	'automazioni',
	'onboarding',
	'bandi',
	'contenuti',
	'fatture',
	'brand',
] as const;
export type ModuleId = (typeof KNOWN_MODULES)[number];

export const MODULE_GROUPS = ['sites', 'messaging', 'admin', 'integrations', 'other'] as const;
export type ModuleGroup = (typeof MODULE_GROUPS)[number];

export const MODULES_HEADER_NAME = 'X-Tavlo-Modules';
export const MODULES_HEADER_VALUE = KNOWN_MODULES.join(',');

export interface ModuleInstance {
	id: ModuleId;
	instance: string;
	label: string;
	description: string;
	icon: string;
	iconUrl: string | null;
	group: ModuleGroup | '';
	status: 'active' | 'trial';
	endsAt: string | null;
	// the block descriptors of the module's manifest, read by the blocks view
	// eslint-disable-next-line @typescript-eslint/no-explicit-any
	blocks: any[];
}

const known = new Set<string>(KNOWN_MODULES);
const groups = new Set<string>(MODULE_GROUPS);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** From {companies: [{id, modules}]} to company id → its active and trial instances of known modules. */
export function normalizeModules(answer: unknown): Record<string, ModuleInstance[]> {
	const out: Record<string, ModuleInstance[]> = {};
	const companies = (answer as { companies?: unknown })?.companies;
	if (!Array.isArray(companies)) return out;
	for (const c of companies) {
		if (!c || typeof c !== 'object' || c.id == null) continue;
		const list: ModuleInstance[] = [];
		for (const m of Array.isArray(c.modules) ? c.modules : []) {
			if (!m || typeof m !== 'object' || !known.has(m.id)) continue;
			if (m.status !== 'active' && m.status !== 'trial') continue;
			list.push({
				id: m.id,
				instance: m.instance == null ? '' : String(m.instance),
				label: text(m.label),
				description: text(m.description),
				icon: text(m.icon),
				iconUrl: typeof m.iconUrl === 'string' ? m.iconUrl : null,
				group: groups.has(m.group) ? m.group : '',
				status: m.status,
				endsAt: typeof m.endsAt === 'string' ? m.endsAt : null,
				blocks: Array.isArray(m.blocks) ? m.blocks : [],
			});
		}
		out[String(c.id)] = list;
	}
	return out;
}
