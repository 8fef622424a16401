// The demo server's calls over loopback: records, the one-use tickets of both sockets, presence rings,
// the call protocol's hello, rids, state pushes, declined and missed, 4001 for a second join, "ended",
// and the media relay forwarding one publisher's packets to a subscriber (werift on the client side
// too: a real peer speaking the protocol).
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { demoToken, startDemoServer } from './demo_process.mjs';

const demoDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'demo-server');
const requireDemo = createRequire(path.join(demoDir, 'package.json'));

let child, base;
const tokens = {};

const api = async (who, method, p, body) => {
  const r = await fetch(`${base}/app${p}`, {
    method,
    headers: { authorization: `Bearer ${tokens[who]}`, ...(body !== undefined ? { 'content-type': 'application/json' } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  return { status: r.status, body: text ? JSON.parse(text) : null };
};

// A peer connection of werift's once it is connected (a failure or 15 s without it is an error).
const connected = (pc) =>
  new Promise((resolve, reject) => {
    if (pc.connectionState === 'connected') return resolve();
    const timer = setTimeout(() => reject(new Error(`media connection still ${pc.connectionState} after 15 s`)), 15000);
    const { unSubscribe } = pc.connectionStateChange.subscribe((state) => {
      if (state !== 'connected' && state !== 'failed') return;
      clearTimeout(timer);
      unSubscribe();
      if (state === 'connected') resolve();
      else reject(new Error('media connection failed'));
    });
  });

// One person in a call with a werift peer connection on loopback: joined, its call socket said hello
// and holds a session.
async function joinMedia(call, who) {
  const { RTCPeerConnection } = requireDemo('werift');
  const join = (await api(who, 'POST', `/calls/${call.id}/join`)).body;
  const s = socket(join.ticket);
  await s.until((m) => m.t === 'hello', 'hello');
  await s.request('session');
  const pc = new RTCPeerConnection({ iceServers: [], iceAdditionalHostAddresses: ['127.0.0.1'], iceInterfaceAddresses: { udp4: '127.0.0.1' }, iceUseIpv6: false });
  return { s, pc, me: join.me };
}

// A socket with a queue of the messages it got, so that a test waits for the one it expects.
function socket(ticket) {
  const ws = new WebSocket(`${base.replace(/^http/, 'ws')}/app/calls/ws?t=${encodeURIComponent(ticket)}`);
  const got = [];
  const waiters = [];
  let closed = null;
  ws.onmessage = (e) => {
    const m = e.data === 'pong' ? 'pong' : JSON.parse(e.data);
    got.push(m);
    for (const w of [...waiters]) w();
  };
  ws.onclose = (e) => {
    closed = { code: e.code, reason: e.reason };
    for (const w of [...waiters]) w();
  };
  const until = (pred, what, ms = 10000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const i = got.findIndex(pred);
        if (i >= 0) {
          waiters.splice(waiters.indexOf(check), 1);
          clearTimeout(timer);
          resolve(got.splice(i, 1)[0]);
        }
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(check), 1);
        reject(new Error(`no ${what} within ${ms} ms; got ${JSON.stringify(got).slice(0, 400)}`));
      }, ms);
      waiters.push(check);
      check();
    });
  const closedWith = () =>
    new Promise((resolve) => {
      const check = () => closed && resolve(closed);
      waiters.push(check);
      check();
    });
  let rid = 0;
  const request = async (t, fields = {}) => {
    const id = ++rid;
    ws.send(JSON.stringify({ t, rid: id, ...fields }));
    const a = await until((m) => m.rid === id, `answer to ${t}`);
    if (!a.ok) throw new Error(a.error);
    return a;
  };
  const opened = new Promise((resolve, reject) => {
    ws.onopen = resolve;
    ws.onerror = () => reject(new Error('socket refused'));
  });
  return { ws, got, until, request, opened, closedWith, get closed() { return closed; } };
}

