// Bundles a test or benchmark page (the entry.ts named by TAVLO_PAGE_ENTRY) with the interface's own
// modules and Svelte components into TAVLO_PAGE_OUT/page.js.
import { fileURLToPath, pathToFileURL } from 'node:url';

// The plugin is one of the interface's own packages.
const ui = fileURLToPath(new URL('../../ui', import.meta.url));
const { svelte } = await import(pathToFileURL(`${ui}/node_modules/@sveltejs/vite-plugin-svelte/src/index.js`).href);
const lib = `${ui}/src/lib`;

export default {
	logLevel: 'error',
	define: { 'process.env.NODE_ENV': JSON.stringify('production') },
	plugins: [svelte({ configFile: false })],
	resolve: { alias: { $lib: lib }, dedupe: ['svelte'], conditions: ['browser'] },
	build: {
		lib: { entry: process.env.TAVLO_PAGE_ENTRY, formats: ['es'], fileName: () => 'page.js' },
		outDir: process.env.TAVLO_PAGE_OUT,
		emptyOutDir: true,
		minify: false,
		rollupOptions: { output: { inlineDynamicImports: true } },
	},
};
