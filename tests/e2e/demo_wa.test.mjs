// The demo server's messaging endpoints over loopback: the client's and the staff's views, staff
// paths refused to a client, the agent's pause, requests and notices, the knowledge draft published
// and a version restored, templates, the scripted test-chat agent, the bot's people, approvals and
// expense claims, and the seed coming back after a reset.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { demoToken, startDemoServer } from './demo_process.mjs';


let child, base;
async function start() {
  ({ child, base } = await startDemoServer());
}
const tokenOf = (email) => demoToken(base, email);

describe('the demo server plays the messaging module', () => {
  let client, staff;
  const call = async (token, method, p, body, headers = {}) => {
    const r = await fetch(`${base}/app${p}`, {
      method,
      headers: { authorization: `Bearer ${token}`, ...(body !== undefined ? { 'content-type': 'application/json' } : {}), ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    return { status: r.status, body: text && r.headers.get('content-type')?.includes('json') ? JSON.parse(text) : text, type: r.headers.get('content-type') };
  };

  before(async () => {
    await start();
    client = await tokenOf('demo@tavlo.studio');
    staff = await tokenOf('staff@tavlo.studio');
  });
  after(() => child?.kill());

  test('the client view holds the client fields only; the staff view adds the draft and the rest', async () => {
    const v = (await call(client, 'GET', '/wa/101/wa-1')).body;
    assert.equal(v.role, 'client');
    assert.equal(v.number.channel, 'whatsapp');
    assert.equal('draft' in v, false);
    assert.equal('settings' in v.number, false);
    assert.equal(v.activity.length > 20, true);
    assert.equal(v.catalog.priceField, 'gross1');
    const s = (await call(staff, 'GET', '/admin/wa/101/wa-1')).body;
    assert.equal(s.role, 'admin');
    assert.equal(s.draft.version, 3);
    assert.deepEqual(s.versions.map((x) => x.version), [2, 1]);
    assert.equal(s.number.settings.maxTokens, 800);
    const tg = (await call(client, 'GET', '/wa/101/tg-1')).body;
    assert.equal(tg.number.channel, 'telegram');
    assert.equal(tg.number.telegram.username, 'officina_rossi_bot');
  });

  test('every staff path answers 403 to a client token', async () => {
    const refused = [
      ['GET', '/admin/wa/101/wa-1'], ['PATCH', '/admin/wa/101/wa-1', { compliance: {} }], ['GET', '/admin/wa/101/wa-1/meta'],
      ['PUT', '/admin/wa/101/wa-1/draft', { content: {}, rules: '' }], ['POST', '/admin/wa/101/wa-1/publish'], ['POST', '/admin/wa/101/wa-1/worker/test', { messages: [] }],
      ['PATCH', '/admin/wa/requests/rq-3', { status: 'working' }], ['DELETE', '/admin/wa/101/wa-1/meta/templates/promemoria_appuntamento'],
      ['PUT', '/admin/wa/101/tg-1/telegram', { token: 'x' }], ['GET', '/admin/wa/101/tg-1/tg/mcp'], ['PUT', '/wa/101/wa-1/catalog', { sayStock: true }],
    ];
    for (const [method, p, body] of refused) assert.equal((await call(client, method, p, body)).status, 403, `${method} ${p}`);
    // viewing as a client, the staff may read but not write
    assert.equal((await call(staff, 'POST', '/wa/101/wa-1/ai', { enabled: false }, { 'x-tavlo-as-client': '101' })).status, 403);
  });

  test('pause by the client, a request and a notice, a staff notice approved at once', async () => {
    assert.equal((await call(client, 'POST', '/wa/101/wa-1/ai', { enabled: false })).status, 200);
    let v = (await call(client, 'GET', '/wa/101/wa-1')).body;
    assert.equal(v.number.aiEnabled, false);
    assert.equal(v.number.aiPausedBy, 'client');
    await call(client, 'POST', '/wa/101/wa-1/ai', { enabled: true });
    assert.equal((await call(client, 'POST', '/wa/101/wa-1/requests', { kind: 'nope', data: {} })).status, 400);
    assert.equal((await call(client, 'POST', '/wa/101/wa-1/requests', { kind: 'faq', data: { items: [{ q: 'a', a: 'b' }] } })).status, 201);
    assert.equal((await call(client, 'POST', '/wa/101/wa-1/notices', { text: 'x', startsOn: '2026-12-20', endsOn: '2026-12-19' })).status, 400);
    await call(client, 'POST', '/wa/101/wa-1/notices', { text: 'Chiusi', startsOn: '2026-12-24', endsOn: '2026-12-24' });
    await call(staff, 'POST', '/wa/101/wa-1/notices', { text: 'Dal team', startsOn: '2026-12-24', endsOn: '2026-12-26' });
    v = (await call(client, 'GET', '/wa/101/wa-1')).body;
    assert.equal(v.requests[0].author, 'Giulia Demo');
    assert.deepEqual(v.notices.slice(-2).map((n) => n.status), ['proposed', 'approved']);
    const id = v.requests[0].id;
    assert.equal((await call(staff, 'PATCH', `/admin/wa/requests/${id}`, { status: 'rejected', reason: '' })).status, 200);
    v = (await call(client, 'GET', '/wa/101/wa-1')).body;
    assert.deepEqual([v.requests[0].status, v.requests[0].reason], ['rejected', '']);
  });

  test('a draft saved, published as a new version and an old one restored', async () => {
    const s = (await call(staff, 'GET', '/admin/wa/101/wa-1')).body;
    const content = { ...s.draft.content, faq: [...s.draft.content.faq, { q: 'Parcheggio?', a: 'Sì' }] };
    assert.equal((await call(staff, 'PUT', '/admin/wa/101/wa-1/draft', { content, rules: 'r' })).body.version, 3);
    assert.deepEqual((await call(staff, 'POST', '/admin/wa/101/wa-1/publish')).body, { version: 3 });
    const after = (await call(staff, 'GET', '/admin/wa/101/wa-1')).body;
    assert.equal(after.knowledge.version, 3);
    assert.equal(after.draft.version, 4);
    assert.deepEqual(after.versions.map((x) => x.version), [3, 2, 1]);
    const back = (await call(staff, 'POST', '/admin/wa/101/wa-1/restore/1')).body;
    assert.equal(back.version, 4);
    assert.equal(back.content.services.length, 1);
    assert.equal((await call(staff, 'POST', '/admin/wa/101/wa-1/restore/9')).status, 404);
  });

  test('limits that are not numbers are refused', async () => {
    const s = (await call(staff, 'GET', '/admin/wa/101/wa-1')).body;
    assert.equal((await call(staff, 'PATCH', '/admin/wa/101/wa-1', { settings: { ...s.number.settings, maxTokens: 'dieci' } })).status, 400);
    assert.equal((await call(staff, 'PATCH', '/admin/wa/101/wa-1', { settings: { ...s.number.settings, maxTokens: 500 } })).status, 200);
  });

  test('templates: created pending, a name with a blank deleted through its encoded path', async () => {
    assert.equal((await call(staff, 'POST', '/admin/wa/101/wa-1/meta/templates', { name: 'saldi inverno', language: 'it', category: 'MARKETING', header: '', body: 'Ciao {{1}}', footer: '', buttons: [], examples: ['Anna'] })).status, 201);
    let m = (await call(staff, 'GET', '/admin/wa/101/wa-1/meta')).body;
    assert.equal(m.templates.value.find((t) => t.name === 'saldi inverno').status, 'PENDING');
    assert.equal(m.waba.ok, false);
    assert.equal((await call(staff, 'DELETE', '/admin/wa/101/wa-1/meta/templates/saldi%20inverno')).status, 200);
    m = (await call(staff, 'GET', '/admin/wa/101/wa-1/meta')).body;
    assert.equal(m.templates.value.some((t) => t.name === 'saldi inverno'), false);
    assert.deepEqual((await call(staff, 'GET', '/admin/wa/101/wa-1/meta/numbers?waba=nessuno')).body.wabas, []);
  });

  test('the scripted agent answers from the published knowledge or the draft, with tool calls', async () => {
    const turn = async (messages, draft) => (await call(staff, 'POST', '/admin/wa/101/wa-1/worker/test', { messages, ...(draft ? { draft: true } : {}) })).body;
    const a = await turn([{ role: 'user', content: 'Che orari fate?' }]);
    assert.match(a.reply, /Lun-Ven 8-18/);
    assert.equal(a.kb, undefined);
    const b = await turn([{ role: 'user', content: 'Vorrei prenotare' }], true);
    assert.equal(b.kb, 'draft');
    assert.deepEqual(b.tools, [{ name: 'slot_liberi', input: { day: 'domani' } }]);
    assert.equal((await turn([{ role: 'user', content: 'errore' }])).error.message, 'Il modello non ha risposto in tempo');
  });

  test('the bot: people, an invite, an approval decided once, expenses with a receipt', async () => {
    const p = (await call(client, 'GET', '/wa/101/tg-1/tg/people')).body;
    assert.equal(p.members.length, 3);
    assert.equal((await call(client, 'POST', '/wa/101/tg-1/tg/invites', { role: 'approver' })).status, 201);
    assert.equal((await call(client, 'GET', '/wa/101/tg-1/tg/people')).body.invites.length, 3);
    assert.equal((await call(client, 'POST', '/wa/101/tg-1/tg/approvals/ap-1', { decision: 'approved' })).status, 200);
    assert.equal((await call(client, 'POST', '/wa/101/tg-1/tg/approvals/ap-1', { decision: 'rejected' })).status, 409);
    const ex = (await call(client, 'GET', '/wa/101/tg-1/tg/expenses')).body.expenses;
    assert.equal(ex.length, 3);
    const r = await call(client, 'GET', '/wa/101/tg-1/tg/expenses/ex-1/receipt');
    assert.equal(r.type, 'image/svg+xml');
    assert.match(r.body, /TOTALE 48\.50/);
    assert.equal((await call(client, 'GET', '/wa/101/tg-1/tg/expenses/ex-2/receipt')).status, 404);
    assert.equal((await call(client, 'GET', '/wa/101/wa-1/tg/people')).status, 400);
  });

  test('a reset brings the seed back', async () => {
    await fetch(`${base}/__demo/reset`, { method: 'POST' });
    client = await tokenOf('demo@tavlo.studio');
    const v = (await call(client, 'GET', '/wa/101/wa-1')).body;
    assert.deepEqual(v.requests.map((r) => r.id), ['rq-3', 'rq-2', 'rq-1']);
    assert.equal(v.knowledge.version, 2);
  });
});
