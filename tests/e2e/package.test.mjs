// The Debian package as a desktop installs it: the package that `cpack -G DEB` made (the ctest fixture
// package_deb) unpacked into a scratch root with `dpkg -x`; its desktop entry checked with
// desktop-file-validate and read field by field, its icons by their pixels, then the installed program
// started under Xvfb with openbox: its windows carry the application's class hint, and it reports that
// it runs from the package.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, artifactsDir, invoke, saveScreen, startApp } from './harness.mjs';

const packageDir = process.env.TAVLO_PACKAGE_DIR;
const debs = packageDir && fs.existsSync(packageDir) ? fs.readdirSync(packageDir).filter((f) => f.endsWith('.deb')) : [];

// The fields of a desktop entry's main group, as `key=value` lines.
function entryFields(text) {
  const fields = {};
  let group = '';
  for (const line of text.split('\n')) {
    if (line.startsWith('[')) group = line;
    else if (group === '[Desktop Entry]' && line.includes('=')) fields[line.slice(0, line.indexOf('='))] = line.slice(line.indexOf('=') + 1);
  }
  return fields;
}

// A PNG's width and height from its IHDR chunk.
function pngSize(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.subarray(1, 4).toString(), 'PNG', `${file} is not a PNG`);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

// The class hint of an X window: [instance, class].
function classHint(display, id) {
  const out = execFileSync('xprop', ['-display', display, '-id', String(id), 'WM_CLASS']).toString();
  const m = /WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/.exec(out);
  return m ? [m[1], m[2]] : null;
}

function windowIds(display, property, window = ['-root']) {
  const out = execFileSync('xprop', ['-display', display, ...window, property]).toString();
  return [...out.matchAll(/0x[0-9a-f]+/g)].map((m) => Number.parseInt(m[0], 16));
}

describe('the Debian package', () => {
  let root, deb;
  before(() => {
    assert.equal(debs.length, 1, `one package in ${packageDir}: ${debs.join(', ')}`);
    deb = path.join(packageDir, debs[0]);
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-deb-root-'));
    execFileSync('dpkg', ['-x', deb, root]);
  });
  after(() => {
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('names the application and the browser it needs', () => {
    const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name]).toString().trim();
    assert.equal(field('Package'), 'tavlo-app');
    assert.match(field('Version'), /^\d+\.\d+\.\d+$/);
    assert.match(field('Depends'), /chromium/);
    // The libraries the program links, found by dpkg-shlibdeps.
    assert.match(field('Depends'), /libcurl/);
  });

  test('installs the program, and nothing of the test build', () => {
    const program = path.join(root, 'usr/bin/tavlo');
    assert.ok(fs.statSync(program).mode & 0o111, 'usr/bin/tavlo is not executable');
    const files = execFileSync('dpkg-deb', ['-c', deb]).toString();
    assert.doesNotMatch(files, /tavlo-test/);
    assert.equal(fs.readFileSync(path.join(root, 'usr/share/tavlo-app/bundle-type'), 'utf8'), 'deb\n');
  });

  test('its desktop entry is valid, matches the windows by their class and takes the deep links', () => {
    const entry = path.join(root, 'usr/share/applications/studio.tavlo.desktop');
    const check = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.equal(check.status, 0, check.stdout + check.stderr);
    assert.equal(check.stdout + check.stderr, '', 'desktop-file-validate has remarks');
    const fields = entryFields(fs.readFileSync(entry, 'utf8'));
    assert.equal(fields.Type, 'Application');
    assert.equal(fields.Name, 'Tavlo');
    assert.equal(fields.Exec, 'tavlo %u');
    assert.equal(fields.StartupWMClass, 'Tavlo');
    assert.equal(fields.MimeType, 'x-scheme-handler/shop.484202766105.app;');
    assert.equal(fields.Icon, 'studio.tavlo');
  });

  test('its icons stand in the hicolor theme at the sizes of the icon set', () => {
    const icons = path.join(root, 'usr/share/icons/hicolor');
    // The folder names the size the desktop asks for; @2 is the same size at twice the pixels.
    const sizes = { '32x32': [32, 32], '128x128': [128, 128], '128x128@2': [256, 256] };
    for (const [folder, size] of Object.entries(sizes))
      assert.deepEqual(pngSize(path.join(icons, folder, 'apps', 'studio.tavlo.png')), size, folder);
    assert.deepEqual(fs.readdirSync(icons).sort(), Object.keys(sizes).sort());
  });

  test('the installed program starts: its windows carry the class "tavlo", "Tavlo" and it knows it came from the package', async () => {
    const program = path.join(root, 'usr/bin/tavlo');
    const app = await startApp({ command: [program], browserDevtools: true, windowManager: true });
    try {
      const { page, env } = app;
      assert.equal(new URL(page.url()).origin, APP_ORIGIN);
      await page.waitForFunction(() => document.title === 'Tavlo');
      const reply = await invoke(page, 'plugin:app|bundle_type', {});
      assert.equal(reply.status, 200, reply.value);
      assert.equal(JSON.parse(reply.value), 'deb');
      // Every window the window manager holds, and the group leader each names, is the application's.
      const clients = windowIds(env.DISPLAY, '_NET_CLIENT_LIST');
      assert.ok(clients.length >= 1, 'no window on the screen');
      for (const id of clients) {
        assert.deepEqual(classHint(env.DISPLAY, id), ['tavlo', 'Tavlo'], `window 0x${id.toString(16)}`);
        for (const leader of windowIds(env.DISPLAY, 'WM_CLIENT_LEADER', ['-id', String(id)]))
          assert.deepEqual(classHint(env.DISPLAY, leader), ['tavlo', 'Tavlo'], `the group leader 0x${leader.toString(16)}`);
      }
      saveScreen(env.DISPLAY, path.join(artifactsDir(), 'package-screen.png'));
    } finally {
      const home = app.home;
      await app.stop({ keepHome: true });
      // The package's own entry takes the deep links: the program wrote no entry of the user's that
      // would hide it.
      assert.equal(fs.existsSync(path.join(home, '.local/share/applications/studio.tavlo.desktop')), false);
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});
