import type { Locale } from './locales';

export const LOCALE_KEY = 'tavlo.locale';

interface StorageLike {
	getItem(key: string): string | null;
}

/** The stored choice, else the first preferred language that is Italian or English, else English. */
export function initialLocale(storage: StorageLike | null | undefined, languages: readonly string[] | undefined): Locale {
	let stored: string | null = null;
	try {
		stored = storage ? storage.getItem(LOCALE_KEY) : null;
	} catch {
		stored = null;
	}
	if (stored === 'it' || stored === 'en') return stored;
	for (const lang of languages ?? []) {
		const primary = String(lang).toLowerCase().split('-')[0];
		if (primary === 'it' || primary === 'en') return primary;
	}
	return 'en';
}

/** The page's local storage, or nothing where there is none or it refuses access. */
export function pageStorage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

/**
 * The language this page starts in. The locale store takes it, and so does the script at the head of
 * every built page that starts loading that language's catalogue before the interface's code has run:
 * both must agree, so both ask here.
 */
export function pageLocale(): Locale {
	const languages = typeof navigator === 'undefined' ? [] : (navigator.languages ?? [navigator.language]);
	return initialLocale(pageStorage(), languages);
}

export function intlTag(locale: Locale): string {
	return locale === 'it' ? 'it-IT' : 'en-GB';
}

// Rounds half away from zero, so that 1.5 minutes ago reads as two minutes ago, not one.
function roundAway(x: number): number {
	return Math.sign(x) * Math.round(Math.abs(x));
}

const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
	['week', 604800],
	['day', 86400],
	['hour', 3600],
	['minute', 60],
];

export function relativeTimeIn(locale: Locale, date: Date | number | string, now: Date | number = Date.now()): string {
	const seconds = (new Date(date).getTime() - new Date(now).getTime()) / 1000;
	const fmt = new Intl.RelativeTimeFormat(intlTag(locale), { numeric: 'auto' });
	const abs = Math.abs(seconds);
	if (!(abs >= 60)) return fmt.format(0, 'minute');
	for (const [unit, length] of UNITS) {
		if (length <= abs) return fmt.format(roundAway(seconds / length) + 0, unit);
	}
	return fmt.format(0, 'minute');
}

/** A calendar date "YYYY-MM-DD" is taken at noon local time, so that no time zone moves its day. */
export function formatDateIn(locale: Locale, value: number | string | Date, withTime = false): string {
	let date: Date;
	if (typeof value === 'number') date = new Date(value * 1000);
	else if (typeof value === 'string') {
		const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
		date = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0) : new Date(value);
	} else date = value;
	const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short', year: 'numeric' };
	if (withTime) {
		options.hour = '2-digit';
		options.minute = '2-digit';
	}
	return new Intl.DateTimeFormat(intlTag(locale), options).format(date);
}

export function pickLocalizedIn(locale: Locale, pair: unknown): string | undefined {
	if (!pair || typeof pair !== 'object') return undefined;
	const p = pair as { it?: unknown; en?: unknown };
	if (locale === 'en' && typeof p.en === 'string') return p.en;
	return typeof p.it === 'string' ? p.it : undefined;
}
