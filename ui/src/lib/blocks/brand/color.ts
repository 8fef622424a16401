// Colour arithmetic and type styles of the brand blocks.
export function hexToRgb(hex: string): [number, number, number] {
	const h = hex.replace('#', '');
	return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16) || 0) as [number, number, number];
}

export function hexToCmyk(hex: string): string {
	const [r, g, b] = hexToRgb(hex).map((c) => c / 255);
	const k = 1 - Math.max(r, g, b);
	if (k >= 1) return '0 0 0 100';
	const c = (1 - r - k) / (1 - k);
	const m = (1 - g - k) / (1 - k);
	const y = (1 - b - k) / (1 - k);
	return [c, m, y, k].map((v) => Math.round(v * 100)).join(' ');
}

export function contrastInk(hex: string): string {
	const lin = (c: number) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
	const [r, g, b] = hexToRgb(hex).map((c) => lin(c / 255));
	return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.45 ? 'rgba(28,26,23,0.8)' : '#ffffff';
}

export const TYPE_LEVELS = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'body', 'small'] as const;

export interface TypeStyle { level: string; family: string; size: number; lineHeight: number; weight: number; tracking?: number; transform?: string }

/** A family name for a CSS font-family value: quotes and backslashes removed, so it cannot close the string. */
export function cleanFamily(family: string): string {
	return String(family ?? '').replace(/["\\]/g, '');
}

export function fontFamily(family: string): string {
	return `"${cleanFamily(family)}", var(--font-sans)`;
}

export function typeStyleCss(s: TypeStyle): string {
	return [
		`font-family: ${fontFamily(s.family)}`,
		`font-size: ${Number(s.size) || 16}px`,
		`line-height: ${Number(s.lineHeight) || 1.5}`,
		`font-weight: ${Number(s.weight) || 400}`,
		`letter-spacing: ${(Number(s.tracking) || 0) / 100}em`,
		s.transform === 'uppercase' ? 'text-transform: uppercase' : ''
	]
		.filter(Boolean)
		.join('; ');
}

export const DEFAULT_SCALE: Array<Omit<TypeStyle, 'family'> & { face: 'heading' | 'body' }> = [
	{ level: 'h1', face: 'heading', size: 48, lineHeight: 1.1, weight: 600, tracking: -2 },
	{ level: 'h2', face: 'heading', size: 38, lineHeight: 1.15, weight: 600, tracking: -1.5 },
	{ level: 'h3', face: 'heading', size: 30, lineHeight: 1.2, weight: 600, tracking: -1 },
	{ level: 'h4', face: 'heading', size: 24, lineHeight: 1.25, weight: 600, tracking: -0.5 },
	{ level: 'h5', face: 'body', size: 20, lineHeight: 1.3, weight: 600, tracking: 0 },
	{ level: 'h6', face: 'body', size: 13, lineHeight: 1.4, weight: 600, tracking: 6, transform: 'uppercase' },
	{ level: 'body', face: 'body', size: 16, lineHeight: 1.6, weight: 400, tracking: 0 },
	{ level: 'small', face: 'body', size: 13, lineHeight: 1.5, weight: 400, tracking: 0 }
];

export function scaleFaces(faces: { family: string; role: string }[]): { heading: string; body: string } {
	const heading = faces.find((f) => /titol|head|display/i.test(f.role))?.family ?? faces[0]?.family ?? 'Geist';
	const body = faces.find((f) => /test|body|text/i.test(f.role))?.family ?? faces[faces.length - 1]?.family ?? heading;
	return { heading, body };
}

export function googleFontsHref(family: string): string {
	return `https://fonts.googleapis.com/css2?family=${encodeURIComponent(family).replace(/%20/g, '+')}:wght@300;400;500;600;700&display=swap`;
}

export function withScheme(url: string): string {
	const u = url.trim();
	return u && !/^https?:\/\//i.test(u) ? `https://${u}` : u;
}
