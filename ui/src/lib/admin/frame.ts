// The rules of the console's frame that need no markup: the blocks an open instance shows, the
// archive's tags, the instances a request may be about, the content's title and lead, and the module
// entries of a company's sidebar and the marks of the companies' list.
import { KNOWN_MODULES } from '$lib/api/modules';
import type { BlockDescriptor } from '$lib/blocks/model';
import type { Catalogue } from '$lib/i18n';
import type { RequestContext } from '$lib/requests/api';
import { businessHoursSince, waitingTooLong } from '$lib/utils/time';
import type { Section } from '$lib/workspace/sections.svelte';
import { blockConfigFromManifest, type Manifest } from './activation';
import { running, type ConsoleCompany, type ConsoleInstance } from './model';

export interface EnabledBlock extends BlockDescriptor {
	visibility: string;
}

/**
 * The blocks of the instance's module manifest that its configuration (else the manifest's default)
 * switches on, each with the visibility that applies to it.
 */
export function enabledBlocks(manifest: Manifest | null | undefined, config: unknown): EnabledBlock[] {
	const own = blockConfigFromManifest(manifest, config).blocks;
	return (manifest?.blocks ?? [])
		.filter((b) => own[b.key].enabled)
		.map((b) => ({ key: b.key, type: b.type, title: b.title, description: b.description, visibility: own[b.key].visibility }));
}

/**
 * The tags a document added from a block gets in the company's archive: the open instance's name and
 * the company's name, blanks left out; none unless the company's archive is active or on trial.
 */
export function archiveTags(company: Pick<ConsoleCompany, 'name' | 'modules'>, openName: string): string[] | null {
	if (!company.modules.some((m) => m.module === 'archivio' && running(m))) return null;
	return [openName, company.name].filter((s) => s.trim() !== '');
}

/** The instances a request may be about: the active and trial ones, by their names. */
export function requestChoices(company: Pick<ConsoleCompany, 'modules'>, nameOf: (m: ConsoleInstance) => string): RequestContext[] {
	return company.modules.filter(running).map((m) => ({ instance: m.id, module: m.module, label: nameOf(m) }));
}

type HeadTexts = Pick<Catalogue, 'admin' | 'messages' | 'modules'>;

/**
 * The content's title and lead: with an open instance the current section of its view (else the
 * instance's name and no lead); otherwise the company section's own.
 */
export function contentHead(
	t: HeadTexts, section: string, open: { name: string } | null, current: Pick<Section, 'label' | 'description'> | null
): { title: string; lead: string } {
	if (open) return current ? { title: current.label, lead: current.description ?? '' } : { title: open.name, lead: '' };
	if (section.startsWith('module:')) {
		const id = section.slice('module:'.length);
		return { title: t.modules[id]?.name ?? id, lead: t.admin.modulesLead };
	}
	const a = t.admin;
	const heads: Record<string, { title: string; lead: string }> = {
		messages: { title: t.messages.title, lead: t.messages.leadAdmin },
		contacts: { title: a.contacts, lead: a.contactsLead },
		branding: { title: a.branding, lead: a.brandingLead },
		notifications: { title: a.notifications, lead: a.notificationsLead },
		identity: { title: a.identity, lead: '' },
	};
	return heads[section] ?? { title: '', lead: '' };
}

export interface ModuleEntry {
	module: string;
	/** The company's instances of the module, in the company's order. */
	instances: ConsoleInstance[];
	/** How many of them are not disabled. */
	count: number;
}

/**
 * The module entries of a company's sidebar in catalogue order: the modules with an instance that is
 * not disabled, and the others.
 */
export function moduleEntries(company: Pick<ConsoleCompany, 'modules'>): { active: ModuleEntry[]; inactive: ModuleEntry[] } {
	const entries = KNOWN_MODULES.map((module) => {
		const instances = company.modules.filter((m) => m.module === module);
		return { module, instances, count: instances.filter((m) => m.status !== 'disabled').length };
	});
	return { active: entries.filter((e) => e.count > 0), inactive: entries.filter((e) => e.count === 0) };
}

/**
 * A keeper of the last value handed to it: a value equal to it (as JSON) gives back the last one
 * itself, so that a view keyed on the identity of a list sees no change when nothing changed.
 */
export function sameAsBefore<T>(): (next: T) => T {
	let last: { json: string; value: T } | null = null;
	return (next) => {
		const json = JSON.stringify(next);
		if (last?.json !== json) last = { json, value: next };
		return last.value;
	};
}

export type CompanyFlag = { kind: 'waiting'; hours: number } | { kind: 'unread'; count: number } | null;

/**
 * The mark beside a company in the list: a clock while its longest-waiting request has waited on us
 * too long (with the whole working hours it has waited), else a dot while it has unread requests.
 */
export function companyFlag(waitingSince: number | undefined, unread: number, now: number = Date.now()): CompanyFlag {
	if (waitingSince !== undefined && waitingTooLong(waitingSince, now)) return { kind: 'waiting', hours: Math.round(businessHoursSince(waitingSince, now)) };
	return unread > 0 ? { kind: 'unread', count: unread } : null;
}
