// Builds API paths from data: every segment is percent-encoded, so an id holding "/", "?" or ".."
// can never address another resource.

export function seg(value: string | number): string {
	const text = String(value);
	// "." and ".." survive percent-encoding and would still walk the path: refuse them.
	if (text === '' || text === '.' || text === '..') throw new Error(`Not a path segment: "${text}"`);
	return encodeURIComponent(text);
}

/** Template tag: `path\`/blocks/${c}/${i}\`` encodes every interpolated value as one segment. */
export function path(strings: TemplateStringsArray, ...values: (string | number)[]): string {
	let out = strings[0];
	values.forEach((v, i) => {
		out += seg(v) + strings[i + 1];
	});
	return out;
}

/** Form-encoded query string ("a b" → "a+b"), pairs in the given order, empty when none. */
export function query(pairs: [string, string][]): string {
	if (pairs.length === 0) return '';
	return '?' + new URLSearchParams(pairs).toString();
}

export function lastSegment(id: string): string {
	const i = id.lastIndexOf('/');
	return i < 0 ? id : id.slice(i + 1);
}
