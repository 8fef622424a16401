// Puts the whole Geist variable font into the built interface as "/fonts/Geist-Variable.woff2".
// The stylesheet's five subsets come from @fontsource-variable/geist through the bundler.
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = process.env.TAVLO_UI_OUT || 'build';
const target = join(resolve(ui, out), 'fonts', 'Geist-Variable.woff2');
mkdirSync(dirname(target), { recursive: true });
copyFileSync(join(ui, 'node_modules', 'geist', 'dist', 'fonts', 'geist-sans', 'Geist-Variable.woff2'), target);
