// The Iterate notes of one project, kept in .tavlo/notes/ of its folder: the note store behind the
// review browser, and the hand-off of notes to the project's own Claude Code session.
import { claudeBridge, findMcpServer, mcpToolPrefix, type ClaudeCodeBridge } from '$lib/claude';
import { invoke as shellInvoke } from '$lib/shell';
import { localeStore } from '$lib/i18n';
import type { Invoke, ProjectFiles } from './files';
import { projectFiles } from './files';
import type { NoteAction, ReviewNotesBackend } from './claude-handoff.svelte';
import { iterateToolsFor } from './model';
import { notesPhrase, oneSpace, platformOf, readReviewAnswer, ReviewPlatforms, reviewReadme, UNTRUSTED_RULE, type ReviewAnswer, type ReviewNote, type Site } from './review-files';
import { onProjectTrashed, type ProjectSession } from './store.svelte';

export interface IterateDeps {
	invoke: Invoke;
	files: ProjectFiles;
	bridge: Pick<ClaudeCodeBridge, 'mcpServers' | 'plugins'>;
	uuid: () => string;
	now: () => Date;
	busyText: () => string;
}

export function defaultIterateDeps(): IterateDeps {
	return {
		invoke: shellInvoke,
		files: projectFiles(),
		bridge: claudeBridge,
		uuid: () => crypto.randomUUID(),
		now: () => new Date(),
		busyText: () => localeStore.t.claude.busy,
	};
}

type Obj = Record<string, unknown>;
const noteRel = (id: string) => `.tavlo/notes/${id}.json`;
const cutFragment = (url: unknown) => (typeof url === 'string' ? url.split('#')[0] : null);

export function iteratePrompt(ids: string[], steering: string): string {
	let p =
		`Sistema ${notesPhrase(ids.length)} di Iterate: ${ids.map(noteRel).join(', ')}. Leggi prima .tavlo/notes/README.md, poi ogni segnalazione e i suoi screenshot. Per ognuna trova la causa, correggi il progetto e scrivi la risposta nel campo "answer" del suo file, come spiega il README. Non pubblicare.` +
		`\n\n${UNTRUSTED_RULE}`;
	const s = oneSpace(steering);
	if (s) p += `\n\nIndicazione, da seguire: ${s}`;
	return p;
}

/**
 * Whether the Iterate tab may open the review browser on `address`: an https address or one on this
 * computer, and no review browser starting, wherever it was asked for (a feedback block too).
 */
export function iterateOpenable(address: string, browser: 'closed' | 'starting' | 'open' | undefined): boolean {
	return /^(https:\/\/|http:\/\/localhost|http:\/\/127\.0\.0\.1)/.test(address.trim()) && browser !== 'starting';
}

export class IterateNotes {
	notes = $state<ReviewNote[]>([]);
	answers = $state<Record<string, ReviewAnswer>>({});
	working = $state<string[]>([]);
	readonly backend: ReviewNotesBackend;
	private readonly workingHooks = new Set<() => void>();

	constructor(
		readonly session: ProjectSession,
		private readonly deps: IterateDeps = defaultIterateDeps(),
	) {
		this.backend = {
			create: (fields) => this.create(fields),
			attach: (id, kind, bytes) => this.attach(id, kind, bytes),
			act: (id, action, text) => this.act(id, action, text),
			claude: async (note, steer) => {
				if (this.session.running) throw new Error(this.deps.busyText());
				await this.toClaude([note.id], steer);
			},
			claudeOf: (id) => ({ working: this.working.includes(id) && this.session.running, answer: this.answers[id]?.message ?? null }),
			watch: (cb) => this.watch(cb),
		};
	}

	async load(): Promise<ReviewNote[]> {
		let list: unknown = [];
		try {
			list = await this.deps.invoke('project_notes', { path: this.session.path });
		} catch {
			list = [];
		}
		const notes: ReviewNote[] = [];
		const answers: Record<string, ReviewAnswer> = {};
		for (const pair of Array.isArray(list) ? list : []) {
			if (!Array.isArray(pair) || typeof pair[1] !== 'string') continue;
			let v: Obj;
			try {
				v = JSON.parse(pair[1]);
			} catch {
				continue;
			}
			if (!v || typeof v !== 'object' || typeof v.id !== 'string' || typeof v.note !== 'string') continue;
			notes.push({
				...v,
				replies: Array.isArray(v.replies) ? v.replies : [],
				attachments: Array.isArray(v.attachments) ? v.attachments : [],
				consoleErrors: Array.isArray(v.consoleErrors) ? v.consoleErrors : [],
				failedRequests: Array.isArray(v.failedRequests) ? v.failedRequests : [],
				resolution: v.resolution ?? null,
				url: typeof v.url === 'string' ? v.url : typeof v.page === 'string' ? v.page : null,
			} as unknown as ReviewNote);
			const a = readReviewAnswer(pair[1]);
			if (a) answers[a.id] = a.answer;
		}
		notes.sort((a, b) => Number(b.createdAt ?? 0) - Number(a.createdAt ?? 0));
		this.notes = notes;
		this.answers = answers;
		return notes;
	}

