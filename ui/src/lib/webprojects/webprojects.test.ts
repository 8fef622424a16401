import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { ClaudeEvent, McpServerEntry } from '$lib/claude';
import { parseAskFile, parseProjectFile, parseResultFile, type ProjectFiles } from './files';
import { rankSiteIcons, readIconFile, fetchSiteIcon } from './icons';
import { deployJob, projectSlug, scriptJob, scriptItemsAfter, validBucket } from './jobs';
import { startScriptJob } from './run-jobs';
import { allowedToolsFor, iterateToolsFor, type ProjectRecord } from './model';
import { PreviewController } from './preview.svelte';
import { readReviewAnswer, reviewNoteFile, reviewPrompt, reviewReadme, reviewToolsFor, UNTRUSTED_RULE } from './review-files';
import { ReviewClaudeRun } from './review-run.svelte';
import { makeClaudeHandoff } from './claude-handoff.svelte';
import { defaultIterateDeps, IterateNotes, iterateOpenable, iteratePrompt } from './iterate.svelte';
import { localeStore } from '$lib/i18n';
import { ProjectSession, ProjectStore, type ProjectDeps } from './store.svelte';
import { siteNavItems } from './site-nav';

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
const servers = (...list: McpServerEntry[]) => ({ mcpServers: async () => list });
const rec = (over: Partial<ProjectRecord> = {}): ProjectRecord => ({ v: 1, companyId: '101', instance: 'sb-1', type: 'astro', name: 'Sito', ...over });

/** An in-memory project folder tree behind the project commands, with a scripted Claude Code run. */
function world() {
	const disk = new Map<string, string | Uint8Array>();
	const calls: { command: string; args: Record<string, unknown> }[] = [];
	const runs: { request: Record<string, unknown>; emit: (e: ClaudeEvent) => void }[] = [];
	const stops: number[] = [];
	let list: [string, string][] = [];
	let nextId = 1;
	let idGate: Promise<void> | null = null;
	const files: ProjectFiles = {
		write: async (p, rel, data) => void disk.set(`${p}/${rel}`, data),
		read: async (p, rel) => {
			const v = disk.get(`${p}/${rel}`);
			return typeof v === 'string' ? v : null;
		},
		remove: async (p, rel) => void disk.delete(`${p}/${rel}`),
	};
	const deps: ProjectDeps = {
		invoke: (async (command: string, args: Record<string, unknown> = {}) => {
			calls.push({ command, args });
			if (command === 'project_list') return list;
			if (command === 'project_create') return `/home/u/Tavlo/${args.company}/${args.name}`;
			if (command === 'project_trash') return null;
			throw new Error(`unexpected ${command}`);
		}) as never,
		files,
		bridge: {
			run: (async (request: Record<string, unknown>, emit: (e: ClaudeEvent) => void) => {
				runs.push({ request, emit });
				if (idGate) await idGate;
				return nextId++;
			}) as never,
			stop: async (id: number) => {
				stops.push(id);
				return null;
			},
			mcpServers: async () => [],
		},
		conventions: async () => ({ version: '7', markdown: fixture('conventions.md') }),
		now: () => new Date('2026-12-16T09:00:00.000Z'),
	};
	return {
		disk, calls, runs, stops, deps, files,
		setList: (l: [string, string][]) => (list = l),
		gate: (p: Promise<void> | null) => (idGate = p),
	};
}
const tick = () => new Promise((r) => setTimeout(r, 0));
async function settle() {
	for (let i = 0; i < 10; i++) await tick();
}

