// Builds API paths from data: every segment is percent-encoded, so an id holding "/", "?" or ".."
// can never address another resource.

export { seg, path } from '$lib/api/client';

/** Form-encoded query string ("a b" → "a+b"), pairs in the given order, empty when none. */
export function query(pairs: [string, string][]): string {
	if (pairs.length === 0) return '';
	return '?' + new URLSearchParams(pairs).toString();
}

export function lastSegment(id: string): string {
	const i = id.lastIndexOf('/');
	return i < 0 ? id : id.slice(i + 1);
}
