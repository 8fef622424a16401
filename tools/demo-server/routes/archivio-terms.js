// The always-hidden terms of each archive module instance: a list of texts that the interface hands to
// the anonymiser, shared by the company's users and the staff. Kept per company and instance.
import { viewer } from './blocks.js';

const MAX_TERMS = 500;
const MAX_LENGTH = 200;

// A seed list for the demo company's archive, so the settings dialog shows one.
const SEED = { '102/ar-1': ['Progetto Aurora', 'Fornitore Bianchi'] };

function archiveOf(ctx, v) {
  const mod = (ctx.state.world.modules[v.company.id] ?? []).find((m) => m.instance === ctx.params.i && m.id === 'archivio');
  if (!mod) {
    ctx.json({ error: { message: 'Modulo non trovato' } }, 404);
    return null;
  }
  const world = ctx.state.world;
  world.archivioTerms ??= {};
  const key = `${ctx.params.c}/${ctx.params.i}`;
  world.archivioTerms[key] ??= [...(SEED[key] ?? [])];
  return { world, key };
}

/** The stored form of a list: each text trimmed, blank ones and repeats left out. */
export function cleanTerms(list) {
  const out = [];
  for (const t of list) {
    const v = t.trim();
    if (v !== '' && !out.includes(v)) out.push(v);
  }
  return out;
}

export default function register(app) {
  const base = '/app/archivio/:c/:i/terms';

  app.route('GET', base, (ctx) => {
    const v = viewer(ctx);
    if (!v) return;
    const a = archiveOf(ctx, v);
    if (!a) return;
    ctx.json({ terms: a.world.archivioTerms[a.key] });
  });

  app.route('PUT', base, (ctx) => {
    const v = viewer(ctx, { write: true });
    if (!v) return;
    const a = archiveOf(ctx, v);
    if (!a) return;
    const terms = ctx.body?.terms;
    if (!Array.isArray(terms) || terms.length > MAX_TERMS || terms.some((t) => typeof t !== 'string' || t.length > MAX_LENGTH || t.includes('\0'))) {
      return ctx.json({ error: { message: `terms: a list of at most ${MAX_TERMS} texts of at most ${MAX_LENGTH} characters` } }, 400);
    }
    a.world.archivioTerms[a.key] = cleanTerms(terms);
    ctx.json({ terms: a.world.archivioTerms[a.key] });
  });
}
