// The demo server's conventions of the web-project types: every type answers its version and a
// Markdown text that carries the questions-and-result protocol; an unknown type and no sign-in are refused.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { demoToken, startDemoServer } from './demo_process.mjs';

describe('web-project conventions on the demo server', () => {
  let child, base, token;
  const get = async (p, auth = token) => {
    const r = await fetch(base + '/app' + p, { headers: auth ? { authorization: `Bearer ${auth}` } : {} });
    return { status: r.status, body: await r.json().catch(() => null) };
  };
  before(async () => {
    ({ child, base } = await startDemoServer());
    token = await demoToken(base, 'demo@tavlo.studio');
  });
  after(() => child?.kill());

  test('each type has its conventions with the protocol files', async () => {
    for (const type of ['webflow', 'lumaro_webflow', 'astro', 'lumaro_astro', 'sveltekit', 'shopify', 'hono', 'void']) {
      const r = await get(`/conventions/${type}`);
      assert.equal(r.status, 200, type);
      assert.equal(typeof r.body.version, 'string');
      assert.match(r.body.markdown, new RegExp(`^# Convenzioni Tavlo: ${type}\n`));
      assert.match(r.body.markdown, /\.tavlo\/ask\.json/);
      assert.match(r.body.markdown, /\.tavlo\/result\.json/);
    }
  });

  test('an unknown type and a request without sign-in are refused', async () => {
    assert.equal((await get('/conventions/wix')).status, 404);
    assert.equal((await get('/conventions/..%2Fadmin')).status, 404);
    assert.equal((await get('/conventions/astro', null)).status, 401);
  });
});
