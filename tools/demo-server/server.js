#!/usr/bin/env node
// The local demo server: plays the product's API server (/app/...) and the shop's customer-account
// service (sign-in and the account query) with seed data kept in memory.
//
//   node tools/demo-server/server.js [--port 8787] [--host 127.0.0.1] [--quiet] [--tls [--tls-dir DIR]]
//
// --tls serves https with certificates made at start (lib/tls.js) in DIR (default: a new temporary
// folder); the second line on standard output then is "demo-server certificates DIR".
//
// Every module of routes/ is loaded at start and registers its routes; /__demo/ holds the test
// controls (faults, request log, token settings, reset). Port 0 picks a free port; the first line on
// standard output is "demo-server listening on http(s)://HOST:PORT".
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createApp } from './lib/app.js';
import { seed } from './lib/seed.js';
import { makeCertificates } from './lib/tls.js';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(`--${name}`);
  return i >= 0 ? args[i + 1] : fallback;
};
const port = Number(opt('port', process.env.TAVLO_DEMO_PORT ?? 8787));
const host = opt('host', '127.0.0.1');

const tls = args.includes('--tls') ? makeCertificates(opt('tls-dir', undefined)) : null;
const app = createApp({ log: !args.includes('--quiet'), tls });
app.state.world = seed();

const here = dirname(fileURLToPath(import.meta.url));
for (const file of readdirSync(join(here, 'routes')).filter((f) => f.endsWith('.js')).sort()) {
  const mod = await import(pathToFileURL(join(here, 'routes', file)).href);
  (mod.default ?? mod.register)(app);
}

app.server.listen(port, host, () => {
  const a = app.server.address();
  console.log(`demo-server listening on ${tls ? 'https' : 'http'}://${a.address}:${a.port}`);
  if (tls) console.log(`demo-server certificates ${tls.dir}`);
});
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => app.server.close(() => process.exit(0)));
