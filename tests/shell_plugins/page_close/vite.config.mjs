// Bundles the page script of the close page test with the interface's own command-set wrappers.
import { fileURLToPath } from 'node:url';

export default {
	logLevel: 'error',
	build: {
		lib: { entry: fileURLToPath(new URL('./entry.ts', import.meta.url)), formats: ['es'], fileName: () => 'page.js' },
		outDir: process.env.TAVLO_PAGE_OUT,
		emptyOutDir: true,
		minify: false,
		rollupOptions: { output: { inlineDynamicImports: true } },
	},
};
