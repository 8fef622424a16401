// The shop platform's customer-account API: the account query, authorised by the raw access token.
import { NAMESPACE, SHOP_ID } from '../lib/seed.js';
import { customerFor } from '../lib/tokens.js';

export default function register(app) {
  app.route('POST', `/${SHOP_ID}/account/customer/api/2026-10/graphql`, (ctx) => {
    const customer = customerFor(ctx.state, ctx.req.headers.authorization);
    if (!customer) return ctx.json({ errors: [{ message: 'Unauthorized' }] }, 401);
    const query = ctx.body?.query ?? '';
    if (!/customer\s*\{/.test(query)) return ctx.json({ errors: [{ message: 'unsupported query' }] });
    if (ctx.body?.variables?.ns !== NAMESPACE) return ctx.json({ errors: [{ message: `unknown metafield namespace ${ctx.body?.variables?.ns}` }] });
    const world = ctx.state.world;
    const nodes = customer.companies.map((id) => {
      const c = world.companies.find((x) => x.id === id);
      return {
        company: {
          id: c.id,
          name: c.name,
          logo: c.logo ? { reference: { image: { url: c.logo.url, altText: c.logo.alt ?? null } } } : null,
          color: c.color ? { value: c.color } : null,
          colorSecondary: c.colorSecondary ? { value: c.colorSecondary } : null,
        },
      };
    });
    ctx.json({
      data: {
        customer: {
          displayName: customer.displayName,
          emailAddress: { emailAddress: customer.email },
          companyContacts: { nodes },
        },
      },
    });
  });
}
