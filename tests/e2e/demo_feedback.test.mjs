// The demo server's site-review module over loopback: the seeded feedback block with its notes, threads
// and images, the info block naming the local site on the server's own origin, notes created and acted on
// with the server's rules, screenshots and reply images as attachments, the local site, and the seed
// coming back after a reset.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { demoToken, startDemoServer } from './demo_process.mjs';

describe('the demo server plays the feedback block', () => {
  let child, base, client, staff;
  const B = '/blocks/101/sf-1/segnalazioni';
  const call = async (token, method, p, body, type) => {
    const raw = body instanceof Uint8Array;
    const r = await fetch(`${base}/app${p}`, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body !== undefined ? { 'content-type': type ?? (raw ? 'image/png' : 'application/json') } : {}) },
      body: body === undefined ? undefined : raw ? body : JSON.stringify(body),
    });
    const text = r.headers.get('content-type')?.includes('json') ? await r.text() : null;
    return { status: r.status, body: text ? JSON.parse(text) : await r.arrayBuffer().then((b) => new Uint8Array(b)).catch(() => null), type: r.headers.get('content-type') };
  };

  before(async () => {
    ({ child, base } = await startDemoServer());
    client = await demoToken(base, 'demo@tavlo.studio');
    staff = await demoToken(base, 'staff@tavlo.studio');
  });
  after(() => child.kill());

  test('the seed: notes in every state, threads with images, the site links on this origin', async () => {
    const r = await call(client, 'GET', B);
    assert.equal(r.status, 200);
    assert.equal(r.body.block.type, 'feedback');
    const statuses = r.body.items.map((i) => i.data.status).sort();
    assert.deepEqual(statuses, ['closed', 'open', 'open', 'resolved']);
    const resolved = r.body.items.find((i) => i.data.status === 'resolved');
    assert.ok(resolved.data.url.startsWith(base.replace('127.0.0.1', 'localhost')), resolved.data.url);
    assert.deepEqual(resolved.data.replies[0].images, ['r0-0']);
    const picture = await call(client, 'GET', `${B}/items/${resolved.id}/attachments/after`);
    assert.equal(picture.type, 'image/png');
    assert.deepEqual([...picture.body.slice(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    const info = await call(client, 'GET', '/blocks/101/sf-1/info');
    const links = info.body.block.fields.find((f) => f.type === 'links').value;
    assert.deepEqual(links, [{ url: `${base.replace('127.0.0.1', 'localhost')}/__demo/site/`, label: 'Officina Rossi' }]);
    const site = await fetch(links[0].url.replace('localhost', '127.0.0.1'));
    assert.match(await site.text(), /Officina Rossi dal 1962/);
  });

  test('a note, a reply with two images, and a resolve with an after picture', async () => {
    const made = await call(client, 'POST', `${B}/items`, { data: { note: '  Il bottone non va  ', type: 'behaviour', severity: 'high', url: '' } });
    assert.equal(made.status, 201);
    assert.equal(made.body.data.note, 'Il bottone non va');
    assert.equal(made.body.data.url, undefined);
    assert.equal(made.body.data.status, 'open');
    const id = made.body.id;
    assert.equal((await call(client, 'POST', `${B}/items`, { data: { note: '   ' } })).status, 400);
    assert.equal((await call(client, 'PATCH', `${B}/items/${id}`, { data: { action: 'resolve', text: 'x' } })).status, 403);
    assert.equal((await call(client, 'PATCH', `${B}/items/${id}`, { data: { action: 'explode' } })).status, 400);

    const replied = await call(staff, 'PATCH', `${B}/items/${id}`, { data: { action: 'reply', text: 'Guardiamo' } });
    assert.equal(replied.body.data.replies.length, 1);
    assert.equal(replied.body.data.replies[0].by, 'tavlo');
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);
    for (const name of ['r0-0', 'r0-1']) assert.equal((await call(staff, 'PUT', `${B}/items/${id}/attachments/${name}`, bytes)).status, 204);
    assert.equal((await call(staff, 'PUT', `${B}/items/${id}/attachments/..%2Fx`, bytes)).status, 400);
    assert.equal((await call(staff, 'PUT', `${B}/items/${id}/attachments/r0-2`, bytes, 'image/gif')).status, 415);
    assert.equal((await call(staff, 'PUT', `${B}/items/${id}/attachments/r0-3`, new Uint8Array(8_388_609))).status, 413);

    const resolved = await call(staff, 'PATCH', `${B}/items/${id}`, { data: { action: 'resolve', text: 'Fatto' } });
    assert.equal(resolved.body.data.status, 'resolved');
    assert.equal(resolved.body.data.resolution.text, 'Fatto');
    assert.equal((await call(staff, 'PUT', `${B}/items/${id}/attachments/after`, bytes, 'image/jpeg')).status, 204);
    const now = (await call(client, 'GET', B)).body.items.find((i) => i.id === id);
    assert.deepEqual(now.data.replies[0].images, ['r0-0', 'r0-1']);
    assert.deepEqual(now.data.attachments, ['r0-0', 'r0-1', 'after']);
    const after = await call(client, 'GET', `${B}/items/${id}/attachments/after`);
    assert.equal(after.type, 'image/jpeg');
    assert.deepEqual([...after.body], [...bytes]);

    const closed = await call(client, 'PATCH', `${B}/items/${id}`, { data: { action: 'verify', text: '' } });
    assert.equal(closed.body.data.status, 'closed');
    assert.equal(closed.body.data.replies.length, 2);
  });

  test('a reset brings the seed back', async () => {
    await fetch(`${base}/__demo/reset`, { method: 'POST' });
    client = await demoToken(base, 'demo@tavlo.studio');
    const r = await call(client, 'GET', B);
    assert.equal(r.body.items.length, 4);
  });
});
