import { catalogues, type Catalogue, type Locale } from './catalogues';
import { formatDateIn, initialLocale, LOCALE_KEY, pickLocalizedIn, relativeTimeIn } from './locale';

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

class LocaleStore {
	locale = $state<Locale>(
		initialLocale(storage(), typeof navigator === 'undefined' ? [] : navigator.languages ?? [navigator.language]),
	);

	/** The catalogue of the current locale; reading it inside a view follows a change at once. */
	get t(): Catalogue {
		return catalogues[this.locale];
	}

	set(locale: Locale) {
		this.locale = locale;
		if (typeof document !== 'undefined') document.documentElement.lang = locale;
		try {
			storage()?.setItem(LOCALE_KEY, locale);
		} catch {
			// a full or blocked storage only loses the remembered choice
		}
	}
}

export const localeStore = new LocaleStore();

export function pickLocalized(pair: unknown): string | undefined {
	return pickLocalizedIn(localeStore.locale, pair);
}

export function relativeTime(date: Date | number | string, now?: Date | number): string {
	return relativeTimeIn(localeStore.locale, date, now ?? Date.now());
}

export function formatDate(value: number | string | Date, withTime = false): string {
	return formatDateIn(localeStore.locale, value, withTime);
}
