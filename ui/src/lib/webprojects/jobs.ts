// Deploy, GitHub and script jobs: fresh Claude Code turns with a fixed prompt and a narrow tool list.
import type { ProjectRecord } from './model';
import { oneSpace } from './review-files';

export const DEPLOY_BASE_TOOLS = ['Read', 'Glob', 'Grep', 'Edit', 'Write', 'TodoWrite', 'Skill'];
export type DeployJob = 'webflow' | 'shopify_push' | 'shopify_publish' | 'cloudflare' | 'void' | 'github';

export function projectSlug(name: string): string {
	const slug = name
		.normalize('NFKD')
		.replace(/[\u0300-\u036f]/g, '')
		.toLowerCase()
		.replace(/[^a-z0-9]+/g, '-')
		.replace(/^-+|-+$/g, '')
		.slice(0, 60);
	return slug || 'progetto';
}

/** A bucket name as the storage accepts it: 3 to 63 lowercase letters, digits and hyphens, no hyphen at either end. */
export const validBucket = (name: string) => /^[a-z0-9][a-z0-9-]{1,61}[a-z0-9]$/.test(name);

const ASK = 'Se ti manca qualcosa (un accesso, un nome), scrivi .tavlo/ask.json e chiudi il turno.';
const RESULT = 'Alla fine scrivi .tavlo/result.json come dicono le convenzioni (CLAUDE.md).';

export function deployJob(job: DeployJob, project: ProjectRecord): { prompt: string; bash: string[] } {
	const n = project.name;
	switch (job) {
		case 'webflow':
			return { prompt: `Pubblica il sito Webflow del progetto «${n}» (il sito è in .tavlo/requirements.json) con il server MCP di Webflow, su tutti i suoi domini. Prima controlla che non ci siano problemi evidenti (pagine vuote, link rotti); se ce ne sono, non pubblicare e scrivili nel risultato. Non modificare il sito. ${ASK} ${RESULT} In urls metti site.`, bash: [] };
		case 'shopify_push':
			return { prompt: `Carica il tema del progetto «${n}» sul negozio (in .tavlo/requirements.json) come tema NON pubblicato: prima \`shopify theme check\`, poi \`shopify theme push --unpublished\` (o aggiorna il tema di sviluppo già creato da questo progetto, il suo id è in .tavlo/project.json se c'è). **Mai pubblicarlo.** ${ASK} ${RESULT} In urls metti preview (l'anteprima del tema) e editor.`, bash: ['Bash(shopify:*)'] };
		case 'shopify_publish':
			return { prompt: `Il team ha confermato: pubblica come tema principale il tema caricato da questo progetto («${n}») con \`shopify theme publish\`. Se non c'è ancora un tema caricato, non fare niente e dillo nel risultato. ${ASK} ${RESULT} In urls metti site.`, bash: ['Bash(shopify:*)'] };
		case 'cloudflare':
			return { prompt: `Pubblica il progetto «${n}» su Cloudflare, sull'account **del cliente** (quello con cui wrangler ha fatto l'accesso su questo computer, mai un altro). Controlla \`npx wrangler whoami\`: se non c'è accesso, chiedi con .tavlo/ask.json di fare \`npx wrangler login\` nel Terminale e chiudi il turno. Poi build e \`npx wrangler deploy\` (con le risorse che servono: D1, KV, R2, solo se il progetto le usa). Non toccare i DNS senza chiedere. ${RESULT} In urls metti site.`, bash: ['Bash(npm:*)', 'Bash(pnpm:*)', 'Bash(npx:*)', 'Bash(node:*)'] };
		case 'void':
			return { prompt: `Pubblica l'app Void del progetto «${n}» su Cloudflare, sull'account **del cliente**, come dice l'handbook: \`pnpm void deploy\` (build, risorse, migrazioni e pubblicazione in un comando), mai \`wrangler deploy\`. Se il progetto non è ancora collegato a un account, chiedi con .tavlo/ask.json di lanciare \`pnpm void connect --platform cloudflare\` nel Terminale (accesso e scelta dell'account del cliente) e chiudi il turno. Prima \`pnpm void prepare\` e \`pnpm check\`, e \`pnpm void env check --remote\`: se manca un secret obbligatorio chiedilo con .tavlo/ask.json e mettilo con \`pnpm void secret put\`, mai nel codice. Se lo schema è cambiato serve la migrazione in db/migrations/: il deploy si ferma senza. Dopo, controlla \`pnpm void project logs\`. Non toccare i DNS né i domini senza chiedere. ${RESULT} In urls metti site.`, bash: ['Bash(pnpm:*)', 'Bash(npx:*)', 'Bash(node:*)'] };
		case 'github':
			return { prompt: `Salva il progetto «${n}» su GitHub, in un repository **privato** dell'account con cui \`gh\` ha fatto l'accesso su questo computer. Controlla \`gh auth status\`. Se il progetto non ha ancora un remote, crea il repository con \`gh repo create ${projectSlug(n)} --private --source . --push\`; altrimenti fai commit delle modifiche con un messaggio che dice cosa è cambiato, e push. Prima controlla che .gitignore escluda segreti e build (.env, .dev.vars, node_modules, dist) e che .tavlo/ resti fuori. ${ASK} ${RESULT} In urls metti repo.`, bash: ['Bash(git:*)', 'Bash(gh:*)'] };
	}
}

/** The script job's prompt, or null when the record's bucket is not a valid bucket name. */
export function scriptJob(request: string, project: ProjectRecord): { prompt: string; bash: string[] } | null {
	const bucket = project.scripts?.bucket ?? '';
	if (!validBucket(bucket)) return null;
	const slug = projectSlug(project.name);
	const base = `${(project.scripts?.publicUrl ?? '').replace(/\/+$/, '')}/${slug}`;
	const prompt =
		`Crea uno script custom per il sito Webflow del progetto «${project.name}»: ${oneSpace(request)}\n\n` +
		`Mettilo in scripts/<nome>.js (e scripts/<nome>.css solo se serve), leggibile, senza dipendenze, che parte quando il DOM è pronto e non rompe niente se gli elementi mancano. Usa il server MCP di Webflow solo per leggere classi e struttura delle pagine, non per modificare il sito. Caricalo sull'R2 del cliente: \`npx wrangler r2 object put ${bucket}/${slug}/<file> --file scripts/<file> --remote\` con il content-type giusto. L'indirizzo pubblico è ${base}/<file>. ${ASK} ${RESULT} In urls metti script (e style se c'è il CSS); in next metti il tag da incollare nel sito (<script src="…" defer></script>, e <link rel="stylesheet" href="…"> se c'è il CSS).`;
	return { prompt, bash: ['Bash(npx wrangler r2:*)', 'Bash(npx wrangler whoami:*)'] };
}

/** The record's scripts list after a script turn's result: a done turn with a new script address adds one item. */
export function scriptItemsAfter(project: ProjectRecord, result: { status: string; summary: string; urls: Record<string, string>; next?: string[] } | null) {
	const items = [...(project.scripts?.items ?? [])];
	if (!result || result.status !== 'done') return items;
	const url = result.urls.script;
	if (!url || items.some((i) => i.url === url)) return items;
	const file = url.split('/').pop() ?? url;
	// Claude's own tag (it may carry the stylesheet too) when its to-do list gives one.
	const embed = (result.next ?? []).find((n) => n.includes('<script')) ?? `<script src="${url}" defer></script>`;
	items.push({ name: result.summary.slice(0, 120), file, url, embed });
	return items;
}
