export { default as LoadingState } from './loading-state.svelte';