describe('project store', () => {
	it('keeps only the projects of its company and instance, ordered by name, and drops a vanished selection', async () => {
		const w = world();
		const s = new ProjectStore('101', 'sb-1', w.deps);
		w.setList([
			['/t/A/Sito 2', JSON.stringify(rec({ name: 'Sito' }))],
			['/t/A/Alfa', JSON.stringify(rec({ name: 'Zeta' }))],
			['/t/A/Other', JSON.stringify(rec({ name: 'Beta', instance: 'sb-2' }))],
			['/t/A/Firm', JSON.stringify(rec({ name: 'Gamma', companyId: '102' }))],
			['/t/A/v2', JSON.stringify({ ...rec({ name: 'V2' }), v: 2 })],
			['/t/A/wix', JSON.stringify(rec({ name: 'Wix', type: 'wix' as never }))],
			['/t/A/noname', JSON.stringify({ ...rec(), name: 5 })],
			['/t/A/bad', '{'],
		]);
		s.selected = '/t/A/gone';
		await s.load();
		expect(s.projects.map((e) => [e.path, e.project.name])).toEqual([['/t/A/Sito 2', 'Sito'], ['/t/A/Alfa', 'Zeta']]);
		expect(s.selected).toBeNull();
		expect(s.loaded).toBe(true);
		const other = new ProjectStore('101', 'sb-2', w.deps);
		await other.load();
		expect(other.projects.map((e) => e.project.name)).toEqual(['Beta']);
	});

	it('counts a failing project_list as an empty list', async () => {
		const w = world();
		const s = new ProjectStore('101', 'sb-1', { ...w.deps, invoke: (async () => { throw new Error('x'); }) as never });
		await s.load();
		expect(s.projects).toEqual([]);
		expect(s.loaded).toBe(true);
	});

	it('writes the record, CLAUDE.md and SKILL.md byte for byte and starts the first turn', async () => {
		const w = world();
		const s = new ProjectStore('101', 'sb-1', w.deps);
		const created = JSON.stringify(rec({ name: 'Caffè Ôltre' }));
		const origInvoke = w.deps.invoke;
		w.deps.invoke = (async (c: string, a?: Record<string, unknown>) => {
			if (c === 'project_list') return [['/home/u/Tavlo/Officina/Caffè Ôltre', created]];
			return origInvoke(c as never, a as never);
		}) as never;
		const path = await s.create('Officina', 'astro', { name: '  Caffè Ôltre ', goal: 'Un sito per il bar' });
		expect(path).toBe('/home/u/Tavlo/Officina/Caffè Ôltre');
		expect(w.calls.find((c) => c.command === 'project_create')?.args).toEqual({ company: 'Officina', name: 'Caffè Ôltre' });
		expect(w.disk.get(`${path}/CLAUDE.md`)).toBe(fixture('CLAUDE.md'));
		expect(w.disk.get(`${path}/.claude/skills/tavlo-conventions/SKILL.md`)).toBe(fixture('SKILL.md'));
		expect(w.disk.get(`${path}/.tavlo/project.json`)).toBe(
			JSON.stringify({ v: 1, companyId: '101', instance: 'sb-1', type: 'astro', name: 'Caffè Ôltre', createdAt: '2026-12-16T09:00:00.000Z', answers: { name: '  Caffè Ôltre ', goal: 'Un sito per il bar' }, conventions: { version: '7' } }, null, 2),
		);
		expect(s.selected).toBe(path);
		await settle();
		expect(w.runs).toHaveLength(1);
		expect(w.runs[0].request.prompt).toContain('Crea il progetto «Caffè Ôltre». Usa la skill tavlo-conventions');
		expect(w.runs[0].request).not.toHaveProperty('resume');
	});

	it('sets and clears the look, and drops the session and selection on trash', async () => {
		const w = world();
		const s = new ProjectStore('101', 'sb-1', w.deps);
		w.setList([['/p/a', JSON.stringify(rec({ logo: 'data:image/png;base64,AA==' }))]]);
		await s.load();
		await s.setLook('/p/a', { icon: 'star', logo: null });
		expect(JSON.parse(w.disk.get('/p/a/.tavlo/project.json') as string)).toMatchObject({ icon: 'star' });
		expect(JSON.parse(w.disk.get('/p/a/.tavlo/project.json') as string)).not.toHaveProperty('logo');
		expect(s.projects[0].project.icon).toBe('star');
		await s.setLook('/p/a', { icon: '' });
		expect(s.projects[0].project).not.toHaveProperty('icon');
		const first = s.session('/p/a');
		s.selected = '/p/a';
		w.setList([]);
		await s.trash('/p/a');
		expect(first?.dropped).toBe(true);
		expect(s.selected).toBeNull();
		expect(s.sessions.size).toBe(0);
	});
});

describe('site navigation', () => {
	const marks = (s: ProjectStore, shown: boolean) => siteNavItems(s, shown).map((e) => `${e.project?.name ?? '+'}${e.current ? '*' : ''}`);

	it("lists the instance's projects by name, then the new site; marks the selection only while the instance is on screen", async () => {
		const w = world();
		w.setList([
			['/t/Officina/zeta', JSON.stringify(rec({ name: 'zeta' }))],
			['/t/Officina/Emporio', JSON.stringify(rec({ name: 'Émilie' }))],
			['/t/Officina/alfa', JSON.stringify(rec({ name: 'Alfa', icon: 'store' }))],
			['/t/Officina/altro', JSON.stringify(rec({ name: 'Beta', instance: 'sb-2' }))],
			['/t/Bianchi/sito', JSON.stringify(rec({ name: 'Bianchi', companyId: '102' }))],
		]);
		const s = new ProjectStore('101', 'sb-1', w.deps);
		await s.load();
		const cases: [string | null, boolean, string[]][] = [
			[null, true, ['Alfa', 'Émilie', 'zeta', '+*']],
			[null, false, ['Alfa', 'Émilie', 'zeta', '+']],
			['/t/Officina/Emporio', true, ['Alfa', 'Émilie*', 'zeta', '+']],
			['/t/Officina/Emporio', false, ['Alfa', 'Émilie', 'zeta', '+']],
		];
		for (const [selected, shown, want] of cases) {
			s.selected = selected;
			expect(marks(s, shown), `${selected} ${shown}`).toEqual(want);
		}
		expect(siteNavItems(s, true)[0]).toMatchObject({ path: '/t/Officina/alfa', project: { icon: 'store' } });
	});

	it('shows only the new site when the list cannot be read, and falls back to it when the selected project went', async () => {
		const w = world();
		const failing = new ProjectStore('101', 'sb-1', { ...w.deps, invoke: (async () => { throw new Error('no shell'); }) as never });
		await failing.load();
		expect(marks(failing, true)).toEqual(['+*']);
		w.setList([['/t/Officina/a', JSON.stringify(rec({ name: 'A' }))]]);
		const s = new ProjectStore('101', 'sb-1', w.deps);
		await s.load();
		s.selected = '/t/Officina/a';
		expect(marks(s, true)).toEqual(['A*', '+']);
		// trashed elsewhere: gone from the list at the next load
		w.setList([]);
		await s.load();
		expect(marks(s, true)).toEqual(['+*']);
	});
});

