import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { bootChunk } from './scripts/boot-chunk.mjs';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  server: { port: 9393, strictPort: true },
  // the browser's code only: the build's server side renders the pages and is never loaded by a window
  environments: { client: { build: { rollupOptions: { output: { manualChunks: bootChunk() } } } } },
  test: {
    include: ['src/**/*.test.ts'],
    setupFiles: ['src/lib/i18n/vitest-setup.ts'],
    environment: 'node',
    testTimeout: 20000,
  },
});
