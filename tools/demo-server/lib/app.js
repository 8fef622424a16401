// A tiny router over node:http (node:https when given a key and certificate): routes are
// "METHOD /path/:param" patterns, registered by the modules of routes/. Every request is logged with its
// headers (credentials masked) and, when it is JSON of at most LOGGED_BODY bytes, its body, so that a test
// can tell what exactly was sent; faults can be set per route for tests.
import { createServer } from 'node:http';
import { createServer as createTlsServer } from 'node:https';

// Larger JSON bodies (documents, recordings' metadata) are logged by their size alone.
const LOGGED_BODY = 16 * 1024;

export function createApp({ log = true, tls = null } = {}) {
  const routes = [];
  const requests = [];
  const faults = [];
  const state = {};

  function route(method, pattern, handler) {
    const names = [];
    const re = new RegExp(
      '^' +
        pattern.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/\/:([A-Za-z_]+)/g, (_, n) => {
          names.push(n);
          return '/([^/]+)';
        }) +
        '/?$',
    );
    routes.push({ method, re, names, handler, pattern });
  }

  function send(res, status, body, headers = {}) {
    if (res.headersSent) return;
    let data = body;
    const h = { ...headers };
    if (body === undefined || body === null) data = '';
    else if (typeof body === 'object' && !(body instanceof Buffer)) {
      data = JSON.stringify(body);
      h['content-type'] ??= 'application/json';
    }
    res.writeHead(status, h);
    res.end(data);
  }

  function matchFault(method, path) {
    for (const f of faults) {
      if (f.times === 0) continue;
      if (f.method && f.method !== method) continue;
      const hit = f.prefix ? path.startsWith(f.path) : path === f.path;
      if (!hit) continue;
      if (f.times > 0) f.times--;
      return f;
    }
    return null;
  }

  async function readBody(req) {
    const chunks = [];
    for await (const c of req) chunks.push(c);
    return Buffer.concat(chunks);
  }

  const handle = async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const origin = req.headers.origin;
    const cors = {
      'access-control-allow-origin': origin || '*',
      'access-control-allow-headers': req.headers['access-control-request-headers'] || '*',
      'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
      'access-control-max-age': '600',
      'access-control-allow-private-network': 'true',
      vary: 'origin',
    };
    for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
    if (req.method === 'OPTIONS') return send(res, 204);
    const raw = await readBody(req);
    const entry = { at: Date.now(), method: req.method, path: url.pathname, query: url.search, headers: req.headers, ...loggedBody(req, raw) };
    if (!url.pathname.startsWith('/__demo/')) {
      requests.push(entry);
      if (log) console.log(`${req.method} ${url.pathname} ${JSON.stringify(redactHeaders(req.headers))}`);
    }
    const fault = url.pathname.startsWith('/__demo/') ? null : matchFault(req.method, url.pathname);
    if (fault?.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault?.drop) return req.socket.destroy();
    if (fault?.status) {
      return send(res, fault.status, fault.body ?? { error: { message: `demo fault ${fault.status}` } }, fault.headers);
    }
    const type = req.headers['content-type'] || '';
    let body = raw;
    if (type.includes('application/json')) {
      try {
        body = raw.length ? JSON.parse(raw.toString('utf8')) : null;
      } catch {
        return send(res, 400, { error: { message: 'body is not JSON' } });
      }
    } else if (type.includes('application/x-www-form-urlencoded')) {
      body = Object.fromEntries(new URLSearchParams(raw.toString('utf8')));
    }
    for (const r of routes) {
      if (r.method !== req.method) continue;
      const m = r.re.exec(url.pathname);
      if (!m) continue;
      const params = {};
      r.names.forEach((n, i) => {
        params[n] = decodeURIComponent(m[i + 1]);
      });
      const ctx = {
        req,
        res,
        url,
        params,
        query: url.searchParams,
        body,
        raw,
        state,
        send: (status, b, h) => send(res, status, b, h),
        json: (b, status = 200) => send(res, status, b),
        html: (text, status = 200) => send(res, status, text, { 'content-type': 'text/html; charset=utf-8' }),
        redirect: (location) => send(res, 302, '', { location }),
      };
      try {
        await r.handler(ctx);
        if (!res.headersSent) send(res, 204);
      } catch (e) {
        console.error(e);
        send(res, 500, { error: { message: String(e?.message ?? e) } });
      }
      return;
    }
    send(res, 404, { error: { message: `no route for ${req.method} ${url.pathname}` } });
  };
  const server = tls ? createTlsServer({ key: tls.key, cert: tls.cert }, handle) : createServer(handle);

  return { server, route, state, requests, faults, send };
}

// What the log keeps of a body: a JSON body of at most LOGGED_BODY bytes as its value, any other by its size.
function loggedBody(req, raw) {
  if (raw.length === 0) return {};
  if (raw.length <= LOGGED_BODY && (req.headers['content-type'] || '').includes('application/json')) {
    try {
      return { body: JSON.parse(raw.toString('utf8')) };
    } catch {
      /* not JSON after all: its size below */
    }
  }
  return { bodyBytes: raw.length };
}

// Bearer tokens, cookies and tickets never reach the log in the clear.
function redactHeaders(headers) {
  const out = { ...headers };
  for (const name of ['authorization', 'cookie', 'x-tavlo-token', 'x-tavlo-secret']) {
    if (out[name]) out[name] = '[redacted]';
  }
  return out;
}