describe('allowedToolsFor', () => {
	const figma = { name: 'figma', url: 'https://mcp.figma.com/mcp', connected: true };
	const shop = { name: 'shopify-dev', url: 'http://127.0.0.1/mcp', connected: true };
	const wf = { name: 'webflow', url: 'https://mcp.webflow.com/sse', connected: true };
	it.each([
		['shopify', [shop, figma], ['Bash(shopify:*)', 'Bash(npm:*)', 'mcp__shopify-dev', 'mcp__figma'], []],
		['webflow', [wf, figma], ['mcp__webflow', 'mcp__figma'], ['Bash(npm:*)', 'Bash(shopify:*)']],
		['hono', [wf, figma, shop], ['Bash(git:*)'], ['mcp__webflow', 'mcp__figma', 'mcp__shopify-dev']],
		['astro', [{ ...figma, connected: false }], ['Bash(node:*)'], ['mcp__figma']],
	] as const)('%s', async (type, list, has, lacks) => {
		const tools = await allowedToolsFor(type, ['mcp__extra'], servers(...list));
		expect(tools.slice(0, 10)).toEqual(['Read', 'Glob', 'Grep', 'Edit', 'Write', 'MultiEdit', 'TodoWrite', 'Skill', 'WebFetch', 'WebSearch']);
		for (const t of has) expect(tools).toContain(t);
		for (const t of lacks) expect(tools).not.toContain(t);
		expect(tools.at(-1)).toBe('mcp__extra');
		expect(new Set(tools).size).toBe(tools.length);
	});
	it('keeps the build tools but no WebFetch for Iterate turns', async () => {
		const tools = await iterateToolsFor('astro', servers());
		expect(tools).not.toContain('WebFetch');
		expect(tools).toContain('Bash(npm:*)');
	});
});

describe('ask and result readers', () => {
	it('reads questions with their limits, kinds and unique ids', () => {
		const many = Array.from({ length: 20 }, (_, i) => ({ question: `Q${i}`, id: `id${i}` }));
		expect(parseAskFile(JSON.stringify({ questions: many }))?.map((q) => q.id)).toEqual(many.slice(0, 15).map((q) => q.id));
		expect(parseAskFile(JSON.stringify({ questions: [{ question: '  ' }] }))).toBeNull();
		expect(parseAskFile('nope')).toBeNull();
		expect(parseAskFile(null)).toBeNull();
		const qs = parseAskFile(JSON.stringify({
			questions: [
				{ question: 'a', id: 'dom' },
				{ question: 'b', kind: 'choice', options: [1, 2] },
				{ question: 'c', kind: 'multi', options: ['x', 3, 'y'] },
				{ question: 'd', id: 'dom' },
				{ question: 'e', kind: 'weird', why: 'w'.repeat(600) },
				{ question: 'f', id: 'x'.repeat(70) },
			],
		}))!;
		expect(qs.map((q) => [q.id, q.kind])).toEqual([['dom', 'text'], ['q2', 'text'], ['q3', 'multi'], ['dom-2', 'text'], ['q5', 'text'], ['x'.repeat(60), 'text']]);
		expect(qs[2].options).toEqual(['x', 'y']);
		expect(qs[4].why).toHaveLength(500);
	});
	it('reads a result, dropping other schemes and unknown statuses', () => {
		expect(parseResultFile(JSON.stringify({ status: 'ok', summary: 's', urls: { site: 'https://a', ftp: 'ftp://b', ['k'.repeat(50)]: 'http://c' }, decisions: ['d', 1], next: 'n' }))).toEqual({
			status: 'partial', summary: 's', decisions: ['d'], next: [], urls: { site: 'https://a', ['k'.repeat(40)]: 'http://c' },
		});
		expect(parseResultFile(JSON.stringify({ status: 'done' }))).toBeNull();
		expect(parseResultFile('{')).toBeNull();
	});
	it('reads only version 1 records of a known type with a text name', () => {
		expect(parseProjectFile(JSON.stringify(rec()))).not.toBeNull();
		expect(parseProjectFile(JSON.stringify({ ...rec(), v: 2 }))).toBeNull();
	});
});

