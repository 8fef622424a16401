export { default as StatusDot } from './status-dot.svelte';
