// The demo server's quotes and catalogue endpoints over loopback: totals in exact cents, paging and
// statistics, the staff-only link whose password is shown once, the PDF read back with pdftotext, and
// the catalogue's MCP tool through the official MCP client with a token that opens nothing else.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { demoToken, startDemoServer } from './demo_process.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const demoDir = path.join(here, '..', '..', 'tools', 'demo-server');
const { Client } = await import(path.join(demoDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js'));
const { StreamableHTTPClientTransport } = await import(path.join(demoDir, 'node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js'));

let child, base;
async function start() {
  ({ child, base } = await startDemoServer());
}
const tokenOf = (email) => demoToken(base, email);

describe('quotes and catalogue on the demo server', () => {
  let client, staff;
  const call = async (token, method, p, body) => {
    const r = await fetch(base + '/app' + p, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const type = r.headers.get('content-type') ?? '';
    return { status: r.status, type, body: type.includes('json') ? await r.json() : Buffer.from(await r.arrayBuffer()) };
  };
  const as = (method, p, body) => call(client, method, p, body);

  before(async () => {
    await start();
    client = await tokenOf('demo@tavlo.studio');
    staff = await tokenOf('staff@tavlo.studio');
  });
  after(() => child?.kill('SIGTERM'));

  test('the view: a first page of 50, totals, statistics over every status, a catalogue of about a hundred', async () => {
    const { status, body } = await as('GET', '/quotes/101/q-1?sort=recent&limit=50');
    assert.equal(status, 200);
    assert.equal(body.quotes.length, 50);
    assert.ok(body.total > 50);
    assert.equal(body.stats.count, body.total);
    for (const s of ['draft', 'sent', 'accepted', 'rejected']) assert.ok(body.stats.byStatus[s].n > 0, s);
    assert.ok(body.catalog.count >= 95 && body.catalog.count <= 110, String(body.catalog.count));
    assert.equal(body.settings.prefix, 'P-');
    const next = await as('GET', `/quotes/101/q-1/list?sort=recent&limit=50&offset=50`);
    assert.equal(next.body.quotes.length, body.total - 50);
    assert.equal(new Set([...body.quotes, ...next.body.quotes].map((q) => q.id)).size, body.total);
  });

  for (const [name, lines, cents] of [
    ['1 × 1.005 is 1.01 before VAT', [{ qty: 1, price: 1.005, discount: 0, vat: 0 }], 101],
    ['two rates, VAT per rate', [{ qty: 3, price: 10, discount: 10, vat: 22 }, { qty: 1, price: 5, discount: 0, vat: 10 }], 3844],
    ['VAT on the sum, not per line', [{ qty: 1, price: 0.01, discount: 0, vat: 22 }, { qty: 1, price: 0.01, discount: 0, vat: 22 }], 2],
  ]) {
    test(`totals in cents: ${name}`, async () => {
      const { status, body } = await as('POST', '/quotes/101/q-1', { lines });
      assert.equal(status, 201);
      assert.equal(body.totalCents, cents);
      assert.equal(body.status, 'draft');
    });
  }

  test('search and status filter: total follows both, statistics the search', async () => {
    const all = (await as('GET', '/quotes/101/q-1/list?q=bellavista&limit=200')).body;
    assert.ok(all.total > 0);
    assert.ok(all.quotes.every((q) => q.customer.company === 'Hotel Bellavista Srl'));
    const sent = (await as('GET', '/quotes/101/q-1/list?q=bellavista&status=sent&limit=200')).body;
    assert.ok(sent.quotes.every((q) => q.status === 'sent'));
    assert.equal(sent.total, all.stats.byStatus.sent.n);
    const none = (await as('GET', '/quotes/101/q-1/list?q=' + encodeURIComponent('nessuno & niente'))).body;
    assert.deepEqual([none.total, none.quotes.length], [0, 0]);
  });

  test('update moves a quote between statuses; numbers are never reused after a delete', async () => {
    const a = (await as('POST', '/quotes/101/q-1', {})).body;
    const moved = (await as('PATCH', `/quotes/101/q-1/${a.id}`, { ...a, status: 'accepted', lines: [{ qty: 2, price: 50, discount: 0, vat: 22, code: '', description: 'x', um: '' }] })).body;
    assert.deepEqual([moved.status, moved.totalCents], ['accepted', 12200]);
    assert.equal((await as('PATCH', `/quotes/101/q-1/${a.id}`, { status: 'lost' })).status, 400);
    assert.equal((await as('DELETE', `/quotes/101/q-1/${a.id}`)).status, 204);
    const b = (await as('POST', '/quotes/101/q-1', {})).body;
    assert.equal(b.number, a.number + 1);
  });

  test('the accounting-software link is staff only and its password is shown once', async () => {
    assert.equal((await as('GET', '/quotes/101/q-1/easyfatt')).status, 403);
    const first = await call(staff, 'GET', '/quotes/101/q-1/easyfatt');
    assert.deepEqual(first.body, { link: null, exported: ['sent', 'accepted'] });
    const made = (await call(staff, 'POST', '/quotes/101/q-1/easyfatt')).body;
    assert.ok(made.link.password.length >= 20);
    const again = (await call(staff, 'GET', '/quotes/101/q-1/easyfatt')).body;
    assert.equal(again.link.password, '');
    assert.equal(again.link.login, made.link.login);
    const redo = (await call(staff, 'POST', '/quotes/101/q-1/easyfatt')).body;
    assert.notEqual(redo.link.password, made.link.password);
  });

  test('the catalogue: upload password once, search, source and description', async () => {
    const k = (await as('POST', '/catalog/101/key')).body;
    assert.ok(k.password.length >= 20);
    const view = (await as('GET', '/quotes/101/q-1')).body;
    assert.equal(view.catalog.easyfatt.hasKey, true);
    assert.ok(!JSON.stringify(view).includes(k.password));
    const hits = (await as('GET', '/catalog/101/search?q=' + encodeURIComponent('filtro olio'))).body.products;
    assert.ok(hits.length > 0 && hits.every((p) => /filtro olio/i.test(p.description)));
    assert.ok('gross1' in hits[0].prices && 'net9' in hits[0].prices);
    assert.equal((await as('PUT', '/catalog/101', { source: 'shopify', where: '  negozio  ' })).status, 204);
    assert.deepEqual(((await as('GET', '/quotes/101/q-1')).body.catalog).where, 'negozio');
    assert.equal((await as('PUT', '/catalog/101', { source: 'nope', where: '' })).status, 400);
  });

  test('the PDF is a real PDF whose text holds the reference, the lines and the total', async () => {
    const q = (await as('POST', '/quotes/101/q-1', {
      customer: { company: 'Hotel Sole', name: 'Anna' },
      lines: [{ code: 'X1', description: 'Olio motore', qty: 1, price: 1.005, discount: 0, vat: 22 }, { code: '', description: 'Lavaggio', qty: 1, price: 25, discount: 0, vat: 10 }],
    })).body;
    const r = await as('GET', `/quotes/101/q-1/${q.id}/pdf?brand=${encodeURIComponent('#c2410c')}`);
    assert.equal(r.status, 200);
    assert.equal(r.type, 'application/pdf');
    assert.equal(r.body.subarray(0, 5).toString(), '%PDF-');
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-pdf-')), 'q.pdf');
    fs.writeFileSync(file, r.body);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    fs.rmSync(path.dirname(file), { recursive: true });
    assert.match(text, new RegExp(`Preventivo P-${q.number}/${q.year}`));
    assert.match(text, /Hotel Sole/);
    assert.match(text, /Olio motore/);
    // 1.01 + 25.00 net; VAT 22 % of 1.01 = 0.22, 10 % of 25 = 2.50: 28.73
    assert.match(text, /IVA 10% su 25,00\s€/);
    assert.match(text, /28,73\s€/);
  });

  test('the catalogue MCP tool answers the official client with a scoped token, and that token opens nothing else', async () => {
    const { token } = (await as('POST', '/catalog/101/mcp-token')).body;
    assert.match(token, /^tcat_/);
    const mcp = new Client({ name: 'test', version: '1' });
    await mcp.connect(new StreamableHTTPClientTransport(new URL(`${base}/app/catalog/101/mcp`), { requestInit: { headers: { authorization: `Bearer ${token}` } } }));
    const { tools } = await mcp.listTools();
    assert.deepEqual(tools.map((t) => t.name), ['search_products']);
    const res = await mcp.callTool({ name: 'search_products', arguments: { query: 'pneumatico 205/55' } });
    const products = JSON.parse(res.content[0].text).products;
    assert.ok(products.length > 0 && products.every((p) => p.description.includes('205/55')));
    await mcp.close();
    // The scoped token is no access token, and the user's access token is no catalogue token.
    assert.equal((await call(token, 'GET', '/quotes/101/q-1')).status, 401);
    assert.equal((await call(token, 'POST', '/catalog/102/mcp', {})).status, 401);
    assert.equal((await as('POST', '/catalog/101/mcp', {})).status, 401);
  });
});
