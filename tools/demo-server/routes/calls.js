// Calls: the records under /app/calls, the people who can be called, and the one websocket address
// /app/calls/ws?t=<ticket> that carries both the presence protocol (a ticket from POST /app/calls/phone)
// and the call protocol (a ticket from POST /app/calls/{id}/join), with a real media relay behind the
// call protocol's push, pull, renegotiate and close (lib/calls-relay.js).
//
// Tickets are good for one socket and one minute. A participant who joins again while their socket is
// open takes the call over: the old socket is closed with 4001. A participant whose media connection
// to the relay fails has the call socket closed with 4002, so that they connect anew. A socket that goes away without "leave"
// leaves its participant "away" for two minutes.
//
// Test controls: GET /__demo/calls (calls, participants, sockets, relay figures), POST /__demo/calls
// {notReady, off: [emails], ringMs, silent: bool (no "pong")}, POST /__demo/calls/kill {email?, kind?}
// (drops sockets without a close frame), POST /__demo/calls/push {email, message} (a presence message),
// POST /__demo/calls/hold {email, kind = 'video', on = true} (the relay forwards nothing of that person's
// tracks of that kind while they stay published, as a line that carries nothing).
import { randomBytes, randomUUID } from 'node:crypto';
import { WebSocketServer } from 'ws';
import { requireUser, visibleCompanies } from '../lib/auth.js';
import { extendWorld, now, DAY } from '../lib/extend.js';
import { Relay } from '../lib/calls-relay.js';

const CALL_ID = /^[0-9a-f-]{36}$/;
const numeric = (id) => String(id ?? '').split('/').pop();
const companyKey = (id) => numeric(id);

const EXTRA_PEOPLE = [
  { id: 'gid://shopify/Customer/9003', email: 'luca@tavlo.studio', displayName: 'Luca Verdi' },
  { id: 'gid://shopify/Customer/9004', email: 'sara@tavlo.studio', displayName: 'Sara Neri' },
];

// Both companies have them, so that a call of either holds four people.
const EXTRA_COMPANIES = ['101', '102'];

function seedCalls(world) {
  for (const p of EXTRA_PEOPLE)
    if (!world.customers.some((c) => c.id === p.id))
      world.customers.push({ ...p, companies: EXTRA_COMPANIES.map((c) => `gid://shopify/Company/${c}`), isAdmin: false });
  world.people ??= {};
  for (const company of EXTRA_COMPANIES) {
    world.people[company] ??= [];
    for (const p of EXTRA_PEOPLE)
      if (!world.people[company].some((x) => x.id === p.id))
        world.people[company].push({ id: p.id, name: p.displayName, avatarUrl: null, team: false });
  }
  const t = now();
  world.calls = [
    {
      id: '4f1c2b7a-9d3e-4c21-8a55-0e6b7d9f1a01',
      company: 'gid://shopify/Company/101',
      kind: 'scheduled',
      mode: 'video',
      status: 'scheduled',
      title: 'Punto sul nuovo gestionale',
      createdBy: { id: '9002', name: 'Marco Staff' },
      invitees: [{ id: '9001', name: 'Giulia Demo' }],
      createdAt: t - 2 * DAY,
      scheduledAt: t + DAY + 3600,
    },
  ];
  world.callSettings = { notReady: false, off: [], ringMs: 45000, silent: false };
  return world;
}

