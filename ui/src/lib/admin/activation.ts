// The rules of a module activation's form in the console: the block configuration built from the
// module's manifest, the form a stored activation (or none) gives, the fields a save sends, and when
// the form counts as changed.
import { SINGLE_INSTANCE_MODULES } from '$lib/modules/catalogue';
import type { ConsoleInstance, InstanceStatus } from './model';

export const STATUSES: InstanceStatus[] = ['disabled', 'active', 'trial', 'paused'];
export const NAME_MAX = 80;
export const DESCRIPTION_MAX = 1000;

export interface ManifestField {
	key: string;
	type: string;
	label?: { it?: string; en?: string } | string;
	visibility?: string;
	help?: { it?: string; en?: string } | string;
	options?: { value: string; label?: { it?: string; en?: string } | string }[];
}
export interface ManifestBlock {
	key: string;
	type: string;
	title?: { it?: string; en?: string };
	description?: { it?: string; en?: string };
	default?: { enabled?: boolean; visibility?: string };
	fields?: ManifestField[];
	[k: string]: unknown;
}
export interface Manifest {
	blocks?: ManifestBlock[];
}

export interface Question {
	key: string;
	label: string;
	long: boolean;
	[k: string]: unknown;
}
export interface BlockSetting {
	enabled: boolean;
	visibility: string;
	values: Record<string, unknown>;
	questions: Question[];
}
export interface BlockConfig {
	blocks: Record<string, BlockSetting>;
}

// JSON data only, and possibly reactive proxies, which structured cloning refuses.
const copy = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export const hasBlocks = (m: Manifest | null | undefined) => (m?.blocks?.length ?? 0) > 0;

/**
 * The configuration the console edits: one entry per manifest block, `enabled` and `visibility` from
 * the stored configuration when present, else from the manifest's defaults; `values` and `questions`
 * copied, so that editing the form never touches the stored instance.
 */
export function blockConfigFromManifest(manifest: Manifest | null | undefined, config: unknown): BlockConfig {
	const stored = isObject(config) && isObject(config.blocks) ? config.blocks : {};
	const blocks: Record<string, BlockSetting> = {};
	for (const b of manifest?.blocks ?? []) {
		const s = isObject(stored[b.key]) ? (stored[b.key] as Record<string, unknown>) : {};
		const def = b.default ?? {};
		blocks[b.key] = {
			enabled: typeof s.enabled === 'boolean' ? s.enabled : def.enabled !== false,
			visibility: typeof s.visibility === 'string' ? s.visibility : (def.visibility ?? 'client_read'),
			values: isObject(s.values) ? copy(s.values) : {},
			questions: Array.isArray(s.questions) ? copy(s.questions as Question[]) : []
		};
	}
	return { blocks };
}

export interface ActivationForm {
	label: string;
	description: string;
	icon: string;
	group: string;
	status: InstanceStatus;
	startsAt: string;
	endsAt: string;
	notes: string;
	config: BlockConfig | null;
}

export interface FormContext {
	/** `modules.<id>.description` in the interface's language. */
	catalogueDescription: string;
	manifest: Manifest | null | undefined;
	/** A further activation of a module that already has one. */
	draft: boolean;
}

/** The form an activation gives; a missing one gives empty texts, "active" for a draft, else "disabled". */
export function formFromInstance(m: ConsoleInstance | null | undefined, ctx: FormContext): ActivationForm {
	return {
		label: m?.label ?? '',
		description: m?.description || ctx.catalogueDescription,
		icon: m?.icon ?? '',
		group: m?.group ?? '',
		status: m ? (m.status ?? 'disabled') : ctx.draft ? 'active' : 'disabled',
		startsAt: m?.startsAt ?? '',
		endsAt: m?.endsAt ?? '',
		notes: m?.notes ?? '',
		config: hasBlocks(ctx.manifest) ? blockConfigFromManifest(ctx.manifest, m?.config) : null
	};
}

export interface ActivationFields {
	label: string;
	description: string;
	icon: string;
	group: string;
	status: InstanceStatus;
	startsAt: string | null;
	endsAt: string | null;
	notes: string;
	config?: BlockConfig;
}

/** The calendar date of a moment in UTC, as YYYY-MM-DD. */
export const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/**
 * What a save sends. A description equal to the catalogue's is sent empty (the module's own shows);
 * a new activation that is not "disabled" starts today (UTC) when no start was chosen.
 */
export function activationFields(f: ActivationForm, ctx: FormContext & { isNew: boolean; now: number }): ActivationFields {
	const description = f.description.slice(0, DESCRIPTION_MAX);
	const out: ActivationFields = {
		label: f.label.trim().slice(0, NAME_MAX),
		description: description === ctx.catalogueDescription ? '' : description,
		icon: f.icon,
		group: f.group,
		status: f.status,
		startsAt: f.startsAt || (ctx.isNew && f.status !== 'disabled' ? utcDate(ctx.now) : null),
		endsAt: f.endsAt || null,
		notes: f.notes
	};
	if (hasBlocks(ctx.manifest) && f.config) out.config = copy(f.config);
	return out;
}

/**
 * A draft is always changed; otherwise any field that differs from the stored activation's (missing
 * values counting as empty and "disabled", the description after the catalogue rule), or the block
 * configuration differing from the one built from the activation.
 */
export function isChanged(f: ActivationForm, m: ConsoleInstance | null | undefined, ctx: FormContext): boolean {
	if (ctx.draft) return true;
	const base = (v: unknown) => (v ?? '') as string;
	const description = f.description === ctx.catalogueDescription ? '' : f.description;
	if (f.label !== base(m?.label)) return true;
	if (description !== base(m?.description)) return true;
	if (f.icon !== base(m?.icon) || f.group !== base(m?.group) || f.notes !== base(m?.notes)) return true;
	if (f.status !== (m?.status ?? 'disabled')) return true;
	if (f.startsAt !== base(m?.startsAt) || f.endsAt !== base(m?.endsAt)) return true;
	if (hasBlocks(ctx.manifest)) {
		return JSON.stringify(f.config) !== JSON.stringify(blockConfigFromManifest(ctx.manifest, m?.config));
	}
	return false;
}

/** Every module with activations offers a further one, except the ones kept to a single activation. */
export const offersAnother = (module: string, count: number) => count > 0 && !SINGLE_INSTANCE_MODULES.includes(module);

/** The site whose icon can become the activation's logo: the first entry of the info block's `sites`. */
export function faviconSite(manifest: Manifest | null | undefined, config: unknown): string | null {
	const info = (manifest?.blocks ?? []).find((b) => b.type === 'info')?.key ?? 'info';
	const blocks = isObject(config) && isObject(config.blocks) ? config.blocks : {};
	const block = blocks[info];
	const sites = isObject(block) && isObject(block.values) ? block.values.sites : undefined;
	const first = Array.isArray(sites) ? sites[0] : undefined;
	return isObject(first) && typeof first.url === 'string' && first.url.trim() ? first.url.trim() : null;
}

/** A new question of a form block: a short random key, no label, a short answer. */
export const newQuestion = (uuid: () => string = () => crypto.randomUUID()): Question => ({ key: uuid().slice(0, 8), label: '', long: false });

/** The form values a merge compares, as plain data. */
export const formValues = (f: ActivationForm) => JSON.parse(JSON.stringify(f)) as Record<string, unknown>;
