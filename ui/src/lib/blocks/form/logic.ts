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
