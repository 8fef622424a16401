// Tests render views and switch languages without waiting: both catalogues are there before any test.
import { localeStore } from './store.svelte';

await Promise.all([localeStore.load('it'), localeStore.load('en')]);
