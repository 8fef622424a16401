import { localeStore } from '$lib/i18n/store.svelte';

export const prerender = true;
export const ssr = false;
export const trailingSlash = 'never';

// Every page renders with the catalogue of its language, which loads on its own.
export const load = () => localeStore.ready;
