// People of a company, the user's profile and the to-do list of the home page.
import { requireUser } from '../lib/auth.js';
import { viewer } from './blocks.js';

export default function register(app) {
  app.route('GET', '/app/people/:c', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    ctx.json({ people: ctx.state.world.people?.[ctx.params.c] ?? [] });
  });

  app.route('GET', '/app/todo/:c', (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    ctx.json({ items: ctx.state.world.todo?.[ctx.params.c] ?? [] });
  });

  const profileOf = (world, user) => {
    world.profiles[user.id] ??= {
      firstName: user.displayName.split(' ')[0] ?? '', lastName: user.displayName.split(' ').slice(1).join(' '),
      phone: '', email: user.email, avatarUrl: null, locale: null,
    };
    return world.profiles[user.id];
  };

  app.route('GET', '/app/profile', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    ctx.json(profileOf(ctx.state.world, user));
  });

  app.route('PATCH', '/app/profile', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    if (ctx.req.headers['x-tavlo-as-client']) return ctx.json({ error: { message: 'View-as is read-only' } }, 403);
    const p = profileOf(ctx.state.world, user);
    for (const k of ['firstName', 'lastName', 'phone', 'locale']) if (k in (ctx.body ?? {})) p[k] = ctx.body[k];
    ctx.json(p);
  });

  app.route('PUT', '/app/profile/avatar', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    if (ctx.req.headers['x-tavlo-as-client']) return ctx.json({ error: { message: 'View-as is read-only' } }, 403);
    const type = String(ctx.req.headers['content-type'] || '');
    if (!/^image\/(png|jpeg|webp)$/.test(type)) return ctx.json({ error: { message: 'La foto deve essere PNG, JPG o WebP.' } }, 415);
    const p = profileOf(ctx.state.world, user);
    p.avatarUrl = `data:${type};base64,${Buffer.from(ctx.raw).toString('base64')}`;
    ctx.json({ avatarUrl: p.avatarUrl });
  });

  app.route('DELETE', '/app/profile/avatar', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    if (ctx.req.headers['x-tavlo-as-client']) return ctx.json({ error: { message: 'View-as is read-only' } }, 403);
    profileOf(ctx.state.world, user).avatarUrl = null;
    ctx.json({ avatarUrl: null });
  });
}
