// The demo server as a child process on a free port of 127.0.0.1, and an access token through the shop's
// sign-in form and token endpoint: what every test of the demo server's endpoints starts from.
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const demoDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'demo-server');

export async function startDemoServer() {
  const child = spawn(process.execPath, [path.join(demoDir, 'server.js'), '--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.on('exit', (code) => reject(new Error(`demo server exited with ${code}`)));
  });
  return { child, base };
}

export async function demoToken(base, email) {
  const clientId = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  const redirect = 'shop.e2e.app://callback';
  const form = { 'content-type': 'application/x-www-form-urlencoded' };
  const r = await fetch(`${base}/authentication/oauth/authorize`, {
    method: 'POST', headers: form, redirect: 'manual',
    body: new URLSearchParams({ client_id: clientId, response_type: 'code', code_challenge: challenge, code_challenge_method: 'S256', redirect_uri: redirect, state: 's', email, decision: 'allow' }),
  });
  const code = new URL(r.headers.get('location')).searchParams.get('code');
  const t = await fetch(`${base}/authentication/oauth/token`, {
    method: 'POST', headers: form,
    body: new URLSearchParams({ grant_type: 'authorization_code', client_id: clientId, code, redirect_uri: redirect, code_verifier: verifier }),
  });
  return (await t.json()).access_token;
}
