// Rules of the report block: kinds, order, counts and headings.
export const KINDS = ['security', 'update', 'fix', 'backup', 'check', 'other'] as const;
export type Kind = (typeof KINDS)[number];

export interface ReportEntry {
	id: string;
	date: string;
	kind: string;
	title: string;
	detail: string;
}

export const kindOf = (k: unknown): Kind => (KINDS.includes(k as Kind) ? (k as Kind) : 'other');

export function kindCounts(entries: ReportEntry[]): [Kind, number][] {
	const n = new Map<Kind, number>();
	for (const e of entries) n.set(kindOf(e.kind), (n.get(kindOf(e.kind)) ?? 0) + 1);
	return KINDS.filter((k) => n.has(k)).map((k) => [k, n.get(k)!]);
}

/** The month in words, first letter in capitals; the text itself when it is no month. */
export function monthTitle(period: string, locale: string): string {
	if (!/^\d{4}-(0[1-9]|1[0-2])$/.test(period)) return period;
	const s = new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' }).format(new Date(`${period}-01T12:00:00`));
	return s.charAt(0).toUpperCase() + s.slice(1);
}

export function currentMonth(d = new Date()): string {
	return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
}