test("a burst that reaches the relay's media socket while its event loop is held is kept whole", async () => {
  // the relay module widens every media socket werift opens; this is the class its ICE agent uses
  const { UdpTransport } = await import(path.join(demoDir, 'lib', 'calls-relay.js'));
  const t = await UdpTransport.init('udp4', { interfaceAddresses: { udp4: '127.0.0.1' } });
  let got = 0;
  t.socket.on('message', () => got++);
  const { execFileSync } = await import('node:child_process');
  // another process sends 1500 packets of a video's size (about a second of a few cameras' key frames)
  // while this process is held, as a busy relay is: only the socket's buffer keeps them
  const sender = `const s=require('dgram').createSocket('udp4');const b=Buffer.alloc(1200);let n=0;const go=()=>{if(n++===1500)return s.close();s.send(b,${t.port},'127.0.0.1',go)};go();`;
  execFileSync(process.execPath, ['-e', sender]);
  const end = Date.now() + 3000;
  while (got < 1500 && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  t.socket.close();
  assert.equal(got, 1500, 'packets kept while the event loop was held');
});

describe('the demo server plays the calls service', () => {
  before(async () => {
    ({ child, base } = await startDemoServer());
    for (const [k, email] of Object.entries({ staff: 'staff@tavlo.studio', giulia: 'demo@tavlo.studio', luca: 'luca@tavlo.studio' }))
      tokens[k] = await demoToken(base, email);
  });
  after(() => child?.kill());

  test('configuration, list filters and the scheduled seed call', async () => {
    assert.deepEqual((await api('staff', 'GET', '/calls/config')).body, { team: true });
    assert.deepEqual((await api('giulia', 'GET', '/calls/config')).body, { team: false });
    const all = (await api('giulia', 'GET', '/calls')).body.calls;
    assert.equal(all.length, 1);
    assert.equal(all[0].kind, 'scheduled');
    assert.equal((await api('giulia', 'GET', '/calls?company=102')).body.calls.length, 0);
    assert.equal((await api('luca', 'GET', '/calls')).body.calls.length, 0, 'not invited, not staff');
    await fetch(`${base}/__demo/calls`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ off: ['luca@tavlo.studio'] }) });
    assert.equal((await api('luca', 'GET', '/calls/config')).status, 404);
    await fetch(`${base}/__demo/calls`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ off: [], notReady: true }) });
    assert.equal((await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'audio', invitees: ['9001'] })).status, 503);
    await fetch(`${base}/__demo/calls`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ notReady: false }) });
    assert.equal((await api('giulia', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'audio', invitees: ['9002'] })).status, 403);
    assert.equal((await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'audio', invitees: ['9001', '9003', '9004', '9002'] })).status, 400);
  });

  test("the user's own record names its customer id, by which the new-call dialog leaves the caller out", async () => {
    const me = (await api('staff', 'GET', '/me')).body;
    assert.equal(me.customerId, 'gid://shopify/Customer/9002');
    const own = me.customerId.slice(me.customerId.lastIndexOf('/') + 1);
    const people = (await api('staff', 'GET', '/people/101')).body.people;
    assert.ok(people.some((p) => String(p.id).split('/').pop() === own), 'the staff member is among the people of 101');
    assert.equal((await api('giulia', 'GET', '/me')).body.customerId, 'gid://shopify/Customer/9001');
  });

  test('a ticket opens one socket only; presence rings, ring-stop on decline, declined reaches the call', async () => {
    const t = (await api('giulia', 'POST', '/calls/phone')).body.ticket;
    const phone = socket(t);
    await phone.opened;
    const again = socket(t);
    await assert.rejects(again.opened, /refused/);
    phone.ws.send('ping');
    await phone.until((m) => m === 'pong', 'pong');

    const created = await api('staff', 'POST', '/calls', { company: 'gid://shopify/Company/101', kind: 'ring', mode: 'video', invitees: ['gid://shopify/Customer/9001', '9003'], title: '  Prova  ' });
    assert.equal(created.status, 201);
    const call = created.body.call;
    assert.match(call.id, /^[0-9a-f-]{36}$/);
    assert.equal(call.title, 'Prova');
    assert.equal(call.status, 'live');
    assert.deepEqual(call.invitees.map((i) => i.id), ['9001', '9003']);
    const ring = await phone.until((m) => m.t === 'ring', 'ring');
    assert.equal(ring.callId, call.id);
    assert.equal(ring.from.name, 'Marco Staff');
    assert.equal(ring.companyName, 'Officina Rossi Srl');
    assert.equal(ring.mode, 'video');
    assert.ok(ring.until > Date.now());
    await phone.until((m) => m.t === 'calls-changed', 'calls-changed');

    const join = (await api('staff', 'POST', `/calls/${call.id}/join`)).body;
    assert.deepEqual(join.me, { id: '9002', name: 'Marco Staff', team: true });
    assert.deepEqual(join.iceServers, []);
    const staff = socket(join.ticket);
    await staff.until((m) => m.t === 'hello', 'hello');
    const st = await staff.until((m) => m.t === 'state', 'state');
    assert.deepEqual(st.people.map((p) => p.id), ['9002']);
    assert.deepEqual(st.ringing.map((r) => r.name).sort(), ['Giulia Demo', 'Luca Verdi']);
    assert.equal('recording' in st, false);

    assert.equal((await api('giulia', 'POST', `/calls/${call.id}/decline`)).status, 204);
    const stop = await phone.until((m) => m.t === 'ring-stop', 'ring-stop');
    assert.deepEqual(stop, { t: 'ring-stop', callId: call.id, reason: 'declined' });
    assert.deepEqual(await staff.until((m) => m.t === 'declined', 'declined'), { t: 'declined', id: '9001' });

    // rids answer in kind; unknown requests fail with a text
    await assert.rejects(staff.request('nonsense'), /unknown request/);
    await staff.request('recording', { on: true });
    const rec = await staff.until((m) => m.t === 'state' && m.recording, 'recording state');
    assert.deepEqual(rec.recording, { name: 'Marco Staff' });

    // a second join of the same person takes the call over with 4001 for the old socket
    const second = socket((await api('staff', 'POST', `/calls/${call.id}/join`)).body.ticket);
    await second.until((m) => m.t === 'hello', 'hello');
    assert.equal((await staff.closedWith()).code, 4001);

    // ending for everyone
    await second.request('end');
    assert.equal((await second.until((m) => m.t === 'ended', 'ended')).status, 'ended');
    assert.equal((await api('staff', 'POST', `/calls/${call.id}/join`)).status, 409);
    phone.ws.close();
    second.ws.close();
  });

  test('an unanswered ring ends as missed for the callee and the call', async () => {
    await fetch(`${base}/__demo/calls`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ ringMs: 400 }) });
    const phone = socket((await api('luca', 'POST', '/calls/phone')).body.ticket);
    await phone.opened;
    const call = (await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'audio', invitees: ['9003'] })).body.call;
    const staff = socket((await api('staff', 'POST', `/calls/${call.id}/join`)).body.ticket);
    await staff.until((m) => m.t === 'hello', 'hello');
    await phone.until((m) => m.t === 'ring', 'ring');
    assert.equal((await phone.until((m) => m.t === 'ring-stop', 'ring-stop')).reason, 'missed');
    assert.deepEqual((await staff.until((m) => m.t === 'missed', 'missed')).ids, ['9003']);
    await fetch(`${base}/__demo/calls`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ ringMs: 45000 }) });
    await api('staff', 'DELETE', `/calls/${call.id}`);
    assert.equal((await staff.until((m) => m.t === 'ended', 'ended')).status, 'cancelled');
    phone.ws.close();
  });

  test('uploads in parts complete into a team-only file, or abort', async () => {
    const up = async (who, method, p, body, headers = {}) => {
      const r = await fetch(`${base}/app/uploads/102/an-1/b-files${p}`, { method, headers: { authorization: `Bearer ${tokens[who]}`, ...headers }, body });
      return { status: r.status, body: r.status === 204 ? null : await r.json() };
    };
    assert.equal((await up('giulia', 'POST', '?name=x.webm', undefined, { 'x-file-type': 'video/webm' })).status, 403);
    const s = (await up('staff', 'POST', '?name=x.webm&folder=f1', undefined, { 'x-file-type': 'video/webm' })).body;
    const q = `?upload=${encodeURIComponent(s.uploadId)}`;
    const p1 = (await up('staff', 'PUT', `/${s.id}/1${q}`, Buffer.alloc(7, 1), { 'content-type': 'application/octet-stream' })).body;
    const p2 = (await up('staff', 'PUT', `/${s.id}/2${q}`, Buffer.alloc(3, 1), { 'content-type': 'application/octet-stream' })).body;
    assert.equal((await up('staff', 'PUT', `/${s.id}/3?upload=wrong`, Buffer.alloc(1))).status, 404);
    // the complete names its upload in the body, as the recorder's upload sends it
    const complete = (uploadId) => up('staff', 'POST', `/${s.id}/complete`, JSON.stringify({ uploadId, parts: [p1, p2], name: 'x.webm', type: 'video/webm', folder: 'f1', teamOnly: true }), { 'content-type': 'application/json' });
    assert.equal((await complete('wrong')).status, 404);
    const done = await complete(s.uploadId);
    assert.equal(done.status, 200);
    assert.deepEqual({ ...done.body.data }, { kind: 'file', name: 'x.webm', type: 'video/webm', size: 10, parent: 'f1', teamOnly: true });
    const a = (await up('staff', 'POST', '?name=y.webm', undefined, { 'x-file-type': 'video/webm' })).body;
    assert.equal((await up('staff', 'DELETE', `/${a.id}?upload=${encodeURIComponent(a.uploadId)}`)).status, 204);
    assert.equal((await up('staff', 'PUT', `/${a.id}/1?upload=${encodeURIComponent(a.uploadId)}`, Buffer.alloc(1))).status, 404);
  });

  test('the relay forwards what one participant pushes to the one who pulls it', async () => {
    const { MediaStreamTrack, RtpPacket, RtpHeader } = requireDemo('werift');
    const call = (await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'audio', invitees: ['9003'] })).body.call;
    const peer = (who) => joinMedia(call, who);
    const pub = await peer('staff');
    const track = new MediaStreamTrack({ kind: 'audio' });
    const tx = pub.pc.addTransceiver(track, { direction: 'sendonly' });
    await pub.pc.setLocalDescription(await pub.pc.createOffer());
    const pushed = await pub.s.request('push', { offer: pub.pc.localDescription, tracks: [{ trackName: '9002-audio-abcdefgh', mid: tx.mid, kind: 'audio' }] });
    await pub.pc.setRemoteDescription(pushed.answer);

    const sub = await peer('luca');
    const st = await sub.s.until((m) => m.t === 'state' && m.people.some((p) => p.id === '9002' && p.tracks.length), 'state with the track');
    const staffP = st.people.find((p) => p.id === '9002');
    const packets = [];
    sub.pc.onTrack.subscribe((t) => t.onReceiveRtp.subscribe((rtp) => packets.push(rtp)));
    sub.pc.createDataChannel('x');
    const pulled = await sub.s.request('pull', { tracks: [{ sessionId: staffP.sessionId, trackName: '9002-audio-abcdefgh' }, { sessionId: staffP.sessionId, trackName: 'nothing' }] });
    assert.equal(pulled.renegotiate, true);
    assert.equal(pulled.tracks[1].errorCode, 'not_found');
    assert.ok(pulled.tracks[0].mid);
    for (const d of [pulled.offer.sdp, pushed.answer.sdp])
      for (const line of d.split('\r\n').filter((l) => l.startsWith('a=candidate:'))) assert.match(line, / 127\.0\.0\.1 /);
    await sub.pc.setRemoteDescription(pulled.offer);
    await sub.pc.setLocalDescription(await sub.pc.createAnswer());
    await sub.s.request('renegotiate', { answer: sub.pc.localDescription });

    const connected = (pc) => new Promise((resolve) => pc.connectionStateChange.subscribe((s) => s === 'connected' && resolve()) && pc.connectionState === 'connected' && resolve());
    await Promise.all([connected(pub.pc), connected(sub.pc)]);
    // Opus-sized packets until the subscriber has some
    let seq = 1;
    const deadline = Date.now() + 20000;
    while (packets.length < 5 && Date.now() < deadline) {
      track.writeRtp(new RtpPacket(new RtpHeader({ sequenceNumber: seq++, timestamp: seq * 960, payloadType: 111, ssrc: 1234 }), Buffer.alloc(60, 1)));
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.ok(packets.length >= 5, `the subscriber got ${packets.length} packets`);
    const figures = await (await fetch(`${base}/__demo/calls`)).json();
    assert.ok(figures.relay[staffP.sessionId].published[0].packets >= 5);

    // a socket dropped without a close frame leaves the participant away, without tracks
    await fetch(`${base}/__demo/calls/kill`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: 'staff@tavlo.studio' }) });
    const away = await sub.s.until((m) => m.t === 'state' && m.people.some((p) => p.id === '9002' && p.away), 'away');
    const gone = away.people.find((p) => p.id === '9002');
    assert.deepEqual(gone.tracks, []);
    assert.equal('sessionId' in gone, false);
    await pub.pc.close();
    await sub.pc.close();
    sub.s.ws.close();
  });

  test('a paused media line stays open, and a later pull never takes its place', async () => {
    const { RTCPeerConnection, MediaStreamTrack } = requireDemo('werift');
    const call = (await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'video', invitees: ['9003'] })).body.call;
    const join = async (who) => {
      const j = (await api(who, 'POST', `/calls/${call.id}/join`)).body;
      const s = socket(j.ticket);
      await s.until((m) => m.t === 'hello', 'hello');
      await s.request('session');
      return s;
    };
    const section = (sdp, mid) => sdp.split(/\r\n(?=m=)/).find((x) => x.includes(`\r\na=mid:${mid}\r\n`));
    const luca = await join('luca');
    const lucaPc = new RTCPeerConnection({ iceServers: [], iceAdditionalHostAddresses: ['127.0.0.1'], iceUseIpv6: false });
    const audio = lucaPc.addTransceiver(new MediaStreamTrack({ kind: 'audio' }), { direction: 'sendonly' });
    await lucaPc.setLocalDescription(await lucaPc.createOffer());
    await lucaPc.setRemoteDescription((await luca.request('push', { offer: lucaPc.localDescription, tracks: [{ trackName: '9003-audio-aaaaaaaa', mid: audio.mid, kind: 'audio' }] })).answer);

    // the staff member publishes a camera, then turns it off: the relay's answer keeps the line's port
    const staff = await join('staff');
    const pc = new RTCPeerConnection({ iceServers: [], iceAdditionalHostAddresses: ['127.0.0.1'], iceUseIpv6: false });
    const cam = pc.addTransceiver(new MediaStreamTrack({ kind: 'video' }), { direction: 'sendonly' });
    await pc.setLocalDescription(await pc.createOffer());
    const pushed = await staff.request('push', { offer: pc.localDescription, tracks: [{ trackName: '9002-video-bbbbbbbb', mid: cam.mid, kind: 'video' }] });
    // the relay is a lite agent: the browser checks and nominates, so no consent of the relay's can expire
    assert.match(pushed.answer.sdp, /\r\na=ice-lite\r\n/);
    await pc.setRemoteDescription(pushed.answer);
    // werift's side of the connection fails when it is offered again while still connecting, and the
    // relay then closes the socket of a participant whose media failed (the pull's answer was lost with it)
    await connected(pc);
    cam.setDirection('inactive');
    await pc.setLocalDescription(await pc.createOffer());
    const closed = await staff.request('close', { mids: [cam.mid], offer: pc.localDescription });
    const paused = section(closed.answer.sdp, cam.mid);
    assert.match(paused, /^m=video 9 /, `the paused line is not rejected: ${paused.split('\r\n')[0]}`);
    assert.match(paused, /\r\na=inactive/);
    await pc.setRemoteDescription(closed.answer);

    // the staff member now pulls Luca's microphone: a new audio line, not the paused video line
    const st = await staff.until((m) => m.t === 'state' && m.people.some((p) => p.id === '9003' && p.tracks.length), 'state with Luca');
    const lucaP = st.people.find((p) => p.id === '9003');
    const pulled = await staff.request('pull', { tracks: [{ sessionId: lucaP.sessionId, trackName: '9003-audio-aaaaaaaa' }] });
    const mid = pulled.tracks[0].mid;
    assert.notEqual(mid, cam.mid);
    assert.match(section(pulled.offer.sdp, mid), /^m=audio /);
    assert.match(section(pulled.offer.sdp, cam.mid), /^m=video 9 /, 'the paused camera keeps its line in the next offer');
    await pc.close();
    await lucaPc.close();
    staff.ws.close();
    luca.ws.close();
  });

  test('asks for a picture from many subscribers reach its sender at most once a second', async () => {
    const { MediaStreamTrack, RtpPacket, RtpHeader } = requireDemo('werift');
    const call = (await api('staff', 'POST', '/calls', { company: '101', kind: 'ring', mode: 'video', invitees: ['9003'] })).body.call;
    const peer = (who) => joinMedia(call, who);
    // the staff member publishes a picture; every key-frame request it receives is counted
    const pub = await peer('staff');
    const track = new MediaStreamTrack({ kind: 'video' });
    const tx = pub.pc.addTransceiver(track, { direction: 'sendonly' });
    const asked = [];
    tx.sender.onRtcp.subscribe((r) => r.type === 206 && asked.push(Date.now()));
    await pub.pc.setLocalDescription(await pub.pc.createOffer());
    const pushed = await pub.s.request('push', { offer: pub.pc.localDescription, tracks: [{ trackName: '9002-screen-cccccccc', mid: tx.mid, kind: 'screen' }] });
    await pub.pc.setRemoteDescription(pushed.answer);
    await connected(pub.pc);
    const frames = setInterval(() => {
      track.writeRtp(new RtpPacket(new RtpHeader({ sequenceNumber: (frames.seq = (frames.seq ?? 0) + 1), timestamp: frames.seq * 6000, payloadType: 96, ssrc: 4321, marker: true }), Buffer.alloc(200, 1)));
    }, 33);
    try {
      // Luca pulls it and, as a subscriber that keeps losing packets does, asks for a picture 40 times in 2 s
      const sub = await peer('luca');
      const st = await sub.s.until((m) => m.t === 'state' && m.people.some((p) => p.id === '9002' && p.tracks.length), 'state with the screen');
      const from = st.people.find((p) => p.id === '9002');
      const got = [];
      sub.pc.onTrack.subscribe((t) => t.onReceiveRtp.subscribe((rtp) => got.push(rtp)));
      const pulled = await sub.s.request('pull', { tracks: [{ sessionId: from.sessionId, trackName: '9002-screen-cccccccc' }] });
      await sub.pc.setRemoteDescription(pulled.offer);
      await sub.pc.setLocalDescription(await sub.pc.createAnswer());
      await sub.s.request('renegotiate', { answer: sub.pc.localDescription });
      await connected(sub.pc);
      for (const end = Date.now() + 15000; !got.length && Date.now() < end; ) await new Promise((r) => setTimeout(r, 50));
      assert.ok(got.length, 'the subscriber receives the picture');
      const receiver = sub.pc.getTransceivers().find((t) => t.mid === pulled.tracks[0].mid).receiver;
      for (let i = 0; i < 40; i++) {
        await receiver.sendRtcpPLI(got.at(-1).header.ssrc);
        await new Promise((r) => setTimeout(r, 50));
      }
      // until the relay has answered the last of them: no further ask for longer than the gap
      for (const end = Date.now() + 10000; Date.now() < end && !(asked.length && Date.now() - asked.at(-1) > 1500); ) await new Promise((r) => setTimeout(r, 100));
      const figures = (await (await fetch(`${base}/__demo/calls`)).json()).relay;
      const losses = Object.values(figures).flatMap((x) => x.pulled).find((p) => p.trackName === '9002-screen-cccccccc').pictureLosses;
      assert.ok(losses >= 40, `the relay read the subscriber's 40 asks (${losses})`);
      // every ask the sender got (the pull's own, the connection's, the subscriber's 40) a second apart,
      // and the last one after the subscriber's last
      const times = asked.map((t) => t - asked[0]);
      for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= 900, `asks at ${times.join(', ')} ms are a second apart`);
      assert.ok(times.length >= 3, `the sender was asked ${times.length} times`);
      await sub.pc.close();
      sub.s.ws.close();
    } finally {
      clearInterval(frames);
      await pub.pc.close();
      pub.s.ws.close();
    }
  });
});