export default function register(app) {
  const relay = new Relay();
  const tickets = new Map(); // ticket → {kind, userId, callId, expires, used}
  const presence = new Map(); // userId → Set<ws>
  const rooms = new Map(); // callId → {participants: Map<userId, Participant>, ringing: Map<userId,{name,timer}>, recording}
  const wss = new WebSocketServer({ noServer: true });

  // After every route module has loaded, so that the people of the other seeds are there to add to.
  app.server.once('listening', () => extendWorld(app, (world) => {
    // a reset starts over: every socket and media session of the previous world goes
    for (const set of presence.values()) for (const ws of set) ws.terminate();
    presence.clear();
    for (const room of rooms.values()) {
      for (const r of room.ringing.values()) clearTimeout(r.timer);
      for (const p of room.participants.values()) {
        clearTimeout(p.awayTimer);
        p.ws?.terminate();
      }
    }
    rooms.clear();
    relay.closeAll();
    tickets.clear();
    return seedCalls(world);
  }));

  const world = () => app.state.world;
  const settings = () => world().callSettings;
  const customerOf = (userId) => world().customers.find((c) => numeric(c.id) === userId) ?? null;
  const person = (c) => ({ id: numeric(c.id), name: c.displayName });
  const findCall = (id) => world().calls.find((c) => c.id === id) ?? null;
  const canSee = (ctx, user, call) =>
    visibleCompanies(ctx, user).some((c) => c.id === call.company) &&
    (user.isAdmin || call.createdBy.id === numeric(user.id) || call.invitees.some((i) => i.id === numeric(user.id)));

  const ticketFor = (kind, userId, callId = null) => {
    const t = randomBytes(18).toString('base64'); // holds "+", "/" and "=" now and then, on purpose
    tickets.set(t, { kind, userId, callId, expires: Date.now() + 60000, used: false });
    return t;
  };

  const sendTo = (ws, msg) => {
    if (ws.readyState === ws.OPEN) ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg));
  };
  const toPresence = (userId, msg) => {
    for (const ws of presence.get(userId) ?? []) sendTo(ws, msg);
  };
  const callsChanged = () => {
    for (const set of presence.values()) for (const ws of set) sendTo(ws, { t: 'calls-changed' });
  };

  const roomOf = (callId) => {
    let r = rooms.get(callId);
    if (!r) {
      r = { participants: new Map(), ringing: new Map(), recording: null };
      rooms.set(callId, r);
    }
    return r;
  };

  const statePush = (callId) => {
    const call = findCall(callId);
    const room = rooms.get(callId);
    if (!call || !room) return;
    const people = [...room.participants.values()].map((p) => ({
      id: p.id, name: p.name, team: p.team, mic: p.mic, cam: p.cam, screen: p.screen, away: p.away,
      ...(p.sessionId ? { sessionId: p.sessionId } : {}),
      tracks: p.tracks.map((t) => ({ trackName: t.trackName, kind: t.kind })),
    }));
    const msg = { t: 'state', call, people, ringing: [...room.ringing.values()].map((r) => ({ name: r.name })), ...(room.recording ? { recording: room.recording } : {}) };
    for (const p of room.participants.values()) if (p.ws) sendTo(p.ws, msg);
  };
  const toCall = (callId, msg) => {
    for (const p of rooms.get(callId)?.participants.values() ?? []) if (p.ws) sendTo(p.ws, msg);
  };

  const stopRing = (callId, userId, reason) => {
    const room = rooms.get(callId);
    const r = room?.ringing.get(userId);
    if (!r) return false;
    clearTimeout(r.timer);
    room.ringing.delete(userId);
    toPresence(userId, { t: 'ring-stop', callId, reason });
    return true;
  };

  const ring = (call, userId, companyName) => {
    const c = customerOf(userId);
    if (!c) return;
    const room = roomOf(call.id);
    if (room.participants.has(userId) && !room.participants.get(userId).away) return;
    const old = room.ringing.get(userId);
    if (old) clearTimeout(old.timer);
    const until = Date.now() + settings().ringMs;
    const timer = setTimeout(() => {
      if (stopRing(call.id, userId, 'missed')) {
        toCall(call.id, { t: 'missed', ids: [userId] });
        statePush(call.id);
      }
    }, settings().ringMs);
    room.ringing.set(userId, { name: c.displayName, timer });
    const companyOf = world().companies.find((x) => x.id === call.company);
    toPresence(userId, { t: 'ring', callId: call.id, until, from: { name: call.createdBy.name }, companyName: companyName ?? companyOf?.name ?? '', mode: call.mode });
  };

  const endCall = (callId, status) => {
    const call = findCall(callId);
    if (!call) return;
    call.status = status;
    call.endedAt = now();
    const room = rooms.get(callId);
    if (room) {
      for (const id of [...room.ringing.keys()]) stopRing(callId, id, status);
      toCall(callId, { t: 'ended', status });
      for (const p of room.participants.values()) {
        clearTimeout(p.awayTimer);
        if (p.sessionId) relay.close(p.sessionId);
        p.ws?.close(1000, 'ended');
      }
      rooms.delete(callId);
    }
    callsChanged();
  };

  const removeParticipant = (callId, userId) => {
    const room = rooms.get(callId);
    const p = room?.participants.get(userId);
    if (!p) return;
    clearTimeout(p.awayTimer);
    if (p.sessionId) relay.close(p.sessionId);
    room.participants.delete(userId);
    if (room.participants.size === 0) endCall(callId, 'ended');
    else statePush(callId);
  };

  // ---- records

  app.route('GET', '/app/calls/config', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    if (settings().off.includes(user.email)) return ctx.json({ error: { message: 'Calls are not set up for you' } }, 404);
    ctx.json({ team: !!user.isAdmin });
  });

  app.route('GET', '/app/calls', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const company = ctx.query.get('company');
    const calls = world().calls.filter((c) => canSee(ctx, user, c) && (!company || companyKey(c.company) === company));
    ctx.json({ calls });
  });

  app.route('POST', '/app/calls', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    if (!user.isAdmin) return ctx.json({ error: { message: 'Only the team starts calls' } }, 403);
    if (settings().notReady) return ctx.json({ error: { message: 'calls are not configured' } }, 503);
    const b = ctx.body ?? {};
    const company = visibleCompanies(ctx, user).find((c) => companyKey(c.id) === companyKey(b.company));
    if (!company) return ctx.json({ error: { message: 'Company not found' } }, 404);
    if (!['ring', 'scheduled'].includes(b.kind) || !['audio', 'video'].includes(b.mode))
      return ctx.json({ error: { message: 'kind and mode are required' } }, 400);
    const ids = [...new Set((Array.isArray(b.invitees) ? b.invitees : []).map(numeric))];
    const invitees = ids.map(customerOf);
    if (ids.length < 1 || ids.length > 3 || invitees.some((c) => !c || !c.companies.includes(company.id) && !c.isAdmin))
      return ctx.json({ error: { message: 'Invite one to three people of the company' } }, 400);
    if (b.kind === 'scheduled' && !Number.isInteger(b.scheduledAt)) return ctx.json({ error: { message: 'scheduledAt is required' } }, 400);
    const t = now();
    const call = {
      id: randomUUID(),
      company: company.id,
      kind: b.kind,
      mode: b.mode,
      status: b.kind === 'ring' ? 'live' : 'scheduled',
      ...(typeof b.title === 'string' && b.title.trim() ? { title: b.title.trim() } : {}),
      createdBy: person(user),
      invitees: invitees.map(person),
      createdAt: t,
      ...(b.kind === 'ring' ? { startedAt: t } : { scheduledAt: b.scheduledAt }),
    };
    world().calls.unshift(call);
    if (call.kind === 'ring') for (const i of call.invitees) ring(call, i.id, company.name);
    callsChanged();
    ctx.json({ call }, 201);
  });

  const visibleCall = (ctx) => {
    const user = requireUser(ctx);
    if (!user) return null;
    const call = CALL_ID.test(ctx.params.id) ? findCall(ctx.params.id) : null;
    if (!call || !canSee(ctx, user, call)) {
      ctx.json({ error: { message: 'Call not found' } }, 404);
      return null;
    }
    return { user, call };
  };

  app.route('GET', '/app/calls/:id', (ctx) => {
    const v = visibleCall(ctx);
    if (v) ctx.json({ call: v.call });
  });

  app.route('PATCH', '/app/calls/:id', (ctx) => {
    const v = visibleCall(ctx);
    if (!v) return;
    if (!v.user.isAdmin) return ctx.json({ error: { message: 'Only the team moves calls' } }, 403);
    if (v.call.status !== 'scheduled') return ctx.json({ error: { message: 'Only appointments move' } }, 409);
    if (!Number.isInteger(ctx.body?.scheduledAt)) return ctx.json({ error: { message: 'scheduledAt is required' } }, 400);
    v.call.scheduledAt = ctx.body.scheduledAt;
    callsChanged();
    ctx.json({ call: v.call });
  });

  app.route('DELETE', '/app/calls/:id', (ctx) => {
    const v = visibleCall(ctx);
    if (!v) return;
    if (!v.user.isAdmin) return ctx.json({ error: { message: 'Only the team cancels calls' } }, 403);
    endCall(v.call.id, 'cancelled');
    ctx.send(204);
  });

  app.route('POST', '/app/calls/:id/join', (ctx) => {
    const v = visibleCall(ctx);
    if (!v) return;
    const { user, call } = v;
    if (call.status !== 'live' && call.status !== 'scheduled') return ctx.json({ error: { message: 'The call is over' } }, 409);
    if (call.status === 'scheduled') {
      call.status = 'live';
      call.startedAt = now();
      callsChanged();
    }
    const me = { id: numeric(user.id), name: user.displayName, team: !!user.isAdmin };
    ctx.json({ call, me, iceServers: [], ticket: ticketFor('call', me.id, call.id) });
  });

  app.route('POST', '/app/calls/:id/decline', (ctx) => {
    const v = visibleCall(ctx);
    if (!v) return;
    const id = numeric(v.user.id);
    if (stopRing(v.call.id, id, 'declined')) {
      toCall(v.call.id, { t: 'declined', id });
      statePush(v.call.id);
    }
    ctx.send(204);
  });

  app.route('POST', '/app/calls/phone', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    ctx.json({ ticket: ticketFor('presence', numeric(user.id)) });
  });

  // ---- sockets

  app.server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname !== '/app/calls/ws') return;
    const ticket = tickets.get(url.searchParams.get('t') ?? '');
    if (!ticket || ticket.used || ticket.expires < Date.now()) {
      socket.end('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    ticket.used = true;
    wss.handleUpgrade(req, socket, head, (ws) => (ticket.kind === 'presence' ? openPresence(ws, ticket) : openCall(ws, ticket)));
  });

  const keepAlive = (ws, text) => {
    if (text !== 'ping') return false;
    if (!settings().silent) sendTo(ws, 'pong');
    return true;
  };

  function openPresence(ws, { userId }) {
    let set = presence.get(userId);
    if (!set) presence.set(userId, (set = new Set()));
    set.add(ws);
    ws.on('message', (data) => keepAlive(ws, data.toString()));
    ws.on('close', () => set.delete(ws));
    // rings still going for this person reach the new socket too
    for (const [callId, room] of rooms) {
      const call = findCall(callId);
      if (call && room.ringing.has(userId)) {
        const companyOf = world().companies.find((x) => x.id === call.company);
        sendTo(ws, { t: 'ring', callId, until: Date.now() + 1000, from: { name: call.createdBy.name }, companyName: companyOf?.name ?? '', mode: call.mode });
      }
    }
  }

  function openCall(ws, { userId, callId }) {
    const call = findCall(callId);
    const c = customerOf(userId);
    if (!call || !c || (call.status !== 'live')) return ws.close(1000, 'ended');
    const room = roomOf(callId);
    let p = room.participants.get(userId);
    if (p?.ws && p.ws !== ws) {
      const old = p.ws;
      p.ws = null;
      old.close(4001, 'replaced');
    }
    if (!p) {
      p = { id: userId, name: c.displayName, team: !!c.isAdmin, mic: true, cam: false, screen: false, away: false, tracks: [] };
      room.participants.set(userId, p);
    }
    if (p.sessionId) relay.close(p.sessionId);
    p.sessionId = undefined;
    p.tracks = [];
    p.away = false;
    clearTimeout(p.awayTimer);
    p.ws = ws;
    if (room.ringing.has(userId)) stopRing(callId, userId, 'answered');
    sendTo(ws, { t: 'hello' });
    statePush(callId);

    const answer = (rid, body) => sendTo(ws, { rid, ok: true, ...body });
    const fail = (rid, error) => sendTo(ws, { rid, ok: false, error });
    const session = () => (p.sessionId && p.ws === ws ? relay.get(p.sessionId) : null);

    ws.on('message', async (data) => {
      const text = data.toString();
      if (keepAlive(ws, text)) return;
      let m;
      try {
        m = JSON.parse(text);
      } catch {
        return;
      }
      if (p.ws !== ws) return;
      const rid = m.rid;
      try {
        switch (m.t) {
          case 'media':
            for (const k of ['mic', 'cam', 'screen']) if (typeof m[k] === 'boolean') p[k] = m[k];
            statePush(callId);
            return;
          case 'session': {
            if (p.sessionId) relay.close(p.sessionId);
            const s = await relay.session();
            // a media connection that failed brings nothing more: the participant connects anew, as
            // after any dropped socket, rather than stay in the call seeing and hearing nobody
            s.onfailed = () => {
              if (p.ws === ws && p.sessionId === s.id) ws.close(4002, 'media failed');
            };
            p.sessionId = s.id;
            p.tracks = [];
            answer(rid, {});
            statePush(callId);
            return;
          }
          case 'push': {
            const s = session();
            if (!s) return fail(rid, 'no session');
            const r = await s.push(m);
            for (const t of m.tracks) p.tracks = [...p.tracks.filter((x) => x.mid !== t.mid), { trackName: t.trackName, kind: t.kind, mid: t.mid }];
            answer(rid, r);
            statePush(callId);
            return;
          }
          case 'close': {
            const s = session();
            if (!s) return fail(rid, 'no session');
            p.tracks = p.tracks.filter((t) => !(m.mids ?? []).includes(t.mid));
            statePush(callId);
            answer(rid, await s.unpublish(m));
            return;
          }
          case 'pull': {
            const s = session();
            if (!s) return fail(rid, 'no session');
            return answer(rid, await s.pull(m));
          }
          case 'renegotiate': {
            const s = session();
            if (!s) return fail(rid, 'no session');
            return answer(rid, await s.renegotiate(m));
          }
          case 'recording':
            if (!p.team) return fail(rid, 'only the team records');
            room.recording = m.on ? { name: p.name } : null;
            answer(rid, {});
            statePush(callId);
            return;
          case 'ring':
            if (!p.team) return fail(rid, 'only the team rings');
            ring(call, numeric(m.id), m.companyName);
            answer(rid, {});
            statePush(callId);
            return;
          case 'leave':
            answer(rid, {});
            if (room.recording && room.recording.name === p.name) room.recording = null;
            p.ws = null;
            removeParticipant(callId, userId);
            return;
          case 'end':
            if (!p.team) return fail(rid, 'only the team ends calls');
            answer(rid, {});
            endCall(callId, 'ended');
            return;
          default:
            if (rid !== undefined) fail(rid, `unknown request ${m.t}`);
        }
      } catch (e) {
        if (rid !== undefined) fail(rid, String(e?.message ?? e));
      }
    });

    ws.on('close', () => {
      if (p.ws !== ws) return;
      p.ws = null;
      if (!rooms.has(callId)) return;
      // gone without "leave": away until they come back or two minutes pass
      if (p.sessionId) relay.close(p.sessionId);
      p.sessionId = undefined;
      p.tracks = [];
      p.away = true;
      p.awayTimer = setTimeout(() => removeParticipant(callId, userId), 120000);
      statePush(callId);
    });
  }

  // ---- test controls

  app.route('GET', '/__demo/calls', (ctx) => {
    const out = {};
    for (const [id, room] of rooms)
      out[id] = {
        participants: [...room.participants.values()].map(({ ws, awayTimer, ...rest }) => ({ ...rest, connected: !!ws })),
        ringing: [...room.ringing.keys()],
        recording: room.recording,
      };
    ctx.json({
      calls: world().calls,
      rooms: out,
      presence: Object.fromEntries([...presence].map(([k, v]) => [k, v.size])),
      relay: relay.stats(),
      settings: settings(),
    });
  });

  app.route('POST', '/__demo/calls', (ctx) => {
    Object.assign(settings(), ctx.body ?? {});
    ctx.json(settings());
  });

  app.route('POST', '/__demo/calls/kill', (ctx) => {
    const { email, kind = 'call' } = ctx.body ?? {};
    const who = email ? numeric(world().customers.find((c) => c.email === email)?.id) : null;
    let n = 0;
    if (kind === 'presence' || kind === 'all')
      for (const [id, set] of presence) if (!who || id === who) for (const ws of set) (ws.terminate(), n++);
    if (kind === 'call' || kind === 'all')
      for (const room of rooms.values()) for (const p of room.participants.values()) if (p.ws && (!who || p.id === who)) (p.ws.terminate(), n++);
    ctx.json({ killed: n });
  });

  app.route('POST', '/__demo/calls/hold', (ctx) => {
    const { email, kind = 'video', on = true } = ctx.body ?? {};
    const who = numeric(world().customers.find((c) => c.email === email)?.id);
    const names = [];
    for (const room of rooms.values())
      for (const p of room.participants.values()) if (p.id === who) for (const t of p.tracks) if (t.kind === kind) names.push(t.trackName);
    if (on) for (const n of names) relay.held.add(n);
    else for (const n of names) relay.held.delete(n);
    ctx.json({ held: [...relay.held] });
  });

  app.route('POST', '/__demo/calls/push', (ctx) => {
    const { email, message } = ctx.body ?? {};
    const who = numeric(world().customers.find((c) => c.email === email)?.id);
    toPresence(who, message);
    ctx.json({ sockets: presence.get(who)?.size ?? 0 });
  });
}
