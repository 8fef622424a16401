import { localeStore } from '$lib/i18n/store.svelte';

// The start screen's frame is rendered at build time, so the window paints it before the code has run;
// its texts follow once the page knows the interface's language.
export const ssr = true;

// The build renders this page without the root layout's code (the layout does not render on a server),
// so its wait for the catalogue is repeated here: without it the frame's language switcher read a
// catalogue that had not arrived yet whenever the build was quicker than the catalogue's import.
export const load = () => localeStore.ready;
