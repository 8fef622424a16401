import { customerFor } from './tokens.js';

/** The signed-in customer of an /app request, or null after answering 401. */
export function requireUser(ctx) {
  const user = customerFor(ctx.state, ctx.req.headers.authorization);
  if (!user) {
    ctx.json({ error: { message: 'Sign in again' } }, 401);
    return null;
  }
  return user;
}

/**
 * The companies the user may see: a client their own; a staff member every client company, or the one
 * company while viewing the app as that client.
 */
export function visibleCompanies(ctx, user) {
  const world = ctx.state.world;
  const as = ctx.req.headers['x-tavlo-as-client'];
  if (user.isAdmin && as) return world.companies.filter((c) => c.id.endsWith(`/${as}`));
  if (user.isAdmin) return world.companies;
  return world.companies.filter((c) => user.companies.includes(c.id));
}
