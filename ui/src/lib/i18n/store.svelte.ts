import type { Catalogue, Locale } from './locales';
import { formatDateIn, LOCALE_KEY, pageLocale, pageStorage as storage, pickLocalizedIn, relativeTimeIn } from './locale';

// One chunk per language: a page loads the catalogue of its language only, the other one when the
// user switches to it.
const loaders: Record<Locale, () => Promise<{ default: Catalogue }>> = {
	it: () => import('./catalogue-it'),
	en: () => import('./catalogue-en'),
};

class LocaleStore {
	locale = $state<Locale>(pageLocale());
	// Catalogues are plain data and functions: kept raw, never wrapped in state proxies.
	#loaded = $state.raw<Partial<Record<Locale, Catalogue>>>({});
	#loading: Partial<Record<Locale, Promise<Catalogue>>> = {};
	#wanted: Locale = this.locale;

	constructor() {
		// The page shows this language: it is tagged with it too (a built page already is, by its head script).
		if (typeof document !== 'undefined') document.documentElement.lang = this.locale;
	}

	/** Settles once the catalogue of the initial language is there; the pages wait for it before they render. */
	readonly ready: Promise<void> = this.load(this.locale).then(() => {});

	/** The catalogue of the current locale; reading it inside a view follows a change at once. */
	get t(): Catalogue {
		return this.#loaded[this.locale];
	}

	/** The catalogue of `locale`, loaded once. */
	load(locale: Locale): Promise<Catalogue> {
		const have = this.#loaded[locale];
		if (have) return Promise.resolve(have);
		this.#loading[locale] ??= loaders[locale]().then(
			(m) => {
				this.#loaded = { ...this.#loaded, [locale]: m.default };
				return m.default;
			},
			(e) => {
				delete this.#loading[locale];
				throw e;
			},
		);
		return this.#loading[locale];
	}

	/**
	 * Makes the locale current once its catalogue is there (at once when it already is), so that `locale`
	 * and `t` always agree: sets the document's language attribute and remembers the choice. Of several
	 * calls in a row, the last one wins.
	 */
	set(locale: Locale): Promise<void> {
		this.#wanted = locale;
		const apply = () => {
			if (this.#wanted !== locale) return;
			this.locale = locale;
			if (typeof document !== 'undefined') document.documentElement.lang = locale;
			try {
				storage()?.setItem(LOCALE_KEY, locale);
			} catch {
				// a full or blocked storage only loses the remembered choice
			}
		};
		if (this.#loaded[locale]) {
			apply();
			return Promise.resolve();
		}
		return this.load(locale).then(apply, (e) => {
			console.error(`The ${locale} catalogue could not be loaded`, e);
		});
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
