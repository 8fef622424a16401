export { default as DateField } from './date-field.svelte';