	async write(note: Obj): Promise<void> {
		await this.deps.files.write(this.session.path, noteRel(String(note.id)), JSON.stringify(note, null, 2));
	}

	async read(id: string): Promise<Obj | null> {
		const text = await this.deps.files.read(this.session.path, noteRel(id));
		if (text === null) return null;
		try {
			return JSON.parse(text);
		} catch {
			return null;
		}
	}

	async site(): Promise<Site> {
		const type = this.session.project.type;
		const known = Object.hasOwn(ReviewPlatforms, type);
		const p = platformOf(known ? type : 'code');
		const [servers, plugins] = await Promise.all([
			this.deps.bridge.mcpServers().catch(() => []),
			this.deps.bridge.plugins().catch(() => [] as string[]),
		]);
		const mcp: string[] = [];
		for (const kind of p.mcp) {
			const s = findMcpServer(servers, kind);
			if (s) mcp.push(mcpToolPrefix(s.name));
		}
		return { platform: p.id, urls: Object.values(this.session.project.urls ?? {}), mcp, skills: !!p.plugin && plugins.includes(p.plugin) };
	}

	async toClaude(ids: string[], steering: string): Promise<void> {
		if (ids.length === 0 || this.session.running) return;
		await this.deps.files.write(this.session.path, '.tavlo/notes/README.md', reviewReadme(await this.site()));
		this.working = [...ids];
		for (const fn of this.workingHooks) fn();
		const tools = await iterateToolsFor(this.session.project.type, this.deps.bridge);
		await this.session.run(iteratePrompt(ids, steering), tools, { label: 'iterate' });
	}

	async create(fields: Record<string, unknown>): Promise<string> {
		const id = this.deps.uuid();
		const url = cutFragment(fields.url);
		const note: Obj = {
			id,
			audience: 'team',
			authorRole: 'admin',
			createdAt: Math.floor(this.deps.now().getTime() / 1000),
		};
		for (const k of ['note', 'type', 'severity', 'url', 'title', 'window', 'element', 'consoleErrors', 'failedRequests']) {
			if (k === 'url') note.url = url;
			else if (fields[k] !== undefined) note[k] = fields[k];
		}
		Object.assign(note, { page: url, status: 'open', resolution: null, replies: [], attachments: [], answer: null });
		await this.write(note);
		return id;
	}

	async attach(id: string, kind: 'window' | 'element', bytes: Uint8Array): Promise<void> {
		const file = `${id}-${kind}.png`;
		await this.deps.files.write(this.session.path, `.tavlo/notes/${file}`, bytes);
		const note = await this.read(id);
		if (!note) return;
		const attachments = Array.isArray(note.attachments) ? (note.attachments as string[]) : [];
		const shots = Array.isArray(note.screenshots) ? (note.screenshots as string[]) : [];
		note.attachments = [...new Set([...attachments, kind])];
		note.screenshots = [...new Set([...shots, file])];
		await this.write(note);
	}

	async act(id: string, action: NoteAction, text: string): Promise<void> {
		const note = await this.read(id);
		if (!note) return;
		const at = this.deps.now().toISOString();
		if (text) note.replies = [...(Array.isArray(note.replies) ? note.replies : []), { at, by: 'client', text }];
		const status: Record<string, string> = { resolve: 'resolved', reject: 'rejected', reopen: 'open', close: 'closed', verify: 'closed' };
		if (status[action]) note.status = status[action];
		if (action === 'reopen') note.answer = null;
		if (action === 'resolve' || action === 'reject') note.resolution = { at, text };
		await this.write(note);
		await this.load();
	}

	watch(cb: (finished: boolean) => void): () => void {
		let lastRunning: boolean | null = null;
		let lastWorking = '';
		let ended = false;
		const check = () => {
			if (ended) return;
			const running = this.session.running;
			const working = this.working.join(',');
			if (running === lastRunning && working === lastWorking) return;
			lastRunning = running;
			lastWorking = working;
			if (running) cb(false);
			else void this.load().then(() => !ended && cb(true));
		};
		check();
		const off = this.session.onTurnEnd(check);
		this.workingHooks.add(check);
		return () => {
			ended = true;
			off();
			this.workingHooks.delete(check);
		};
	}
}

const all = new Map<ProjectSession, IterateNotes>();
export function iterateNotesFor(session: ProjectSession): IterateNotes {
	let n = all.get(session);
	if (!n) {
		n = new IterateNotes(session);
		all.set(session, n);
	}
	return n;
}
onProjectTrashed((session) => all.delete(session));
