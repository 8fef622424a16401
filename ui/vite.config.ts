import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { bootChunk } from './scripts/boot-chunk.mjs';

const zoneTests = ['src/lib/tools/schema.test.ts', 'src/lib/i18n/i18n.test.ts'];

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  server: { port: 9393, strictPort: true },
  // the browser's code only: the build's server side renders the pages and is never loaded by a window
  environments: { client: { build: { rollupOptions: { output: { manualChunks: bootChunk() } } } } },
  test: {
    setupFiles: ['src/lib/i18n/vitest-setup.ts'],
    environment: 'node',
    testTimeout: 20000,
    // Each file in a fresh worker thread: a child process per file cost a fifth more of the run on two
    // cores. The files that change the process's time zone need a process of their own (a thread's
    // process.env.TZ does not reach its clock).
    projects: [
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.ts'], exclude: zoneTests, pool: 'threads' } },
      { extends: true, test: { name: 'zones', include: zoneTests, pool: 'forks' } },
    ],
  },
});