describe('project session turns', () => {
	async function session(over: Partial<ProjectRecord> = {}) {
		const w = world();
		const s = new ProjectSession('/p/a', rec({ session: 'build-1', ...over }), w.deps);
		return { w, s };
	}
	const end = async (w: ReturnType<typeof world>, i: number, code: number | null, before?: () => void) => {
		before?.();
		w.runs[i].emit({ kind: 'exit', code });
		await settle();
	};

	it.each([
		['exit 0', 0, null, 'done', null],
		['exit 1 without stderr', 1, null, 'error', 'exit 1'],
		['exit 2 with stderr', 2, 'boom', 'error', 'boom'],
		['no code', null, null, 'error', 'exit null'],
	] as const)('ends a turn: %s', async (_n, code, stderr, status, error) => {
		const { w, s } = await session();
		await s.run('p', ['Read'], { label: 'build' });
		if (stderr) w.runs[0].emit({ kind: 'stderr', text: stderr });
		await end(w, 0, code);
		expect(s.status).toBe(status);
		expect(s.error).toBe(error);
	});

	it('a stopped turn ends asking when it left questions, stopped when not', async () => {
		for (const leave of [true, false]) {
			const { w, s } = await session();
			await s.run('p', ['Read'], { label: 'build' });
			await s.stop();
			expect(w.stops).toEqual([1]);
			await end(w, 0, 143, () => leave && w.disk.set('/p/a/.tavlo/ask.json', JSON.stringify({ questions: [{ question: 'q' }] })));
			expect(s.status).toBe(leave ? 'asking' : 'stopped');
		}
	});

	it('removes ask.json and result.json before every turn', async () => {
		const { w, s } = await session();
		w.disk.set('/p/a/.tavlo/ask.json', '{"questions":[{"question":"old"}]}');
		w.disk.set('/p/a/.tavlo/result.json', '{"summary":"old"}');
		await s.run('p', ['Read'], { label: 'build' });
		expect(w.disk.has('/p/a/.tavlo/ask.json')).toBe(false);
		expect(w.disk.has('/p/a/.tavlo/result.json')).toBe(false);
	});

	it('answers resume the session that asked, with the last tools and label', async () => {
		const { w, s } = await session();
		await s.run('first', ['Read', 'Bash(npm:*)'], { label: 'build' });
		expect(w.runs[0].request.resume).toBe('build-1');
		w.runs[0].emit({ kind: 'start', model: 'm', sessionId: 'build-2' });
		await end(w, 0, 0, () => w.disk.set('/p/a/.tavlo/ask.json', JSON.stringify({ questions: [{ id: 'dom', question: 'Dominio?' }] })));
		expect(s.status).toBe('asking');
		expect(s.project.session).toBe('build-2');
		await s.answer({ dom: 'morvant.it' });
		expect(w.runs[1].request).toMatchObject({ prompt: '{"answers":{"dom":"morvant.it"}}', resume: 'build-2', allowedTools: ['Read', 'Bash(npm:*)'] });
		expect(s.label).toBe('build');
	});

	it("a fresh job's questions resume the job, never the build session, and leave the record's session", async () => {
		const { w, s } = await session();
		await s.run('deploy', ['Read'], { label: 'deploy', fresh: true });
		expect(w.runs[0].request).not.toHaveProperty('resume');
		w.runs[0].emit({ kind: 'start', model: 'm', sessionId: 'job-9' });
		await end(w, 0, 0, () => w.disk.set('/p/a/.tavlo/ask.json', JSON.stringify({ questions: [{ id: 'acc', question: 'Account?' }] })));
		expect(s.project.session).toBe('build-1');
		expect(JSON.parse(w.disk.get('/p/a/.tavlo/ask.json') as string)).toMatchObject({ session: 'job-9', fresh: true });
		// The page reloads: a new session reads the tie from the file.
		const again = new ProjectSession('/p/a', s.project, w.deps);
		await again.readProtocol();
		expect(again.status).toBe('asking');
		await again.answer({ acc: 'cliente' });
		expect(w.runs[1].request.resume).toBe('job-9');
		w.runs[1].emit({ kind: 'start', model: 'm', sessionId: 'job-9' });
		await end(w, 1, 0);
		expect(again.project.session).toBe('build-1');
		expect(again.label).toBe('deploy');
	});

	it('a stop pressed before the run id came stops the run once it comes', async () => {
		const { w, s } = await session();
		let open!: () => void;
		w.gate(new Promise<void>((r) => (open = r)));
		const started = s.run('p', ['Read'], { label: 'build' });
		await settle();
		await s.stop();
		expect(w.stops).toEqual([]);
		open();
		await started;
		expect(w.stops).toEqual([1]);
		expect(s.status).toBe('stopped');
	});

	it('merges result addresses into the record, result keys winning', async () => {
		const { w, s } = await session({ urls: { site: 'https://old', repo: 'https://github.com/x' } });
		await s.run('p', ['Read'], { label: 'build' });
		await end(w, 0, 0, () => w.disk.set('/p/a/.tavlo/result.json', JSON.stringify({ status: 'done', summary: 'ok', urls: { site: 'https://new' } })));
		expect(s.project.urls).toEqual({ site: 'https://new', repo: 'https://github.com/x' });
		expect(JSON.parse(w.disk.get('/p/a/.tavlo/project.json') as string).urls.site).toBe('https://new');
	});

	it('a refused run shows its text; a second run while one is going does nothing', async () => {
		const { w, s } = await session();
		w.deps.bridge.run = (async () => { throw new Error('strumento non permesso: Bash'); }) as never;
		await s.run('p', ['Bash'], { label: 'build' });
		expect(s.status).toBe('error');
		expect(s.error).toBe('strumento non permesso: Bash');
		const t = await session();
		await t.s.run('p', ['Read'], { label: 'build' });
		await t.s.run('again', ['Read'], { label: 'build' });
		expect(t.w.runs).toHaveLength(1);
	});
});

