// The release server's application updates: the updater's manifest and its packages.
//
// Nothing is published at start: the manifest names version 0.0.0, which no build is older than, so an
// update check at start-up finds nothing. A test publishes a release it built and signed itself with
// POST /__demo/release {dir, bytesPerSecond}: `dir` holds `updater.json` (its package addresses
// relative, "files/<name>") and the files it names; `bytesPerSecond` paces the package downloads, so
// that a download's progress can be watched. DELETE /__demo/release withdraws it.
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import { basename, isAbsolute, join } from 'node:path';
import { absoluteUrls } from '../lib/urls.js';


// Sends a file in slices of `rate / 20` bytes, twenty slices a second.
function paced(ctx, file, rate) {
  const size = statSync(file).size;
  ctx.res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': String(size) });
  const slice = Math.max(1024, Math.floor(rate / 20));
  const stream = createReadStream(file, { highWaterMark: slice });
  stream.on('data', (chunk) => {
    stream.pause();
    ctx.res.write(chunk);
    setTimeout(() => stream.resume(), 50);
  });
  stream.on('end', () => ctx.res.end());
  stream.on('error', () => ctx.res.destroy());
  ctx.res.on('close', () => stream.destroy());
}

export default function register(app) {
  const published = () => app.state.release ?? null;

  app.route('POST', '/__demo/release', (ctx) => {
    const dir = String(ctx.body?.dir ?? '');
    if (!isAbsolute(dir) || !existsSync(join(dir, 'updater.json'))) {
      return ctx.json({ error: { message: 'dir must be an absolute folder holding updater.json' } }, 400);
    }
    const rate = Number(ctx.body?.bytesPerSecond ?? 0);
    app.state.release = { dir, rate: Number.isFinite(rate) && rate > 0 ? rate : 0, downloads: 0 };
    ctx.json({ ok: true });
  });
  app.route('DELETE', '/__demo/release', (ctx) => {
    app.state.release = null;
    ctx.send(204);
  });
  app.route('GET', '/__demo/release', (ctx) => ctx.json({ published: !!published(), downloads: published()?.downloads ?? 0 }));

  // `?delay=ms` (for tests): the answer waits that long first, and names what is published by then.
  app.route('GET', '/releases/updater.json', async (ctx) => {
    const delay = Math.min(Number(ctx.query.get('delay')) || 0, 60_000);
    if (delay > 0) await new Promise((r) => setTimeout(r, delay));
    const r = published();
    if (!r) return ctx.json({ version: '0.0.0', notes: 'no release is published', platforms: {} });
    const scheme = ctx.req.socket.encrypted ? 'https' : 'http';
    ctx.json(absoluteUrls(JSON.parse(readFileSync(join(r.dir, 'updater.json'), 'utf8')), `${scheme}://${ctx.req.headers.host}/releases`));
  });
  app.route('GET', '/releases/files/:name', (ctx) => {
    const r = published();
    const name = basename(ctx.params.name);
    const file = r ? join(r.dir, name) : '';
    // Only plain names of the published folder; never its key.
    if (!r || name !== ctx.params.name || name.startsWith('.') || name.endsWith('.key') || !existsSync(file)) {
      return ctx.send(404, 'not found', { 'content-type': 'text/plain' });
    }
    r.downloads++;
    if (r.rate) return paced(ctx, file, r.rate);
    ctx.send(200, readFileSync(file), { 'content-type': 'application/gzip' });
  });
}
