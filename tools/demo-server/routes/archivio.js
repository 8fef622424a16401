// The release server's archive files: the manifest and the packages and models it names, taken from the
// release folder that the native build makes (TAVLO_ARCHIVIO_RELEASE_DIR, default build/archivio-release).
import { readFileSync, existsSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { absoluteUrls } from '../lib/urls.js';

const here = dirname(fileURLToPath(import.meta.url));
const releaseDir = () => resolve(process.env.TAVLO_ARCHIVIO_RELEASE_DIR || join(here, '../../../build/archivio-release'));


export default function register(app) {
  app.route('GET', '/archivio/manifest.json', (ctx) => {
    const file = join(releaseDir(), 'release.json');
    if (!existsSync(file)) return ctx.send(404, 'no archive release has been built', { 'content-type': 'text/plain' });
    const scheme = ctx.req.socket.encrypted ? 'https' : 'http';
    const origin = `${scheme}://${ctx.req.headers.host}`;
    ctx.json(absoluteUrls(JSON.parse(readFileSync(file, 'utf8')), `${origin}/archivio`));
  });
  app.route('GET', '/archivio/files/:name', (ctx) => {
    const name = basename(ctx.params.name);
    const file = join(releaseDir(), name);
    if (name !== ctx.params.name || name.startsWith('.') || name.endsWith('.key') || !existsSync(file)) {
      return ctx.send(404, 'not found', { 'content-type': 'text/plain' });
    }
    ctx.send(200, readFileSync(file), { 'content-type': 'application/octet-stream' });
  });
}
