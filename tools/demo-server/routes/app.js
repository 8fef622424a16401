// The product's API server under /app: the user, the modules, the error endpoint (the staff's console
// is routes/staff-console.js).
import { requireUser, visibleCompanies } from '../lib/auth.js';
import { customerFor } from '../lib/tokens.js';

export default function register(app) {
  app.route('GET', '/app/me', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    // customerId: the account's global id, whose last segment is the person's id among a company's people
    ctx.json({ id: user.id, customerId: user.id, email: user.email, name: user.displayName, isAdmin: user.isAdmin });
  });

  app.route('GET', '/app/modules', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const asked = String(ctx.req.headers['x-tavlo-modules'] ?? '').split(',').filter(Boolean);
    const companies = visibleCompanies(ctx, user).map((c) => ({
      id: c.id,
      modules: (ctx.state.world.modules[c.id] ?? []).filter((m) => asked.length === 0 || asked.includes(m.id) || m.id === 'unknown_module')
        // Team-only blocks are not listed to a client.
        .map((m) => (user.isAdmin || !m.blocks?.some((b) => b.visibility === 'admin') ? m : { ...m, blocks: m.blocks.filter((b) => b.visibility !== 'admin') })),
    }));
    ctx.json({ companies });
  });

  // Error reports are taken with or without a session.
  app.route('POST', '/app/errors', (ctx) => {
    const user = customerFor(ctx.state, ctx.req.headers.authorization);
    ctx.state.world.errors.push({ ...(ctx.body ?? {}), user: user?.email ?? null, authorization: !!ctx.req.headers.authorization });
    ctx.send(204);
  });
}
