// The demo server's always-hidden terms of an archive module instance over loopback: the seed list,
// a save that trims and drops blank and repeated lines, one list per instance, the refusals (other
// modules, bad bodies, the staff's look-only view, no sign-in).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { demoToken, startDemoServer } from './demo_process.mjs';


let child, base;
async function start() {
  ({ child, base } = await startDemoServer());
}
const tokenOf = (email) => demoToken(base, email);

describe('always-hidden terms on the demo server', () => {
  let client, staff;
  const call = async (token, method, p, body, headers = {}) => {
    const r = await fetch(base + '/app' + p, {
      method,
      headers: { ...(token ? { authorization: `Bearer ${token}` } : {}), ...(body === undefined ? {} : { 'content-type': 'application/json' }), ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: r.status, body: await r.json().catch(() => null) };
  };

  before(async () => {
    await start();
    client = await tokenOf('demo@tavlo.studio');
    staff = await tokenOf('staff@tavlo.studio');
  });
  after(() => child?.kill());

  test('the seed list, a save that cleans the lines, the stored list for both users', async () => {
    assert.deepEqual((await call(client, 'GET', '/archivio/102/ar-1/terms')).body, { terms: ['Progetto Aurora', 'Fornitore Bianchi'] });
    const saved = await call(client, 'PUT', '/archivio/102/ar-1/terms', { terms: ['  Aurora ', '', 'Rossi', 'Aurora', '\t', 'Città è'] });
    assert.equal(saved.status, 200);
    assert.deepEqual(saved.body, { terms: ['Aurora', 'Rossi', 'Città è'] });
    assert.deepEqual((await call(staff, 'GET', '/archivio/102/ar-1/terms')).body, { terms: ['Aurora', 'Rossi', 'Città è'] });
    assert.deepEqual((await call(client, 'PUT', '/archivio/102/ar-1/terms', { terms: [] })).body, { terms: [] });
  });

  test('refusals', async () => {
    const cases = [
      ['GET', '/archivio/101/q-1/terms', undefined, client, {}, 404],
      ['GET', '/archivio/102/nope/terms', undefined, client, {}, 404],
      ['GET', '/archivio/999/ar-1/terms', undefined, client, {}, 404],
      ['GET', '/archivio/102/ar-1/terms', undefined, null, {}, 401],
      ['PUT', '/archivio/102/ar-1/terms', { terms: 'Aurora' }, client, {}, 400],
      ['PUT', '/archivio/102/ar-1/terms', {}, client, {}, 400],
      ['PUT', '/archivio/102/ar-1/terms', { terms: [1] }, client, {}, 400],
      ['PUT', '/archivio/102/ar-1/terms', { terms: ['x'.repeat(201)] }, client, {}, 400],
      ['PUT', '/archivio/102/ar-1/terms', { terms: ['a\u0000b'] }, client, {}, 400],
      ['PUT', '/archivio/102/ar-1/terms', { terms: Array(501).fill('a') }, client, {}, 400],
      ['PUT', '/archivio/102/ar-1/terms', { terms: ['x'] }, staff, { 'x-tavlo-as-client': '102' }, 403],
    ];
    const before = (await call(client, 'GET', '/archivio/102/ar-1/terms')).body;
    for (const [method, p, body, token, headers, status] of cases) {
      const r = await call(token, method, p, body, headers);
      assert.equal(r.status, status, `${method} ${p} ${JSON.stringify(body)?.slice(0, 40)}`);
    }
    assert.deepEqual((await call(client, 'GET', '/archivio/102/ar-1/terms')).body, before);
  });
});
