export { localeStore, pickLocalized, relativeTime, formatDate } from './store.svelte';
export { LOCALES, catalogues, type Locale, type Catalogue } from './catalogues';
export { default as LanguageSwitcher } from './LanguageSwitcher.svelte';
export { default as LocaleFlag } from './LocaleFlag.svelte';
