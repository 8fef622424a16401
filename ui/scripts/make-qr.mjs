// Draws the phone apps' QR code into the built interface as "/stores/tavlo-app-qr.svg". The code holds
// the phone-app address of the build settings (cmake/settings.cmake, or TAVLO_PHONE_APP_URL when the
// native build hands its own value down), an address that sends each phone to its own store.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import qrcode from 'qrcode-generator';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');

export function phoneAppUrl(settingsText, env = process.env) {
  if (env.TAVLO_PHONE_APP_URL) return env.TAVLO_PHONE_APP_URL;
  const m = /set\(\s*TAVLO_PHONE_APP_URL\s+"([^"]+)"/.exec(settingsText);
  if (!m) throw new Error('the build settings name no TAVLO_PHONE_APP_URL');
  return m[1];
}

/** An SVG of the code: one path of dark squares on a white ground, four modules of quiet zone. */
export function qrSvg(text) {
  const qr = qrcode(0, 'M');
  qr.addData(text, 'Byte');
  qr.make();
  const n = qr.getModuleCount();
  const q = 4;
  let d = '';
  for (let r = 0; r < n; r++) for (let c = 0; c < n; c++) if (qr.isDark(r, c)) d += `M${c + q} ${r + q}h1v1h-1z`;
  const size = n + 2 * q;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" shape-rendering="crispEdges">` +
    `<rect width="${size}" height="${size}" fill="#fff"/><path fill="#000" d="${d}"/></svg>\n`;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const url = phoneAppUrl(readFileSync(join(ui, '..', 'cmake', 'settings.cmake'), 'utf8'));
  const target = join(resolve(ui, process.env.TAVLO_UI_OUT || 'build'), 'stores', 'tavlo-app-qr.svg');
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, qrSvg(url));
}
