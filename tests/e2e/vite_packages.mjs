// A Vite project that installs without the registry: the interface's own installed copy of Vite and
// of everything it needs is packed into tarballs, and the project's package-lock.json names them by
// file address and integrity, so that `npm install` in the project reads only those files.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const uiModules = path.resolve(import.meta.dirname, '../../ui/node_modules');

// Where Node would find `name` for a package installed at `from` (a path under node_modules).
function locate(from, name) {
  let dir = from;
  for (;;) {
    const candidate = path.join(dir, 'node_modules', name);
    if (fs.existsSync(path.join(candidate, 'package.json'))) return candidate;
    if (dir === path.dirname(uiModules)) return null;
    dir = path.dirname(dir);
    while (!fs.existsSync(path.join(dir, 'package.json')) && dir !== path.dirname(uiModules)) dir = path.dirname(dir);
  }
}

/** Packs Vite's installed tree into `cacheDir`; gives {dependencies, lock} for a project's files. */
export function viteProject(cacheDir, name = 'sito') {
  fs.mkdirSync(cacheDir, { recursive: true });
  const root = path.join(uiModules, 'vite');
  const seen = new Map();
  const queue = [root];
  while (queue.length) {
    const dir = queue.shift();
    const key = path.relative(path.dirname(uiModules), dir);
    if (seen.has(key)) continue;
    const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
    seen.set(key, { dir, pkg });
    const deps = { ...(pkg.dependencies ?? {}), ...(pkg.optionalDependencies ?? {}) };
    for (const dep of Object.keys(deps)) {
      const found = locate(dir, dep);
      if (found) queue.push(found);
    }
  }
  // One npm for the whole tree: each start of npm costs about a second of a core.
  const dirs = [...seen.values()].map(({ dir }) => dir);
  const packed = JSON.parse(execFileSync('npm', ['pack', ...dirs, '--pack-destination', cacheDir, '--ignore-scripts', '--json', '--silent'], { encoding: 'utf8' }));
  const tarball = new Map(packed.map((p) => [`${p.name}@${p.version}`, p.filename]));
  const packages = {};
  for (const [key, { pkg }] of seen) {
    const file = path.join(cacheDir, tarball.get(`${pkg.name}@${pkg.version}`));
    const integrity = 'sha512-' + crypto.createHash('sha512').update(fs.readFileSync(file)).digest('base64');
    const entry = { version: pkg.version, resolved: `file:${file}`, integrity };
    if (pkg.dependencies) entry.dependencies = pkg.dependencies;
    if (pkg.optionalDependencies) entry.optionalDependencies = pkg.optionalDependencies;
    if (pkg.bin) entry.bin = pkg.bin;
    if (pkg.engines) entry.engines = pkg.engines;
    if (pkg.os) entry.os = pkg.os;
    if (pkg.cpu) entry.cpu = pkg.cpu;
    if (pkg.peerDependencies) entry.peerDependencies = pkg.peerDependencies;
    if (pkg.peerDependenciesMeta) entry.peerDependenciesMeta = pkg.peerDependenciesMeta;
    if (key !== 'node_modules/vite') entry.dev = false;
    packages[key] = entry;
  }
  const version = seen.get('node_modules/vite').pkg.version;
  const manifest = { name, private: true, type: 'module', scripts: { dev: 'vite --host 127.0.0.1 --clearScreen false' }, dependencies: { vite: version } };
  const lock = { name, lockfileVersion: 3, requires: true, packages: { '': { name, dependencies: { vite: version } }, ...packages } };
  return { manifest, lock };
}
