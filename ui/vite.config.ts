import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  server: { port: 9393, strictPort: true },
  test: {
    include: ['src/**/*.test.ts'],
    setupFiles: ['src/lib/i18n/vitest-setup.ts'],
    environment: 'node',
    testTimeout: 20000,
  },
});
