// Site icons for a project's logo: candidates from a page's link tags, an uploaded file, or a site's
// icon fetched through the shell's HTTP client.
export const ICON_TYPES = ['image/png', 'image/svg+xml', 'image/jpeg', 'image/webp'];
export const MAX_ICON_BYTES = 307_200;
export const FAVICON_HOST = 'https://www.google.com';

function attr(tag: string, name: string): string | null {
	const m = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s"'>]+))`, 'i').exec(tag);
	return m ? (m[1] ?? m[2] ?? m[3] ?? '') : null;
}
const pathPart = (href: string) => href.split(/[?#]/)[0].toLowerCase();

export function rankSiteIcons(html: string, pageUrl: string): string[] {
	const ranked: { url: string; rank: number; at: number }[] = [];
	const tags = html.match(/<link[^>]*>/gi) ?? [];
	tags.forEach((tag, at) => {
		const rel = (attr(tag, 'rel') ?? '').toLowerCase();
		const href = attr(tag, 'href');
		if (href === null) return;
		const words = rel.split(/\s+/);
		if (!words.some((w) => w === 'icon' || w === 'apple-touch-icon' || w === 'apple-touch-icon-precomposed')) return;
		const type = (attr(tag, 'type') ?? '').toLowerCase();
		const sizes = attr(tag, 'sizes') ?? '';
		const m = /(\d+)/.exec(sizes);
		let rank = m ? Number(m[1]) : 0;
		if (rel.includes('apple-touch-icon')) rank += 1000;
		if (type.includes('svg') || pathPart(href).endsWith('.svg')) rank += 500;
		if (pathPart(href).endsWith('.ico') || type.includes('icon')) rank -= 2000;
		let url: string;
		try {
			url = new URL(href, pageUrl).href;
		} catch {
			return;
		}
		ranked.push({ url, rank, at });
	});
	return ranked.sort((a, b) => b.rank - a.rank || a.at - b.at).map((r) => r.url);
}

function base64(bytes: Uint8Array): string {
	let s = '';
	for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
	return btoa(s);
}
export const iconDataUrl = (type: string, bytes: Uint8Array) => `data:${type};base64,${base64(bytes)}`;

export async function readIconFile(file: Blob): Promise<string> {
	if (!ICON_TYPES.includes(file.type)) throw new Error('PNG, JPG, WebP o SVG');
	if (file.size > MAX_ICON_BYTES) throw new Error('massimo 300 KB');
	return iconDataUrl(file.type, new Uint8Array(await file.arrayBuffer()));
}

type Fetch = (url: string, init?: RequestInit) => Promise<Response>;

export async function fetchSiteIcon(address: string, fetcher: Fetch, faviconHost = FAVICON_HOST): Promise<string> {
	const page = /^https?:\/\//.test(address) ? address : `https://${address}`;
	let candidates: string[] = [];
	try {
		const r = await fetcher(page, { headers: { Accept: 'text/html' } });
		if (r.ok) candidates = rankSiteIcons((await r.text()).slice(0, 300_000), r.url || page);
	} catch {
		candidates = [];
	}
	let host = '';
	try {
		host = new URL(page).host;
	} catch {
		host = address;
	}
	candidates.push(`${faviconHost}/s2/favicons?domain=${encodeURIComponent(host)}&sz=128`);
	for (const url of candidates) {
		try {
			const r = await fetcher(url);
			if (!r.ok) continue;
			const blob = await r.blob();
			const header = r.headers.get('content-type');
			const type = (header ? header.split(';')[0] : blob.type).trim().toLowerCase();
			if (!ICON_TYPES.includes(type) || blob.size === 0 || blob.size > MAX_ICON_BYTES) continue;
			return iconDataUrl(type, new Uint8Array(await blob.arrayBuffer()));
		} catch {
			continue;
		}
	}
	throw new Error('nessuna icona trovata su quel sito');
}
