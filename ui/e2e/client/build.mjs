// Builds the interface for the end-to-end run in a private copy of ui/, so that another build or a
// unit-test run rewriting ui/.svelte-kit meanwhile cannot mix into it. Prints the output folder.
//
//   node e2e/client/build.mjs [out]   (default: $TMPDIR/tavlo-ui-e2e)
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { uiDir } from './harness.mjs';

const out = process.argv[2] || join(tmpdir(), 'tavlo-ui-e2e');
const root = mkdtempSync(join(tmpdir(), 'tavlo-ui-src-'));
const copy = join(root, 'ui');
try {
	cpSync(uiDir, copy, {
		recursive: true,
		filter: (src) => !/\/(node_modules|build|\.svelte-kit|e2e)(\/|$)/.test(src.slice(uiDir.length))
	});
	symlinkSync(join(uiDir, 'node_modules'), join(copy, 'node_modules'));
	symlinkSync(join(uiDir, '..', 'static'), join(root, 'static'));
	symlinkSync(join(uiDir, '..', 'cmake'), join(root, 'cmake'));
	const r = spawnSync(process.execPath, [join(copy, 'node_modules', 'vite', 'bin', 'vite.js'), 'build', '--logLevel', 'error'], {
		cwd: copy,
		env: { ...process.env, TAVLO_UI_OUT: out },
		stdio: ['ignore', 'inherit', 'inherit']
	});
	if (r.status !== 0) process.exit(r.status ?? 1);
	for (const script of ['preload-catalogue.mjs', 'make-qr.mjs']) {
		const s = spawnSync(process.execPath, [join(copy, 'scripts', script)], { cwd: copy, env: { ...process.env, TAVLO_UI_OUT: out }, stdio: 'inherit' });
		if (s.status !== 0) process.exit(s.status ?? 1);
	}
	console.log(out);
} finally {
	rmSync(root, { recursive: true, force: true });
}
