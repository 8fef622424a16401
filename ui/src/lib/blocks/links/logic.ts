// Rules of the links block: what address is stored, and who may change a link.
import { isPendingItem, type Item } from '../items';

const KNOWN_SCHEMES = new Set(['http', 'https', 'mailto', 'ftp', 'ftps', 'file', 'javascript', 'data', 'tel', 'ssh', 'sftp', 'ws', 'wss']);

/**
 * The address to store, or null. A leading "name:" counts as a scheme only when "//" follows it or
 * it is a known scheme, so that a host with a port ("localhost:3000/app") gets "https://" in front.
 */
export function normalizeLinkUrl(input: string): string | null {
	const text = input.trim();
	if (!text) return null;
	const m = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(text);
	const scheme = m && (text.slice(m[0].length).startsWith('//') || KNOWN_SCHEMES.has(m[1].toLowerCase()));
	const candidate = scheme ? text : `https://${text}`;
	let url: URL;
	try {
		url = new URL(candidate);
	} catch {
		return null;
	}
	if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
	if (!url.hostname) return null;
	return candidate;
}

/** Staff change every item; a writer changes their own; a pending item offers nothing. */
export function canChangeOwn(item: Item, viewer: { role: string; canWrite: boolean; me: string | null }): boolean {
	if (isPendingItem(item)) return false;
	if (viewer.role === 'admin') return true;
	return viewer.canWrite && !!viewer.me && item.authorCustomerId === viewer.me;
}

export function sortLinks(items: Item[]): Item[] {
	return [...items].sort((a, b) => (a.position ?? 0) - (b.position ?? 0) || (a.createdAt ?? 0) - (b.createdAt ?? 0));
}
