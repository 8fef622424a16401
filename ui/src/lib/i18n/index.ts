export { localeStore, pickLocalized, relativeTime, formatDate } from './store.svelte';
export { LOCALES, type Locale, type Catalogue } from './locales';
export { default as LanguageSwitcher } from './LanguageSwitcher.svelte';
export { default as LocaleFlag } from './LocaleFlag.svelte';
