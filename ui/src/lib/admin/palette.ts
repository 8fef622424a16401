// The console's command palette: the open instance's sections, the selected company's own sections,
// the instances (of the selected company, or of every company) and, while typing, their blocks, the
// other companies, and the console's actions.
import type { PaletteItem } from '$lib/components/ui/command-palette';
import type { Catalogue } from '$lib/i18n';
import type { Section } from '$lib/workspace/sections.svelte';
import type { Manifest } from './activation';
import { enabledBlocks } from './frame';
import type { ConsoleCompany, ConsoleInstance } from './model';

/** What choosing an item does: the console page's moves. */
export interface PaletteMoves {
	/** Makes a section of the open instance's view the current one. */
	tab: (value: string) => void;
	/** Opens a section of the selected company with no instance. */
	section: (section: string) => void;
	/** Opens an instance, at a block when a key is given. */
	instance: (companyId: string, instanceId: string, block?: string) => void;
	company: (id: string) => void;
	refresh: () => void;
	/** Opens the new-request dialog, about the open instance or about nothing. */
	write: (about: ConsoleInstance | null) => void;
	viewAs: () => void;
	today: () => void;
	calendar: () => void;
	all: () => void;
	newCompany: () => void;
}

export interface PaletteInput {
	t: Pick<Catalogue, 'palette' | 'admin' | 'messages' | 'modules' | 'viewAs' | 'today' | 'calendar'>;
	companies: ConsoleCompany[];
	company: ConsoleCompany | null;
	open: ConsoleInstance | null;
	/** The sections the open instance's view publishes. */
	sections: Section[];
	manifests: Record<string, unknown>;
	mac: boolean;
	nameOf: (m: ConsoleInstance) => string;
	/** A block title in the interface's language. */
	pick: (text: unknown) => string | undefined;
	moves: PaletteMoves;
	/** Icons of the company's own sections, by section. */
	icons?: Partial<Record<string, unknown>>;
}

const markOf = (c: ConsoleCompany) => ({ name: c.name, logo: c.logo?.url ?? null, color: c.color });

export function consolePaletteItems(p: PaletteInput): PaletteItem[] {
	const { t, company, open, moves } = p;
	const out: PaletteItem[] = [];
	if (company && open) {
		const group = p.nameOf(open);
		for (const s of p.sections) out.push({ id: `tab:${s.value}`, group, label: s.label, icon: s.icon, run: () => moves.tab(s.value) });
	}
	if (company) {
		const group = t.palette.inCompany(company.name);
		const own: [string, string][] = [
			['messages', t.messages.title],
			['contacts', t.admin.contacts],
			['branding', t.admin.branding],
			['notifications', t.admin.notifications],
			['identity', t.admin.identity],
		];
		for (const [s, label] of own) out.push({ id: `section:${s}`, group, label, icon: p.icons?.[s], run: () => moves.section(s) });
	}
	for (const c of company ? [company] : p.companies) {
		for (const m of c.modules) {
			if (m.status === 'disabled') continue;
			const name = p.nameOf(m);
			const shared = {
				keywords: [t.modules[m.module]?.name ?? m.module, c.name],
				moduleMark: { module: m.module, icon: m.icon ?? '', iconUrl: m.iconUrl ?? null },
				...(company ? {} : { mark: markOf(c) }),
			};
			out.push({ id: `module:${c.id}:${m.id}`, group: t.palette.modules, label: name, ...shared, run: () => moves.instance(c.id, m.id) });
			if (m.id === open?.id) continue;
			for (const b of enabledBlocks(p.manifests[m.module] as Manifest | undefined, m.config)) {
				out.push({
					id: `block:${c.id}:${m.id}:${b.key}`, group: t.palette.sections, label: `${name} › ${p.pick(b.title) ?? b.key}`, ...shared, searchOnly: true,
					run: () => moves.instance(c.id, m.id, b.key),
				});
			}
		}
	}
	for (const c of p.companies) {
		if (c.id === company?.id) continue;
		out.push({ id: `company:${c.id}`, group: company ? t.palette.otherCompanies : t.palette.companies, label: c.name, mark: markOf(c), run: () => moves.company(c.id) });
	}
	const actions = t.palette.actions;
	out.push({ id: 'action:refresh', group: actions, label: t.admin.refresh, hint: p.mac ? '⌘R' : 'Ctrl+R', run: moves.refresh });
	if (company && open) out.push({ id: 'action:write-about', group: actions, label: t.messages.writeAboutAdmin, hint: p.nameOf(open), run: () => moves.write(open) });
	if (company) {
		out.push(
			{ id: 'action:messages', group: actions, label: t.palette.writeClient, hint: company.name, run: () => moves.write(null) },
			{ id: 'action:contact', group: actions, label: t.palette.addContact, hint: company.name, run: () => moves.section('contacts') },
			{ id: 'action:view-as', group: actions, label: t.viewAs.open, hint: company.name, run: moves.viewAs },
		);
	}
	out.push(
		{ id: 'action:today', group: actions, label: t.today.nav, run: moves.today },
		{ id: 'action:calendar', group: actions, label: t.calendar.nav, run: moves.calendar },
		{ id: 'action:all', group: actions, label: t.admin.allCompanies, run: moves.all },
		{ id: 'action:new', group: actions, label: t.admin.newCompany, run: moves.newCompany },
	);
	return out;
}
