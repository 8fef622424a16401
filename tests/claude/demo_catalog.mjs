// The demo server's catalogue for the real CLI's quote draft: starts tools/demo-server on 127.0.0.1,
// signs the demo client in, asks for a catalogue-only token and prints "READY <origin> <token>". On a
// line "LOG" on standard input it prints the server's request log of the catalogue's MCP address as one
// JSON line; it ends with its standard input.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const child = spawn(process.execPath, [path.join(here, '..', '..', 'tools', 'demo-server', 'server.js'), '--port', '0', '--quiet'], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const base = await new Promise((resolve, reject) => {
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
    const m = /listening on (http:\/\/\S+)/.exec(out);
    if (m) resolve(m[1]);
  });
  child.on('exit', (code) => reject(new Error(`demo server exited with ${code}`)));
});

const clientId = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
const verifier = randomBytes(32).toString('base64url');
const redirect = 'shop.e2e.app://callback';
const form = { 'content-type': 'application/x-www-form-urlencoded' };
const authorize = await fetch(`${base}/authentication/oauth/authorize`, {
  method: 'POST', headers: form, redirect: 'manual',
  body: new URLSearchParams({
    client_id: clientId, response_type: 'code', code_challenge: createHash('sha256').update(verifier).digest('base64url'),
    code_challenge_method: 'S256', redirect_uri: redirect, state: 's', email: 'demo@tavlo.studio', decision: 'allow',
  }),
});
const code = new URL(authorize.headers.get('location')).searchParams.get('code');
const access = (await (await fetch(`${base}/authentication/oauth/token`, {
  method: 'POST', headers: form,
  body: new URLSearchParams({ grant_type: 'authorization_code', client_id: clientId, code, redirect_uri: redirect, code_verifier: verifier }),
})).json()).access_token;
const { token } = await (await fetch(`${base}/app/catalog/101/mcp-token`, { method: 'POST', headers: { authorization: `Bearer ${access}` } })).json();
process.stdout.write(`READY ${base} ${token}\n`);

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', async (line) => {
  if (line.trim() !== 'LOG') return;
  const log = await (await fetch(`${base}/__demo/requests?path=${encodeURIComponent('/app/catalog/101/mcp')}`)).json();
  process.stdout.write(JSON.stringify(log.map((r) => ({ method: r.method, authorization: r.headers.authorization ?? '' }))) + '\n');
});
lines.on('close', () => child.kill('SIGTERM'));
child.on('exit', () => process.exit(0));
