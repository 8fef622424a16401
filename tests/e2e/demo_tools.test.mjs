// The demo server's connected tools over loopback: the account sign-in that the tool list waits for, tools
// proxied to the business system's MCP server, the history, the staff's setup whose secret is never echoed, the
// module's own MCP server for Claude Code through the official MCP client (keys revoked and run keys that die
// with their report), and prompt runs.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { demoToken, startDemoServer } from './demo_process.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const sdk = path.join(here, '..', '..', 'tools', 'demo-server', 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm');
const { Client } = await import(path.join(sdk, 'client/index.js'));
const { StreamableHTTPClientTransport } = await import(path.join(sdk, 'client/streamableHttp.js'));

describe('connected tools on the demo server', () => {
  let child, base, client;
  const call = async (method, p, body, token = client) => {
    const r = await fetch(base + p, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return { status: r.status, body: text && (r.headers.get('content-type') ?? '').includes('json') ? JSON.parse(text) : text };
  };
  const mcp = async (url, key, use) => {
    const c = new Client({ name: 'test', version: '1' });
    await c.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${key}` } } }));
    try {
      return await use(c);
    } finally {
      await c.close();
    }
  };
  const staff = (on) => fetch(`${base}/__demo/staff-blocks`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: 'demo@tavlo.studio', on }) });
  const V = '/app/tools/102/mcp-1';

  before(async () => {
    ({ child, base } = await startDemoServer());
    client = await demoToken(base, 'demo@tavlo.studio');
  });
  after(() => child?.kill());

  test('the tools wait for the account; its sign-in page connects it', async () => {
    let v = (await call('GET', `${V}?lang=it`)).body;
    assert.deepEqual([v.tools, v.connection.connected, v.configured, 'admin' in v], [[], false, true, false]);
    assert.deepEqual(v.prompts.map((p) => [p.name, 'body' in p]), [['ordini_cliente', false]]);
    const { url } = (await call('POST', `${V}/connect`)).body;
    const page = await fetch(url);
    assert.match(await page.text(), /Consenti/);
    const flow = new URL(url).searchParams.get('flow');
    const done = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams({ flow }) });
    assert.equal(done.status, 200);
    assert.equal((await fetch(url, { method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: new URLSearchParams({ flow }) })).status, 400, 'a flow works once');
    v = (await call('GET', `${V}?lang=it`)).body;
    assert.equal(v.connection.connected, true);
    assert.ok(v.connection.at > 0);
    assert.equal(v.tools.length, 8);
    const create = v.tools.find((t) => t.name === 'create_shipment');
    assert.equal(create.inputSchema.properties.address.$ref, '#/$defs/Address', 'schemas pass through whole');
  });

  test('calls go to the business system and into the history', async () => {
    const r = (await call('POST', `${V}/call`, { tool: 'find_orders', args: { customer: 'rossi' } })).body;
    assert.ok(r.structuredContent.orders.length > 0);
    assert.ok(r.structuredContent.orders.every((o) => o.customer === 'Officina Rossi'));
    const err = (await call('POST', `${V}/call`, { tool: 'sync_inventory', args: {} })).body;
    assert.equal(err.isError, true);
    assert.equal((await call('POST', `${V}/call`, { tool: 'nope', args: {} })).status, 404);
    const calls = (await call('GET', `${V}/calls`)).body.calls;
    assert.deepEqual(calls.map((c) => [c.tool, c.ok, c.by]), [['sync_inventory', false, 'client'], ['find_orders', true, 'client']]);
    assert.match(calls[0].error, /non risponde/);
  });

  test('the staff setup keeps its secret and tests the server', async () => {
    assert.equal((await call('PUT', '/app/admin/tools/102/mcp-1', { url: 'http://x' })).status, 403);
    await staff(true);
    try {
      let v = (await call('GET', V)).body;
      assert.equal(v.admin.auth, 'oauth');
      const url = v.admin.url;
      let r = (await call('PUT', '/app/admin/tools/102/mcp-1', { url, auth: 'bearer', headerName: '', clientId: '', scope: '', secret: 'wrong' })).body;
      assert.match(r.error, /401|unauthorized|Unauthorized/i);
      assert.equal(JSON.stringify(r).includes('wrong'), false, 'the secret never comes back');
      r = (await call('PUT', '/app/admin/tools/102/mcp-1', { url, auth: 'bearer', headerName: '', clientId: '', scope: '', secret: 'demo-gestionale-token' })).body;
      assert.equal(r.error, undefined);
      assert.equal(r.admin.hasSecret, true);
      assert.equal(r.admin.tools.length, 8);
      // untouched secret: the stored one stays
      r = (await call('PUT', '/app/admin/tools/102/mcp-1', { url, auth: 'bearer', headerName: '', clientId: '', scope: '' })).body;
      assert.equal(r.error, undefined);
      assert.equal((await call('PUT', '/app/admin/tools/102/mcp-1/visible', { visible: ['find_orders'] })).status, 200);
      assert.equal((await call('PUT', '/app/admin/tools/102/mcp-1/prompt-only', { tools: ['stock_movements'] })).status, 200);
      v = (await call('GET', V)).body;
      assert.equal(v.tools.length, 7, 'staff see all but the prompt-only ones');
    } finally {
      await staff(false);
    }
    const v = (await call('GET', V)).body;
    assert.deepEqual(v.tools.map((t) => t.name), ['find_orders']);
  });

  test("the module's MCP server opens with Claude's key and with a run's key until its report", async () => {
    const k = (await call('POST', `${V}/claude`)).body;
    assert.match(k.key, /^tvk_[A-Za-z0-9_-]+$/);
    assert.equal(k.name, 'tavlo-102-mcp-1');
    const names = await mcp(k.url, k.key, async (c) => (await c.listTools()).tools.map((t) => t.name));
    assert.deepEqual(names.sort(), ['find_orders', 'stock_movements']);
    const out = await mcp(k.url, k.key, (c) => c.callTool({ name: 'find_orders', arguments: { customer: 'bar' } }));
    assert.ok(out.structuredContent.orders.length > 0);
    assert.equal((await call('GET', `${V}/calls`)).body.calls[0].via, 'claude');
    assert.equal((await call('GET', V)).body.claude.hasKey, true);
    await call('DELETE', `${V}/claude`);
    await assert.rejects(mcp(k.url, k.key, (c) => c.listTools()));

    const run = (await call('POST', `${V}/prompts/1/run`, { args: { cliente: 'Hotel Lago', periodo: 'mese' }, lang: 'it' })).body;
    assert.match(run.text, /Trova gli ordini di Hotel Lago \(periodo: mese\)/);
    assert.equal((await call('POST', `${V}/prompts/2/run`, { args: {}, lang: 'it' })).status, 404, 'a team-only prompt is not for clients');
    assert.equal((await mcp(run.url, run.key, (c) => c.listTools())).tools.length, 2);
    assert.equal((await call('POST', `${V}/runs/${run.run}`, { ok: true, ms: 1200, output: '**ok**', error: null })).status, 200);
    assert.equal((await call('POST', `${V}/runs/${run.run}`, { ok: true, ms: 1, output: '', error: null })).status, 409);
    await assert.rejects(mcp(run.url, run.key, (c) => c.listTools()));
    const runs = (await call('GET', `${V}/runs?lang=it`)).body.runs;
    assert.deepEqual([runs[0].ok, runs[0].output, 'key' in runs[0]], [true, '**ok**', false]);
  });
});
