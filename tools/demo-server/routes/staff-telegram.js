// The team's notice channels of the staff console: the staff Telegram bot (its state, linking one's own
// Telegram through a start code, the test message, unlinking) and a company's webhook test.
//
// Telegram itself is played by a page of this server: the link's address opens it, and its Start button
// confirms the code as pressing Start in the bot's chat would. GET /__demo/notices lists the test
// messages "sent"; POST /__demo/telegram {bot} sets the bot's name (null: no bot set up).
import { randomBytes } from 'node:crypto';
import { extendWorld, now } from '../lib/extend.js';
import { staffRoute } from './staff-console.js';

const LINK_SECONDS = 600;

const seedTelegram = (w) => {
  w.teamTelegram ??= {
    bot: 'tavlo_team_bot',
    // customer id → name of the staff members who linked their Telegram
    links: { 'gid://shopify/Customer/9003': 'Sara Conti' },
    pending: {},
    sent: [],
  };
  return w;
};

const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export default function register(app) {
  extendWorld(app, seedTelegram);
  const tg = (ctx) => ctx.state.world.teamTelegram;

  staffRoute(app, 'GET', '/app/admin/telegram', (ctx, user) => {
    const t = tg(ctx);
    if (!t.bot) return ctx.json({ bot: '', linked: false, admins: [] });
    ctx.json({
      bot: t.bot,
      linked: user.id in t.links,
      admins: Object.entries(t.links).map(([customerId, name]) => ({ customerId, name })),
    });
  });

  staffRoute(app, 'POST', '/app/admin/telegram/link', (ctx, user) => {
    const t = tg(ctx);
    if (!t.bot) return ctx.json({ error: { message: 'Il bot Telegram del team non è configurato' } }, 409);
    const code = randomBytes(6).toString('hex');
    const expiresAt = now() + LINK_SECONDS;
    t.pending[code] = { customerId: user.id, name: user.displayName, expiresAt };
    const scheme = ctx.req.socket.encrypted ? 'https' : 'http';
    ctx.json({ url: `${scheme}://${ctx.req.headers.host}/__demo/telegram/start/${code}`, code, expiresAt });
  });

  staffRoute(app, 'DELETE', '/app/admin/telegram/link', (ctx, user) => {
    delete tg(ctx).links[user.id];
    ctx.send(204);
  });

  staffRoute(app, 'POST', '/app/admin/telegram/test', (ctx, user) => {
    const t = tg(ctx);
    if (!(user.id in t.links)) return ctx.json({ error: { message: 'Il tuo Telegram non è collegato' } }, 409);
    t.sent.push({ channel: 'telegram', to: user.id, at: now() });
    ctx.send(204);
  });

  staffRoute(app, 'POST', '/app/admin/companies/:c/webhook-test', (ctx) => {
    const url = String(ctx.body?.url ?? '');
    let parsed = null;
    try {
      parsed = new URL(url);
    } catch {}
    if (!parsed || parsed.protocol !== 'https:') return ctx.json({ error: { message: 'Il webhook deve essere un indirizzo https' } }, 400);
    tg(ctx).sent.push({ channel: 'webhook', company: ctx.params.c, url, name: String(ctx.body?.company ?? ''), at: now() });
    ctx.send(204);
  });

  // The bot's chat, as the link opens it: pressing Start sends "/start CODE".
  app.route('GET', '/__demo/telegram/start/:code', (ctx) => {
    const p = tg(ctx).pending[ctx.params.code];
    const bot = escapeHtml(tg(ctx).bot ?? '');
    if (!p) return ctx.html(`<!doctype html><title>@${bot}</title><p>Codice scaduto o sconosciuto.</p>`, 404);
    ctx.html(`<!doctype html><meta charset="utf-8"><title>@${bot}</title>
<main style="font-family:sans-serif;max-width:28rem;margin:4rem auto;text-align:center">
<h1>@${bot}</h1><p>Telegram (demo): premi Avvia per collegare ${escapeHtml(p.name)}.</p>
<form method="post"><button id="start" style="font-size:1.2rem;padding:.5rem 2rem">Avvia</button></form></main>`);
  });
  app.route('POST', '/__demo/telegram/start/:code', (ctx) => {
    const t = tg(ctx);
    const p = t.pending[ctx.params.code];
    if (!p || p.expiresAt < now()) return ctx.html('<!doctype html><p>Codice scaduto o sconosciuto.</p>', 404);
    delete t.pending[ctx.params.code];
    t.links[p.customerId] = p.name;
    ctx.html(`<!doctype html><meta charset="utf-8"><p id="linked">Collegato a @${escapeHtml(t.bot)}.</p>`);
  });

  app.route('GET', '/__demo/notices', (ctx) => ctx.json({ sent: tg(ctx).sent }));
  app.route('POST', '/__demo/telegram', (ctx) => {
    if (ctx.body && 'bot' in ctx.body) tg(ctx).bot = ctx.body.bot || null;
    ctx.json({ bot: tg(ctx).bot });
  });
}
