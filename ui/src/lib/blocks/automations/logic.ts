// Figures of the automations block.
export interface Automation {
	name: string;
	status: string;
	runs30d: number;
	errors30d: number;
	hoursSavedMonth?: number;
}

export function figures(list: Automation[]) {
	const hours = list.reduce((s, a) => s + (Number(a.hoursSavedMonth) || 0), 0);
	const runs = list.reduce((s, a) => s + (Number(a.runs30d) || 0), 0);
	return { hours, runs, count: list.length };
}

/** At most one decimal in the interface language's number format; "—" for nothing. */
export function formatHours(h: number, locale: string): string {
	if (!h) return '—';
	return new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }).format(h);
}

export const STATUS_TONE: Record<string, 'ok' | 'warn' | 'bad'> = { attiva: 'ok', in_pausa: 'warn', errore: 'bad' };
