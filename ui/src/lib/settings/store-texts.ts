// A settings file's text as the store keeps it: each top-level value as its compact JSON text, by key.

/** The key-value pairs of a file's text; none for a JSON value that is not an object; null for a text
 * that is not JSON. */
export function storeTexts(text: string): [string, string][] | null {
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	if (typeof value !== 'object' || value === null || Array.isArray(value)) return [];
	const object = value as Record<string, unknown>;
	return Object.keys(object).map((key) => [key, JSON.stringify(object[key])]);
}
