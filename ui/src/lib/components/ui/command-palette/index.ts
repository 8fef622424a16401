export { default as CommandPalette } from './command-palette.svelte';
export { listed, searchValue, isPaletteKey, type PaletteItem } from './items';
