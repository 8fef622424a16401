// A settings file's text as the store keeps it: each top-level value as its compact JSON text, by key.

/** A JSON object: not null, not an array. */
export function isObject(v: unknown): v is Record<string, unknown> {
	return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** The key-value pairs of a file's text; none for a JSON value that is not an object; null for a text
 * that is not JSON. */
export function storeTexts(text: string): [string, string][] | null {
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	if (!isObject(value)) return [];
	return Object.keys(value).map((key) => [key, JSON.stringify(value[key])]);
}