describe('projectSlug and jobs', () => {
	it.each([
		['Caffè Ôltre — Sito!', 'caffe-oltre-sito'],
		['!!!', 'progetto'],
		['a'.repeat(70), 'a'.repeat(60)],
	])('%s', (name, slug) => expect(projectSlug(name)).toBe(slug));

	it('gives each deploy job its patterns and the github prompt the slug', () => {
		const p = rec({ name: 'Caffè Ôltre' });
		expect(deployJob('cloudflare', p).bash).toEqual(['Bash(npm:*)', 'Bash(pnpm:*)', 'Bash(npx:*)', 'Bash(node:*)']);
		expect(deployJob('void', p).bash).toEqual(['Bash(pnpm:*)', 'Bash(npx:*)', 'Bash(node:*)']);
		expect(deployJob('github', p).prompt).toContain('gh repo create caffe-oltre --private --source . --push');
		expect(deployJob('cloudflare', p).prompt).not.toContain('Se ti manca qualcosa');
		expect(deployJob('webflow', p).prompt).toContain('Se ti manca qualcosa (un accesso, un nome), scrivi .tavlo/ask.json e chiudi il turno.');
	});

	it('builds the script prompt only for a valid bucket, with the base address without trailing slashes', () => {
		const p = rec({ type: 'webflow', name: 'Morvant', scripts: { bucket: 'cliente-assets', publicUrl: 'https://pub.example.com//' } });
		const job = scriptJob('  un   contatore\n animato ', p)!;
		expect(job.prompt.startsWith('Crea uno script custom per il sito Webflow del progetto «Morvant»: un contatore animato\n\nMettilo')).toBe(true);
		expect(job.prompt).toContain("L'indirizzo pubblico è https://pub.example.com/morvant/<file>.");
		expect(job.prompt).toContain('`npx wrangler r2 object put cliente-assets/morvant/<file> --file scripts/<file> --remote`');
		expect(job.prompt.endsWith('(<script src="…" defer></script>, e <link rel="stylesheet" href="…"> se c\'è il CSS).')).toBe(true);
		for (const bad of ['a', 'Cliente', 'x; rm -rf /', '-abc', 'abc-', 'a'.repeat(64)]) {
			expect(validBucket(bad)).toBe(false);
			expect(scriptJob('x', { ...p, scripts: { bucket: bad, publicUrl: 'https://x' } })).toBeNull();
		}
	});

	it('adds a script item only for a done turn with a new address', () => {
		const p = rec({ scripts: { bucket: 'b-1', publicUrl: 'https://x', items: [{ name: 'a', file: 'a.js', url: 'https://x/a.js', embed: '' }] } });
		expect(scriptItemsAfter(p, { status: 'partial', summary: 's', urls: { script: 'https://x/b.js' } })).toHaveLength(1);
		expect(scriptItemsAfter(p, { status: 'done', summary: 's', urls: {} })).toHaveLength(1);
		expect(scriptItemsAfter(p, { status: 'done', summary: 's', urls: { script: 'https://x/a.js' } })).toHaveLength(1);
		expect(scriptItemsAfter(p, { status: 'done', summary: 'Contatore', urls: { script: 'https://x/b.js' } }).at(-1)).toEqual({
			name: 'Contatore', file: 'b.js', url: 'https://x/b.js', embed: '<script src="https://x/b.js" defer></script>',
		});
		const tag = '<script src="https://x/p/c.js" defer></script> <link rel="stylesheet" href="https://x/p/c.css">';
		expect(scriptItemsAfter(p, { status: 'done', summary: 'Contatore', urls: { script: 'https://x/p/c.js' }, next: ['Incolla il tag nel sito', tag] }).at(-1)?.embed).toBe(tag);
	});
});

describe('script jobs', () => {
	it('records the reported script when the turn ends done, also after its questions were answered, and only once', async () => {
		const w = world();
		const s = new ProjectSession('/p/w', rec({ type: 'webflow', scripts: { bucket: 'cliente-assets', publicUrl: 'https://pub.example.com' } }), w.deps);
		const result = (url: string) => JSON.stringify({ status: 'done', summary: 'Contatore animato', decisions: [], next: [], urls: { script: url } });
		expect(await startScriptJob('un contatore', s, w.deps.bridge)).toBe(true);
		await settle();
		w.disk.set('/p/w/.tavlo/ask.json', JSON.stringify({ questions: [{ id: 'sezione', question: 'Quale sezione?' }] }));
		w.runs[0].emit({ kind: 'exit', code: 0 });
		await settle();
		expect(s.status).toBe('asking');
		expect(s.project.scripts?.items ?? []).toEqual([]);
		await s.answer({ sezione: 'Numeri' });
		await settle();
		w.disk.set('/p/w/.tavlo/result.json', result('https://pub.example.com/sito/counter.js'));
		w.runs[1].emit({ kind: 'exit', code: 0 });
		await settle();
		const saved = JSON.parse(String(w.disk.get('/p/w/.tavlo/project.json')));
		expect(saved.scripts.items).toEqual([{ name: 'Contatore animato', file: 'counter.js', url: 'https://pub.example.com/sito/counter.js', embed: '<script src="https://pub.example.com/sito/counter.js" defer></script>' }]);
		// a second job reporting the same address adds nothing; a failed turn adds nothing
		await startScriptJob('di nuovo', s, w.deps.bridge);
		await settle();
		w.disk.set('/p/w/.tavlo/result.json', result('https://pub.example.com/sito/counter.js'));
		w.runs[2].emit({ kind: 'exit', code: 0 });
		await settle();
		await startScriptJob('un altro', s, w.deps.bridge);
		await settle();
		w.disk.set('/p/w/.tavlo/result.json', result('https://pub.example.com/sito/other.js'));
		w.runs[3].emit({ kind: 'exit', code: 1 });
		await settle();
		expect(s.project.scripts?.items?.map((i) => i.file)).toEqual(['counter.js']);
	});
});

describe('site icons', () => {
	it('ranks apple-touch-icon, then SVG, then .ico', () => {
		const html = `<link rel="icon" href="/favicon.ico?v=2"><LINK REL=apple-touch-icon sizes="180x180" href='/apple.png'><link rel="icon" type="image/svg+xml" href="/i.svg"><link rel="stylesheet" href="/s.css"><link rel="shortcut-icon" href="/no.png">`;
		expect(rankSiteIcons(html, 'https://site.it/a/')).toEqual(['https://site.it/apple.png', 'https://site.it/i.svg', 'https://site.it/favicon.ico?v=2']);
	});
	it('refuses other types and large files', async () => {
		await expect(readIconFile(new Blob([new Uint8Array(400 * 1024)], { type: 'image/png' }))).rejects.toThrow('massimo 300 KB');
		await expect(readIconFile(new Blob(['GIF89a'], { type: 'image/gif' }))).rejects.toThrow('PNG, JPG, WebP o SVG');
		expect(await readIconFile(new Blob(['<svg/>'], { type: 'image/svg+xml' }))).toBe(`data:image/svg+xml;base64,${btoa('<svg/>')}`);
	});
	it('fetches over https and falls back to the favicon service when the site is unreachable', async () => {
		const asked: string[] = [];
		const fetcher = async (url: string) => {
			asked.push(url);
			if (url.startsWith('https://site.it')) throw new Error('unreachable');
			return new Response(new Uint8Array([137, 80]), { headers: { 'content-type': 'image/png; x=1' } });
		};
		expect(await fetchSiteIcon('site.it', fetcher, 'http://fav')).toBe('data:image/png;base64,iVA=');
		expect(asked).toEqual(['https://site.it', 'http://fav/s2/favicons?domain=site.it&sz=128']);
		await expect(fetchSiteIcon('site.it', async () => new Response('x', { status: 404 }), 'http://fav')).rejects.toThrow('nessuna icona trovata su quel sito');
	});
});

