// Draws the application icons as plain PNG files (run once; the results are committed): a rounded
// square in the brand blue with a white "T". The store badges are make-store-badges.mjs's.
import { writeFileSync, mkdirSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function png(w, h, pixel) {
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0;
    for (let x = 0; x < w; x++) raw.set(pixel(x, y), y * (w * 4 + 1) + 1 + x * 4);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 6;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
function inRounded(x, y, w, h, r) {
  const cx = Math.min(Math.max(x, r), w - r), cy = Math.min(Math.max(y, r), h - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}
function icon(size) {
  const s = size / 32;
  return png(size, size, (x, y) => {
    const px = (x + 0.5) / s, py = (y + 0.5) / s;
    if (!inRounded(px, py, 32, 32, 8)) return [0, 0, 0, 0];
    const bar = py >= 10 && py <= 13.2 && px >= 9 && px <= 23;
    const stem = px >= 14.4 && px <= 17.6 && py >= 10 && py <= 23;
    return bar || stem ? [255, 255, 255, 255] : [0, 103, 221, 255];
  });
}
const out = (p, data) => { mkdirSync(dirname(join(top, p)), { recursive: true }); writeFileSync(join(top, p), data); };
out('icons/32x32.png', icon(32));
out('icons/128x128.png', icon(128));
out('icons/128x128@2x.png', icon(256));
