// Seeds of route modules: each adds to the world after the base seed and again after every reset,
// by wrapping the world property that routes/modules.js defines.
export function extendWorld(app, extend) {
  const held = Object.getOwnPropertyDescriptor(app.state, 'world');
  let world = extend(held?.get ? held.get() : app.state.world);
  Object.defineProperty(app.state, 'world', {
    configurable: true,
    enumerable: true,
    get: () => (held?.get ? held.get() : world),
    set: (w) => {
      if (held?.set) {
        held.set(w);
        extend(held.get());
      } else world = extend(w);
    },
  });
}

export const now = () => Math.floor(Date.now() / 1000);
export const DAY = 86400;
export const STAFF = 'gid://shopify/Customer/9002';
export const CLIENT = 'gid://shopify/Customer/9001';

export function addItem(world, data, extra = {}) {
  const at = extra.createdAt ?? now() - 5 * DAY;
  return {
    id: `it-${++world.nextId}`,
    data,
    position: extra.position ?? at,
    authorRole: extra.authorRole ?? 'admin',
    authorCustomerId: extra.authorCustomerId ?? STAFF,
    createdAt: at,
    updatedAt: extra.updatedAt ?? at,
  };
}

/** Adds blocks (with their items) to a module instance of a company; the instance is made when missing. */
export function addBlocks(world, company, instance, blocks, { module, label = '', first = false } = {}) {
  const list = world.modules[`gid://shopify/Company/${company}`];
  let m = list.find((x) => x.instance === instance);
  if (!m) {
    m = { id: module, instance, label, status: 'active', blocks: [] };
    list.push(m);
  }
  const defs = blocks.map(([def]) => def);
  m.blocks = first ? [...defs, ...(m.blocks ?? [])] : [...(m.blocks ?? []), ...defs];
  for (const [def, items] of blocks) world.blocks[`${company}/${instance}/${def.key}`] = items;
  return m;
}