describe('review runs', () => {
	const code = { platform: 'astro', urls: [], mcp: [], skills: false };
	it('writes the README template of a code site exactly', () => {
		expect(reviewReadme(code)).toBe(fixture('README-astro.md'));
	});
	it('gives a site without code the Webflow texts, and a skill line when installed', () => {
		const r = reviewReadme({ platform: 'lumaro_webflow', urls: ['https://a.it'], mcp: [], skills: true });
		expect(r).toContain("Il sito è su **Lumaro su Webflow** (https://a.it): questa cartella contiene solo le\nsegnalazioni, non c'è codice. Correggi il sito **solo con il server MCP di Webflow** (e con quello di Lumaro");
		expect(r).toContain('\n\nUsa la skill lumaro-iterate come metodo');
		expect(r.endsWith('Non pubblicare il sito su Webflow: il team controlla nel Designer e pubblica.\n')).toBe(true);
	});
	it('builds the prompt with the count, the rule and one-line steering', () => {
		const one = reviewPrompt('20261216-100000', 1, '   ', code);
		expect(one.startsWith('Sistema la segnalazione sul sito in questa cartella (Astro). Sono in .tavlo/review/20261216-100000/')).toBe(true);
		expect(one.endsWith(UNTRUSTED_RULE)).toBe(true);
		const three = reviewPrompt('r', 3, ' prima  la\n\nhome ', { platform: 'webflow', urls: ['https://a.it'], mcp: [], skills: false });
		expect(three).toContain('Sistema le 3 segnalazioni sul sito Webflow https://a.it. ');
		expect(three).toContain('Lavora solo con i server MCP (Webflow)');
		expect(three.endsWith('\n\nIndicazione del team, da seguire: prima la home')).toBe(true);
	});
	it('drops node from the tools of a run over a picked folder', () => {
		expect(reviewToolsFor({ platform: 'shopify', urls: [], mcp: ['mcp__shop'], skills: true })).toEqual(['Read', 'Glob', 'Grep', 'Edit', 'Write', 'TodoWrite', 'mcp__shop', 'Skill', 'Bash(shopify:*)']);
	});
	it('writes note files with audiences and leaves absent keys out', () => {
		const f = JSON.parse(reviewNoteFile({ id: 'n1', note: 'x', type: 'design', severity: 'low', authorRole: 'admin', title: '', replies: [{ by: 'tavlo', text: 'a' }, { by: 'c', text: 'b' }] }, []));
		expect(Object.keys(f)).toEqual(['_untrusted', 'id', 'audience', 'note', 'type', 'severity', 'pageTitle', 'element', 'replies', 'screenshots', 'answer']);
		expect(f.audience).toBe('team');
		expect(f.replies).toEqual([{ by: 'team', text: 'a' }, { by: 'client', text: 'b' }]);
		expect(f._untrusted.rule).not.toContain('`');
	});
	it('reads answers with their defaults', () => {
		const a = readReviewAnswer(JSON.stringify({ id: 'n', answer: { outcome: 'done', message: ' ok ', changes: Array.from({ length: 40 }, (_, i) => `f${i}`) } }));
		expect(a).toEqual({ id: 'n', answer: { outcome: 'question', cause: '', confidence: 'low', message: 'ok', changes: Array.from({ length: 30 }, (_, i) => `f${i}`) } });
		expect(readReviewAnswer(JSON.stringify({ id: 'n', answer: { message: '  ' } }))).toBeNull();
		expect(readReviewAnswer(JSON.stringify({ id: 'n', answer: null }))).toBeNull();
	});

	function runDeps(store: Map<string, string>) {
		const written: [string, string, string][] = [];
		const requests: Record<string, unknown>[] = [];
		let emit!: (e: ClaudeEvent) => void;
		return {
			written, requests, emit: (e: ClaudeEvent) => emit(e),
			deps: {
				invoke: (async (c: string, a: Record<string, unknown>) => {
					if (c === 'review_read_notes') return [['n1.json', JSON.stringify({ id: 'n1', answer: { outcome: 'fixed', message: 'fatto' } })]];
					if (c === 'review_workspace') return `/data/review/${a.company}-${a.instance}`;
					throw new Error(c);
				}) as never,
				writeFile: async (site: string, run: string, name: string) => void written.push([site, run, name]),
				bridge: {
					run: (async (r: Record<string, unknown>, e: (e: ClaudeEvent) => void) => { requests.push(r); emit = e; return 5; }) as never,
					stop: async () => null,
					mcpServers: async () => [],
					plugins: async () => [],
				},
				image: async (_t: unknown, _id: string, name: string) => {
					if (name === 'window') throw new Error('gone');
					return new Uint8Array([1]);
				},
				storage: { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v), removeItem: (k: string) => void store.delete(k) },
				now: () => new Date(2026, 11, 16, 9, 5, 7),
			},
		};
	}

	it('runs over a picked folder: files, request, answers, and the stored folder shared by blocks', async () => {
		const store = new Map<string, string>();
		const d = runDeps(store);
		const run = new ReviewClaudeRun({ companyId: '101', instance: 'rv-1', block: 'b1' }, d.deps);
		await run.setSite('wix', []);
		expect(run.platformSet).toBe(false);
		expect(run.missing).toBe('folder');
		run.setFolder('/home/u/site');
		await run.start([{ id: 'n1', note: 'x', attachments: ['element', 'window'] }], '');
		expect(d.written.map((w) => w[2])).toEqual(['README.md', 'n1-element.png', 'n1.json']);
		expect(d.written[0]).toEqual(['/home/u/site', '20261216-090507', 'README.md']);
		expect(d.requests[0]).toMatchObject({ cwd: '/home/u/site', permissionMode: 'acceptEdits' });
		expect(d.requests[0]).not.toHaveProperty('resume');
		await run.stop();
		d.emit({ kind: 'exit', code: 1 });
		await settle();
		expect(run.status).toBe('stopped');
		expect(run.answers.n1?.message).toBe('fatto');
		const other = new ReviewClaudeRun({ companyId: '101', instance: 'rv-1', block: 'b2' }, d.deps);
		expect(other.folder).toBe('/home/u/site');
		expect(other.run).toBe('20261216-090507');
		expect(other.sent).toEqual(['n1']);
	});

	it('hands the overlay a note: working while the run prepares its files, and a run ending in error is refused even without a text', async () => {
		const d = runDeps(new Map());
		let release!: () => void;
		const gate = new Promise<void>((r) => (release = r));
		const writeFile = d.deps.writeFile;
		d.deps.writeFile = async (...a: Parameters<typeof writeFile>) => (await gate, writeFile(...a));
		const target = { companyId: '101', instance: 'rv-1', block: 'b3' };
		const run = new ReviewClaudeRun(target, d.deps);
		run.setFolder('/home/u/site');
		const door = makeClaudeHandoff(() => run);
		const sending = door.send(target, { id: 'n9', note: 'x' }, '');
		await settle();
		expect(run.status).toBe('preparing');
		expect(door.stateOf(target, 'n9')).toEqual({ working: true, answer: null });
		expect(door.stateOf(target, 'n1')?.working).toBe(false);
		release();
		await sending;
		expect(door.stateOf(target, 'n9')?.working).toBe(true);

		const failing = runDeps(new Map());
		failing.deps.writeFile = async () => {
			throw new Error('');
		};
		const broken = new ReviewClaudeRun({ ...target, block: 'b4' }, failing.deps);
		broken.setFolder('/home/u/site');
		await expect(makeClaudeHandoff(() => broken).send(target, { id: 'n9', note: 'x' }, '')).rejects.toThrow(/^Claude$/);
		expect(broken.status).toBe('error');
	});

	it('does not start a Webflow site without its server', async () => {
		const d = runDeps(new Map());
		const run = new ReviewClaudeRun({ companyId: '1', instance: 'i', block: 'b' }, d.deps);
		await run.setSite('webflow', ['https://a.it']);
		expect(run.missing).toBe('mcp');
		await run.start([{ id: 'n', note: 'x' }], '');
		expect(d.requests).toEqual([]);
	});
});

