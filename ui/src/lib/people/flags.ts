// Country flags from the flag set's own images, never emoji (which many Linux desktops show as empty
// boxes). Each flag is its own small module, loaded the first time it is shown.
const FLAGS = import.meta.glob<string>('../../../node_modules/country-flag-icons/3x2/*.svg', { query: '?url', import: 'default' });
const byCode = new Map(Object.entries(FLAGS).map(([path, load]) => [path.slice(path.lastIndexOf('/') + 1, -4), load]));

export function flagUrl(code: string): Promise<string | undefined> {
	return byCode.get(code.toUpperCase())?.() ?? Promise.resolve(undefined);
}

/** The countries the flag set draws. */
export function flagCodes(): Set<string> {
	return new Set(byCode.keys());
}
