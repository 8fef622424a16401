export const DEFAULT_BRAND = '#0067dd';
const PAGE = '#f0f0ee';

function channels(hex: string): [number, number, number] {
	return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

function luminance([r, g, b]: [number, number, number]): number {
	const lin = (c: number) => {
		const v = c / 255;
		return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
	};
	return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrastRatio(a: string, b: string): number {
	const la = luminance(channels(a));
	const lb = luminance(channels(b));
	return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function scaled(hex: string, factor: number): string {
	return '#' + channels(hex).map((c) => Math.round(c * factor).toString(16).padStart(2, '0')).join('');
}

/** The brand colour darkened until it reads against the page (contrast at least 4.5). */
export function readableBrandColor(color: unknown): string {
	if (typeof color !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(color)) return DEFAULT_BRAND;
	// integer steps keep the factors exact: 1.00, 0.98, ... 0.20
	for (let step = 100; step >= 20; step -= 2) {
		const candidate = scaled(color, step / 100);
		if (contrastRatio(candidate, PAGE) >= 4.5) return candidate;
	}
	return scaled(color, 0.2);
}

export function applyBrandTheme(company: { color?: string | null } | null | undefined, root?: HTMLElement) {
	const el = root ?? (typeof document === 'undefined' ? null : document.documentElement);
	if (!el) return;
	const c = readableBrandColor(company?.color);
	for (const v of ['--primary', '--ring', '--sidebar-primary', '--sidebar-ring', '--chart-1']) el.style.setProperty(v, c);
	el.style.setProperty('--primary-foreground', '#ffffff');
	el.style.setProperty('--sidebar-primary-foreground', '#ffffff');
	el.style.setProperty('--brand-soft', `color-mix(in oklab, ${c} 10%, var(--background))`);
	el.style.setProperty('--brand-soft-foreground', 'var(--foreground)');
}