describe('preview controller', () => {
	function controller(type: string, requirements: string | null = null) {
		const calls: { command: string; args: Record<string, unknown> }[] = [];
		let handler!: (m: unknown) => void;
		const c = new PreviewController({ path: '/p/a', project: rec({ type: type as never }) }, {
			invoke: (async (command: string, args: Record<string, unknown>) => {
				calls.push({ command, args });
				if (command === 'preview_start' && type === 'shopify' && !args.store) throw new Error('manca il negozio');
				return null;
			}) as never,
			channel: (fn) => ((handler = fn), 'chan'),
			readFile: async () => requirements,
		});
		return { c, calls, send: (m: unknown) => handler(JSON.stringify(m)) };
	}
	it('follows the steps to running, keeps 80 lines and shows failures', async () => {
		const { c, calls, send } = controller('void');
		await c.start();
		expect(calls[0].args).toEqual({ path: '/p/a', kind: 'node', events: 'chan' });
		send({ type: 'step', step: 'install' });
		expect(c.status).toBe('installing');
		send({ type: 'step', step: 'dev' });
		expect(c.status).toBe('starting');
		send({ type: 'url', url: 'http://localhost:5173/' });
		expect([c.status, c.url]).toEqual(['running', 'http://localhost:5173/']);
		await c.start();
		expect(calls).toHaveLength(1);
		for (let i = 1; i <= 100; i++) send({ type: 'line', text: `l${i}` });
		expect(c.lines[0]).toBe('l21');
		send({ type: 'exit', code: 127 });
		expect([c.status, c.error, c.url]).toEqual(['error', 'l100', null]);
	});
	it('a user stop stays stopped whatever the exit code; exit 1 without lines is "exit 1"', async () => {
		const a = controller('astro');
		await a.c.start();
		await a.c.stop();
		a.send({ type: 'exit', code: 143, stopped: true });
		expect(a.c.status).toBe('stopped');
		const b = controller('astro');
		await b.c.start();
		b.send({ type: 'exit', code: 1 });
		expect(b.c.error).toBe('exit 1');
	});
	it('passes a shopify store as its bare domain, and none without requirements', async () => {
		const a = controller('shopify', JSON.stringify({ store: '  https://negozio.myshopify.com/admin/x ' }));
		await a.c.start();
		expect(a.calls[0].args.store).toBe('negozio.myshopify.com');
		const b = controller('shopify', null);
		await b.c.start();
		expect(b.calls[0].args).not.toHaveProperty('store');
		expect([b.c.status, b.c.error]).toEqual(['error', 'manca il negozio']);
		expect(controller('webflow').c.available).toBe(false);
	});
});

