export { default as StepsList } from './steps-list.svelte';
