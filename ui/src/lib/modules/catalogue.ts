// The fixed catalogue of module ids the interface knows: which instances it shows, how the
// navigation groups them and which icon each gets.

import { KNOWN_MODULES, MODULE_GROUPS, type ModuleGroup, type ModuleId } from '$lib/api/modules';

export { KNOWN_MODULES, MODULE_GROUPS, type ModuleGroup, type ModuleId };

export const DEFAULT_MODULE_GROUP: Record<ModuleId, ModuleGroup> = {
	site_builder: 'sites',
	site_feedback: 'sites',
	whatsapp: 'messaging',
	telegram: 'messaging',
	quotes: 'admin',
	mcp: 'integrations',
	archivio: 'admin',
	progetto: 'admin',
	manutenzione: 'admin',
	conformita: 'admin',
	analisi: 'admin',
	automazioni: 'integrations',
	onboarding: 'admin',
	bandi: 'admin',
	contenuti: 'admin',
	fatture: 'admin',
	brand: 'sites'
};

export const DEFAULT_MODULE_ICONS: Record<ModuleId, string> = {
	site_builder: 'layout-template',
	site_feedback: 'message-square-text',
	whatsapp: 'message-circle',
	telegram: 'send',
	quotes: 'file-text',
	mcp: 'plug',
	archivio: 'library',
	progetto: 'layers',
	manutenzione: 'shield-check',
	conformita: 'scale',
	analisi: 'scan-search',
	automazioni: 'workflow',
	onboarding: 'rocket',
	bandi: 'landmark',
	contenuti: 'newspaper',
	fatture: 'receipt',
	brand: 'palette'
};

export const SINGLE_INSTANCE_MODULES: readonly string[] = ['site_builder'];

export const MODULE_ICONS = [
	'message-square-text',
	'globe',
	'monitor',
	'smartphone',
	'layout-template',
	'panels-top-left',
	'shopping-bag',
	'store',
	'palette',
	'pen-tool',
	'rocket',
	'sparkles',
	'building-2',
	'briefcase',
	'utensils',
	'hotel',
	'car',
	'heart-pulse',
	'graduation-cap',
	'camera',
	'music',
	'leaf',
	'house',
	'star'
] as const;

/** Module instance as the modules lookup normalises it. */
export interface ModuleInstance {
	id: string;
	instance: string;
	label: string;
	description: string;
	icon: string;
	iconUrl?: string | null;
	group: string;
	status: string;
	endsAt?: string | null;
	blocks: BlockDescriptorLike[];
}

export interface BlockDescriptorLike {
	key: string;
	type: string;
	title?: { it?: string; en?: string } | null;
	description?: { it?: string; en?: string } | null;
	visibility?: string;
	[k: string]: unknown;
}

export function isKnownModule(id: string): id is ModuleId {
	return (KNOWN_MODULES as readonly string[]).includes(id);
}

export function effectiveGroup(m: Pick<ModuleInstance, 'id' | 'group'>): ModuleGroup {
	if ((MODULE_GROUPS as readonly string[]).includes(m.group)) return m.group as ModuleGroup;
	if (isKnownModule(m.id)) return DEFAULT_MODULE_GROUP[m.id];
	return 'other';
}

export function groupModules<T extends Pick<ModuleInstance, 'id' | 'group'>>(
	instances: T[]
): { group: ModuleGroup; modules: T[] }[] {
	return MODULE_GROUPS.map((group) => ({
		group,
		modules: instances.filter((m) => effectiveGroup(m) === group)
	})).filter((g) => g.modules.length > 0);
}

/** The icon name of an instance: its own when it is one of the choosable icons, else the default. */
export function moduleIcon(m: Pick<ModuleInstance, 'id' | 'icon'>): string | null {
	if ((MODULE_ICONS as readonly string[]).includes(m.icon)) return m.icon;
	return isKnownModule(m.id) ? DEFAULT_MODULE_ICONS[m.id] : null;
}

type ModuleTexts = Record<string, { name: string; description: string; cta: string }>;

export function moduleName(m: Pick<ModuleInstance, 'id' | 'label'>, modules: ModuleTexts): string {
	if (m.label) return m.label;
	return modules[m.id]?.name ?? m.id;
}

export function moduleDescription(
	m: Pick<ModuleInstance, 'id' | 'description'>,
	modules: ModuleTexts
): string {
	if (m.description) return m.description;
	return modules[m.id]?.description ?? '';
}

/** Reads a company colour written as 3 or 6 hex digits, with or without "#"; null otherwise. */
export function parseHexColor(value: string | null | undefined): [number, number, number] | null {
	if (typeof value !== 'string') return null;
	let hex = value.trim().replace(/^#/, '');
	if (/^[0-9a-fA-F]{3}$/.test(hex)) hex = hex.replace(/./g, (c) => c + c);
	if (!/^[0-9a-fA-F]{6}$/.test(hex)) return null;
	return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

export function relativeLuminance([r, g, b]: [number, number, number]): number {
	const lin = (c: number) => {
		const v = c / 255;
		return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
	};
	return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

/** The initial of a company: its first letter or digit in any script, upper-cased, else "?". */
export function companyInitial(name: string | null | undefined): string {
	const m = (name ?? '').match(/[\p{L}\p{N}]/u);
	return m ? m[0].toUpperCase() : '?';
}

/** Colours of a company initial: null when the colour is not usable (muted look). */
export function companyMarkColors(color: string | null | undefined): { bg: string; fg: string } | null {
	const rgb = parseHexColor(color);
	if (!rgb) return null;
	const bg = '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('');
	return { bg, fg: relativeLuminance(rgb) > 0.5 ? 'rgba(0,0,0,0.75)' : '#ffffff' };
}
