// The conventions of each web-project type, which the interface writes into a new project's CLAUDE.md
// and skill: what to ask the client first, how to build, and the JSON protocol of questions and result.
import { requireUser } from '../lib/auth.js';

const TYPES = ['webflow', 'lumaro_webflow', 'astro', 'lumaro_astro', 'sveltekit', 'shopify', 'hono', 'void'];
const VERSION = '2026-12-1';

const ASK = {
  webflow: ['il sito Webflow (dominio o id del sito)', 'il file Figma, se c\'è', 'i siti di riferimento'],
  lumaro_webflow: ['il sito Webflow', 'il negozio Shopify', 'il file Figma, se c\'è'],
  astro: ['il dominio', 'il file Figma, se c\'è', 'i siti di riferimento', 'le pagine'],
  lumaro_astro: ['il negozio Shopify', 'il dominio', 'il file Figma, se c\'è'],
  sveltekit: ['il dominio', 'il file Figma, se c\'è', 'le pagine o le funzioni'],
  shopify: ['il negozio Shopify (store)', 'il tema di partenza', 'il file Figma, se c\'è'],
  hono: ['le risorse dell\'API', 'chi la chiama', 'i dati da salvare'],
  void: ['chi usa l\'app', 'i dati da gestire', 'i ruoli e gli accessi'],
};

function markdown(type) {
  return [
    `# Convenzioni Tavlo: ${type}`,
    '',
    '## Requisiti da chiedere nel primo turno',
    '',
    ...ASK[type].map((a) => `- ${a}`),
    '',
    '## Protocollo con l\'app Tavlo',
    '',
    '- Per chiedere qualcosa scrivi `.tavlo/ask.json`: `{"questions": [{"id", "question", "kind", "options", "why"}]}` con `kind` "text", "choice", "multi" o "confirm"; poi chiudi il turno.',
    '- Alla fine di ogni turno scrivi `.tavlo/result.json`: `{"status": "done" | "partial" | "failed", "summary", "decisions", "next", "urls"}`.',
    '- I requisiti raccolti vanno in `.tavlo/requirements.json`.',
    '- Non toccare `.tavlo/project.json`.',
    '',
  ].join('\n');
}

export default function register(app) {
  app.route('GET', '/app/conventions/:type', (ctx) => {
    if (!requireUser(ctx)) return;
    const type = ctx.params.type;
    if (!TYPES.includes(type)) return ctx.json({ error: { message: 'Tipo di progetto sconosciuto' } }, 404);
    ctx.json({ version: VERSION, markdown: markdown(type) });
  });
}
