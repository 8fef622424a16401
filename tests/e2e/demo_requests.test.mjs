// The demo server's requests list in pages over loopback: every page walk (each status, a small page so
// that cursors land on every kind of row) gives exactly the whole list's summaries in the pages' order
// with the whole list's counts, before and after each kind of change a thread can go through (an answer,
// a reply, a status change, a reading, a new thread, a deletion, a new seed and its undoing); and the
// unread summary follows the same changes.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { demoToken, startDemoServer } from './demo_process.mjs';

describe('the demo server pages the requests list', () => {
  let child, base, client, staff;
  const C = '101';
  const call = async (token, method, p, body, headers = {}) => {
    const r = await fetch(`${base}${p}`, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body !== undefined ? { 'content-type': 'application/json' } : {}), ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: r.status, body: r.status === 204 ? null : await r.json() };
  };
  const control = (p, body) => call(staff, 'POST', p, body);

  // What every page walk must give: the whole list, in the pages' order, and its counts.
  const expected = async (token, status) => {
    const whole = (await call(token, 'GET', `/app/messages/${C}?status=${status}`)).body.threads;
    whole.sort((a, b) => b.lastMessageAt - a.lastMessageAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const counts = { open: 0, closed: 0, all: whole.length, unread: 0 };
    for (const s of whole) {
      counts[s.status] += 1;
      if (s.unread) counts.unread += 1;
    }
    return { threads: whole, counts };
  };
  const walk = async (token, status, limit) => {
    const threads = [];
    let next = null;
    let counts = null;
    do {
      const q = new URLSearchParams({ status, limit: String(limit), ...(next ? { after: next } : {}) });
      const r = await call(token, 'GET', `/app/messages/${C}?${q}`);
      assert.equal(r.status, 200);
      assert.ok(r.body.threads.length <= limit);
      counts ??= r.body.counts;
      assert.deepEqual(r.body.counts, counts, 'every page gives the counts of the whole list');
      threads.push(...r.body.threads);
      next = r.body.next;
    } while (next);
    return { threads, counts };
  };
  const same = async (why) => {
    for (const token of [client, staff]) {
      for (const status of ['all', 'open', 'closed']) {
        for (const limit of [1, 7, 500]) assert.deepEqual(await walk(token, status, limit), await expected(token, status), `${why}: ${status} by ${limit}`);
      }
    }
  };

  before(async () => {
    ({ child, base } = await startDemoServer());
    client = await demoToken(base, 'demo@tavlo.studio');
    staff = await demoToken(base, 'staff@tavlo.studio');
  });
  after(() => child.kill());

  test('pages give the whole list and its counts, through every change of a thread', async () => {
    await same('the demo list');
    assert.equal((await control('/__demo/requests/seed', { company: C, threads: 40 })).status, 200);
    await same('a seeded list');
    const first = (await walk(client, 'all', 500)).threads;
    const oldest = first.at(-1);
    const closed = first.find((t) => t.status === 'closed');

    // An answer brings the oldest thread to the top, and makes it unread for the client.
    assert.equal((await control('/__demo/answer', { company: C, thread: oldest.id, body: 'Eccoci' })).status, 200);
    const top = (await call(client, 'GET', `/app/messages/${C}?limit=1`)).body.threads[0];
    assert.equal(top.id, oldest.id);
    assert.equal(top.unread, true);
    await same('after an answer');

    // Reading it marks it read in the counts of the one who read it.
    const unreadBefore = (await call(client, 'GET', `/app/messages/${C}?limit=1`)).body.counts.unread;
    assert.equal((await call(client, 'GET', `/app/messages/${C}/${oldest.id}`)).status, 200);
    assert.equal((await call(client, 'GET', `/app/messages/${C}?limit=1`)).body.counts.unread, unreadBefore - 1);
    await same('after a reading');

    // A reply opens a closed thread; a status change closes it again.
    assert.equal((await call(client, 'POST', `/app/messages/${C}/${closed.id}`, { body: 'Ancora una domanda' })).status, 200);
    const open = (await walk(client, 'open', 500)).threads;
    // Among the newest (the answer above may have come in the same second).
    assert.ok(open.some((t) => t.id === closed.id && t.lastMessageAt === open[0].lastMessageAt), JSON.stringify(open.slice(0, 3)));
    await same('after a reply');
    assert.equal((await call(staff, 'PATCH', `/app/messages/${C}/${closed.id}`, { status: 'closed' })).status, 200);
    await same('after a status change');

    // A new thread, and the deletion of a closed one.
    const made = await call(client, 'POST', `/app/messages/${C}`, { subject: 'Nuova', body: 'Una richiesta nuova' });
    assert.equal(made.status, 201);
    await same('after a new thread');
    assert.equal((await call(staff, 'DELETE', `/app/messages/${C}/${closed.id}`)).status, 204);
    assert.ok(!(await walk(staff, 'all', 500)).threads.some((t) => t.id === closed.id));
    await same('after a deletion');

    // The seed undone: the demo's own list again.
    assert.equal((await control('/__demo/requests/seed', { company: C })).status, 200);
    await same('the demo list again');
  });

  test('the unread summary follows the list', async () => {
    await control('/__demo/requests/seed', { company: C, threads: 30 });
    const summary = async () => (await call(client, 'GET', '/app/messages-unread')).body;
    const counted = async () => (await expected(client, 'all')).counts.unread;
    const waitingSince = async () => {
      const whole = (await call(client, 'GET', `/app/messages/${C}`)).body.threads.map((t) => t.waitingSince).filter(Boolean);
      return whole.length ? Math.min(...whole) : undefined;
    };
    assert.equal((await summary()).byCompany[C], await counted());
    assert.equal((await summary()).waiting[C], await waitingSince());
    const waiting = (await call(client, 'GET', `/app/messages/${C}`)).body.threads.filter((t) => t.waitingSince).sort((a, b) => a.waitingSince - b.waitingSince)[0];
    // A staff answer ends the longest wait and adds an unread thread.
    await control('/__demo/answer', { company: C, thread: waiting.id, body: 'Risposta' });
    const after = await summary();
    assert.equal(after.byCompany[C], await counted());
    assert.equal(after.waiting[C], await waitingSince());
    assert.notEqual(after.waiting[C], waiting.waitingSince);
    await control('/__demo/requests/seed', { company: C });
  });
});