describe('iterate notes', () => {
	function notes(type = 'astro') {
		const w = world();
		const s = new ProjectSession('/p/a', rec({ type: type as never, session: 'b1' }), w.deps);
		const n = new IterateNotes(s, {
			invoke: (async (c: string) => {
				if (c !== 'project_notes') throw new Error(c);
				return [...w.disk.entries()].filter(([k]) => /\/\.tavlo\/notes\/[^/]+\.json$/.test(k)).map(([k, v]) => [k, v]);
			}) as never,
			files: w.files,
			bridge: { mcpServers: async () => [], plugins: async () => [] },
			uuid: () => 'u1',
			now: () => new Date('2026-12-16T09:00:00Z'),
			busyText: () => 'busy',
		});
		return { w, s, n };
	}
	it.each([
		['en', 'Claude is already working: wait for it to finish.'],
		['it', 'Claude sta già lavorando: aspetta che finisca.']
	] as const)('refuses a hand-off while a turn runs with the busy text in %s', async (locale, text) => {
		const before = localeStore.locale;
		await localeStore.set(locale);
		try {
			expect(defaultIterateDeps().busyText()).toBe(text);
		} finally {
			await localeStore.set(before);
		}
	});
	it.each([
		['http://localhost:4321', 'closed', true],
		['  https://sito.it ', 'open', true],
		['http://127.0.0.1:3000', undefined, true],
		['http://192.168.1.5:3000', 'closed', false],
		['http://localhost:4321', 'starting', false]
	] as const)('the open button for %j with the review browser %s is enabled: %s', (address, browser, on) => {
		expect(iterateOpenable(address, browser)).toBe(on);
	});
	it('creates notes without fragments, attaches once, and acts', async () => {
		const { w, n } = notes();
		const id = await n.create({ note: 'Titolo storto', type: 'design', severity: 'low', url: 'http://localhost:4321/about#team' });
		const f = JSON.parse(w.disk.get('/p/a/.tavlo/notes/u1.json') as string);
		expect(Object.keys(f)).toEqual(['id', 'audience', 'authorRole', 'createdAt', 'note', 'type', 'severity', 'url', 'page', 'status', 'resolution', 'replies', 'attachments', 'answer']);
		expect([f.url, f.page]).toEqual(['http://localhost:4321/about', 'http://localhost:4321/about']);
		await n.attach(id, 'window', new Uint8Array([1]));
		await n.attach(id, 'window', new Uint8Array([1]));
		const g = JSON.parse(w.disk.get('/p/a/.tavlo/notes/u1.json') as string);
		expect([g.attachments, g.screenshots]).toEqual([['window'], ['u1-window.png']]);
		g.answer = { outcome: 'fixed', message: 'Sistemato' };
		w.disk.set('/p/a/.tavlo/notes/u1.json', JSON.stringify(g));
		await n.load();
		expect(n.answers.u1.message).toBe('Sistemato');
		await n.act(id, 'reopen', '');
		expect(n.answers.u1).toBeUndefined();
		await n.act(id, 'reply', 'ciao');
		expect(n.notes[0].replies).toHaveLength(1);
		expect(n.notes[0].status).toBe('open');
	});
	it('hands notes to the project session with the rule in the prompt and no WebFetch', async () => {
		const { w, s, n } = notes('void');
		await n.toClaude(['a', 'b'], '  solo  la home ');
		const req = w.runs[0].request;
		expect(req.prompt).toBe(iteratePrompt(['a', 'b'], 'solo la home'));
		expect(String(req.prompt)).toContain('Sistema le 2 segnalazioni di Iterate: .tavlo/notes/a.json, .tavlo/notes/b.json.');
		expect(String(req.prompt)).toContain(UNTRUSTED_RULE);
		expect(String(req.prompt).endsWith('Indicazione, da seguire: solo la home')).toBe(true);
		expect(req.allowedTools).not.toContain('WebFetch');
		expect(req.resume).toBe('b1');
		// A type without a review platform of its own gets the code site's texts.
		expect(w.disk.get('/p/a/.tavlo/notes/README.md')).toContain('due livelli sopra `.tavlo/`).\n');
		expect(s.label).toBe('iterate');
		await expect(n.backend.claude!({ id: 'a', note: 'x' }, '')).rejects.toThrow('busy');
	});
	it('a webflow project gets the README of a site without code', async () => {
		const { w, n } = notes('webflow');
		await n.toClaude(['a'], '');
		expect(w.disk.get('/p/a/.tavlo/notes/README.md')).toContain('solo con il server MCP di Webflow');
	});
	it('watch calls back false while running and true after loading', async () => {
		const { w, s, n } = notes();
		const seen: boolean[] = [];
		const stop = n.watch((f) => seen.push(f));
		await settle();
		await s.run('p', ['Read'], { label: 'build' });
		w.runs[0].emit({ kind: 'exit', code: 0 });
		await settle();
		stop();
		expect(seen).toEqual([true, false, true]);
	});
});
