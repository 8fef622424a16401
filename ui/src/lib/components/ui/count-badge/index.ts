export { default as CountBadge } from './count-badge.svelte';
