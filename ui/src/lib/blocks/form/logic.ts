// The form block's draft: fresh answers flow into untouched fields, edits stay.
export type Answers = Record<string, string>;
const txt = (v: unknown) => (typeof v === 'string' ? v : '');

export function changedKeys(draft: Answers, base: Answers, keys: string[]): string[] {
	return keys.filter((k) => txt(draft[k]) !== txt(base[k]));
}

/** New saved answers arrive: untouched questions take them, edited ones keep the user's text. */
export function mergeSaved(draft: Answers, base: Answers, saved: Answers, keys: string[]): { draft: Answers; base: Answers } {
	const next: Answers = { ...draft };
	for (const k of keys) if (txt(draft[k]) === txt(base[k])) next[k] = txt(saved[k]);
	return { draft: next, base: { ...saved } };
}

export function answeredCount(values: Answers, keys: string[]): number {
	return keys.filter((k) => txt(values[k]).trim() !== '').length;
}

/**
 * Typed answers not yet saved, kept for the session by company, module instance and block: leaving
 * the section or the module and coming back finds them as they were.
 */
const drafts = new Map<string, { draft: Answers; base: Answers }>();

export const formDrafts = {
	key: (company: string, instance: string, block: string) => `${company}/${instance}/${block}`,
	get: (key: string) => drafts.get(key) ?? null,
	keep(key: string, draft: Answers, base: Answers, keys: string[]) {
		if (changedKeys(draft, base, keys).length > 0) drafts.set(key, { draft: { ...draft }, base: { ...base } });
		else drafts.delete(key);
	}
};
