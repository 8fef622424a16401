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

/** The companies the user may see; a staff member viewing as a client sees that company only. */
export function visibleCompanies(ctx, user) {
  const world = ctx.state.world;
  const as = ctx.req.headers['x-tavlo-as-client'];
  const ids = user.isAdmin && as ? world.companies.filter((c) => c.id.endsWith(`/${as}`)).map((c) => c.id) : user.companies;
  return world.companies.filter((c) => ids.includes(c.id));
}
