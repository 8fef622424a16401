// The rules of a company's settings form without its markup: the form that follows the server without
// losing what the user typed or is sending, the colour field's reading of typed text, the image-settings
// form, and the contacts' small rules.
import { mergeServerChanges } from '$lib/utils/merge';
import type { ImageSettings } from '$lib/blocks/api';
import { running, type ConsoleCompany, type ConsoleContact, type ConsoleInstance } from './model';

/** The fields of the form, as the user edits them: the webhook is the field's text, empty for none. */
export interface CompanyFields {
	name: string;
	color: string | null;
	webhook: string;
}
export type CompanyField = keyof CompanyFields;

export const fieldsOf = (c: Pick<ConsoleCompany, 'name' | 'color' | 'webhook'>): CompanyFields => ({
	name: c.name,
	color: c.color ?? null,
	webhook: c.webhook ?? '',
});

/**
 * The form of one company. `follow` is called with the server's values whenever the company record
 * changes (an optimistic change, a reload): a field takes the server's value when the user left it as
 * last loaded or as just sent (the first values after a save); a field whose save is running keeps the
 * value being sent (a reload that still carries the old value does not undo it); a field whose save
 * failed keeps the user's value once.
 * Another company starts over from the server's values.
 */
export class CompanyForm {
	values = $state<CompanyFields>({ name: '', color: null, webhook: '' });
	#built: CompanyFields | null = null;
	#shown: string | null = null;
	#saving: Partial<CompanyFields> = {};
	#justSent: Partial<CompanyFields> = {};
	#failed = new Set<CompanyField>();

	follow(companyId: string, server: CompanyFields): void {
		if (this.#shown !== companyId) {
			this.#shown = companyId;
			this.#built = { ...server };
			this.#saving = {};
			this.#justSent = {};
			this.#failed.clear();
			this.values = { ...server };
			return;
		}
		const local = { ...this.values };
		const next = mergeServerChanges(local, { ...this.#built }, { ...server }, this.#justSent);
		for (const k of Object.keys(this.#saving) as CompanyField[]) (next as Record<string, unknown>)[k] = local[k];
		for (const k of this.#failed) (next as Record<string, unknown>)[k] = local[k];
		this.#failed.clear();
		this.#justSent = {};
		this.#built = { ...server };
		if (Object.keys(next).some((k) => next[k as CompanyField] !== local[k as CompanyField])) this.values = next;
	}

	/** Records the value being saved for a field (as it stands in the form). */
	sending<K extends CompanyField>(field: K, value: CompanyFields[K]): void {
		this.#saving = { ...this.#saving, [field]: value };
	}

	/** The save went through: the next server values replace the field if it still holds what was sent. */
	sent(field: CompanyField): void {
		if (field in this.#saving) this.#justSent = { ...this.#justSent, [field]: this.#saving[field] };
		this.#drop(field);
	}

	refused(field: CompanyField): void {
		this.#drop(field);
		this.#failed.add(field);
	}

	#drop(field: CompanyField): void {
		const { [field]: _, ...rest } = this.#saving;
		this.#saving = rest;
	}
}

/**
 * What typed text makes of a colour field: the colour in lower case for "#" and six hexadecimal digits
 * (spaces around ignored), null for empty text when none is allowed, otherwise undefined (no change).
 */
export function typedColour(text: string, allowNone: boolean): string | null | undefined {
	const v = text.trim().toLowerCase();
	if (/^#[0-9a-f]{6}$/.test(v)) return v;
	if (v === '' && allowNone) return null;
	return undefined;
}

// ---- image settings ----

export interface ImageForm {
	enabled: boolean;
	maxSide: string;
	quality: string;
}

/** Until the company's settings arrive the form shows these. */
export const IMAGE_FORM_START: ImageForm = { enabled: true, maxSide: '2000', quality: '82' };

export const imageFormOf = (s: ImageSettings): ImageForm => ({ enabled: s.enabled === true, maxSide: String(s.maxSide), quality: String(s.quality) });

function wholeIn(text: string, low: number, high: number): number | null {
	const t = text.trim();
	if (!/^\d+$/.test(t)) return null;
	const n = Number(t);
	return n >= low && n <= high ? n : null;
}

/** The settings the form would send, or null while a value is out of its range or not a whole number. */
export function imageSettingsOf(form: ImageForm): ImageSettings | null {
	const maxSide = wholeIn(form.maxSide, 256, 8000);
	const quality = wholeIn(form.quality, 40, 100);
	if (maxSide === null || quality === null) return null;
	return { enabled: form.enabled, maxSide, quality };
}

/** Saving is offered only for valid values that differ from the stored ones. */
export function imageSaveable(form: ImageForm, stored: ImageSettings | null): boolean {
	const next = imageSettingsOf(form);
	if (!next || !stored) return false;
	return next.enabled !== stored.enabled || next.maxSide !== stored.maxSide || next.quality !== stored.quality;
}

// ---- contacts ----

export const cleanEmail = (text: string) => text.trim().toLowerCase();

/** The contact shown at once while the server adds it. */
export function pendingContact(email: string, nowMs: number): ConsoleContact {
	return { id: `tmp-${nowMs}`, customerId: '', email, name: '', avatarUrl: null, role: 'owner', modules: [], weekly: false };
}

/** The instances a member's checkboxes offer: those running (active or on trial), in the company's order. */
export function memberChoices(company: Pick<ConsoleCompany, 'modules'>, nameOf: (m: ConsoleInstance) => string): { id: string; label: string }[] {
	return company.modules.filter(running).map((m) => ({ id: m.id, label: nameOf(m) }));
}

/** The member's module list with one instance added or taken away. */
export function withModule(modules: string[], id: string, on: boolean): string[] {
	const rest = modules.filter((m) => m !== id);
	return on ? [...rest, id] : rest;
}

/** The modules sent with a role: a member keeps theirs, an owner sees everything and sends none. */
export const roleModules = (role: 'owner' | 'member', contact: Pick<ConsoleContact, 'modules'>) => (role === 'member' ? [...(contact.modules ?? [])] : []);
