// One review run per review target: prepares the run's files, starts Claude Code on them, follows it
// and reads the answers back. Views of the same block share the run.
import { claudeBridge, findMcpServer, mcpToolPrefix, type ClaudeCodeBridge, type ClaudeEvent, type McpKind } from '$lib/claude';
import { blocksApi } from '$lib/blocks/api';
import { invoke as shellInvoke, invokeRaw, headerText } from '$lib/shell';
import type { Invoke } from './files';
import {
	defaultSite, platformOf, ReviewPlatforms, readReviewAnswer, reviewNoteFile, reviewPrompt, reviewReadme, reviewRunId,
	reviewToolsFor, type ReviewAnswer, type ReviewNote, type Site,
} from './review-files';
import { errorMessage } from '$lib/utils/error';

export interface ReviewTarget {
	companyId: string;
	instance: string;
	block: string;
}
export type ReviewRunStatus = 'idle' | 'preparing' | 'running' | 'done' | 'error' | 'stopped';

export interface ReviewRunDeps {
	invoke: Invoke;
	writeFile: (site: string, run: string, name: string, bytes: Uint8Array) => Promise<void>;
	bridge: Pick<ClaudeCodeBridge, 'run' | 'stop' | 'mcpServers' | 'plugins'>;
	image: (target: ReviewTarget, noteId: string, name: string) => Promise<Uint8Array>;
	storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
	now: () => Date;
}

export function defaultReviewDeps(): ReviewRunDeps {
	return {
		invoke: shellInvoke,
		writeFile: async (site, run, name, bytes) => {
			await invokeRaw('review_write_file', bytes, { 'x-site': headerText(site), 'x-run': run, 'x-name': name });
		},
		bridge: claudeBridge,
		image: async (t, id, name) => new Uint8Array(await (await blocksApi.attachmentBytes(t.companyId, t.instance, t.block, id, name)).arrayBuffer()),
		storage: typeof localStorage === 'undefined' ? null : localStorage,
		now: () => new Date(),
	};
}

const MAX_EVENTS = 200;

export class ReviewClaudeRun {
	folder = $state<string | null>(null);
	site = $state<Site>(defaultSite());
	platformSet = $state(false);
	mcpFound = $state<Record<string, string | null | undefined>>({});
	skillsState = $state<'none' | 'checking' | 'ok' | 'missing'>('none');
	run = $state<string | null>(null);
	sent = $state<string[]>([]);
	/** The notes the run being prepared will send: `sent` still names the last run's until its files are written. */
	preparing = $state<string[]>([]);
	status = $state<ReviewRunStatus>('idle');
	events = $state<ClaudeEvent[]>([]);
	cwd = $state<string | null>(null);
	error = $state<string | null>(null);
	answers = $state<Record<string, ReviewAnswer>>({});
	runningId = $state<number | null>(null);

	constructor(
		readonly target: ReviewTarget,
		private readonly deps: ReviewRunDeps = defaultReviewDeps(),
	) {
		this.folder = this.stored('folder');
		this.run = this.stored('run');
		try {
			const sent = JSON.parse(this.stored('sent') ?? '[]');
			this.sent = Array.isArray(sent) ? sent.filter((x) => typeof x === 'string') : [];
		} catch {
			this.sent = [];
		}
		if (this.run) void this.readAnswers();
	}

	private key(name: string) {
		return `tavlo.review.${name}:${this.target.companyId}:${this.target.instance}`;
	}
	private stored(name: string): string | null {
		try {
			return this.deps.storage?.getItem(this.key(name)) ?? null;
		} catch {
			return null;
		}
	}
	private store(name: string, value: string | null) {
		try {
			if (value === null) this.deps.storage?.removeItem(this.key(name));
			else this.deps.storage?.setItem(this.key(name), value);
		} catch {
			// storage refused: the value lives for this page only
		}
	}

	async setSite(platform: string, urls: string[], force = false): Promise<void> {
		this.platformSet = Object.hasOwn(ReviewPlatforms, platform);
		const id = this.platformSet ? platform : 'code';
		const p = platformOf(id);
		this.site = { platform: id, urls: [...urls], mcp: [], skills: false };
		this.mcpFound = Object.fromEntries(p.mcp.map((k) => [k, undefined]));
		this.skillsState = p.plugin ? 'checking' : 'none';
		const [servers, plugins] = await Promise.all([
			p.mcp.length ? this.deps.bridge.mcpServers(force).catch(() => []) : Promise.resolve([]),
			p.plugin ? this.deps.bridge.plugins(force).catch(() => []) : Promise.resolve([] as string[]),
		]);
		if (this.site.platform !== id) return;
		const found: Record<string, string | null> = {};
		for (const kind of p.mcp) found[kind] = findMcpServer(servers, kind as McpKind)?.name ?? null;
		const installed = !!p.plugin && plugins.includes(p.plugin);
		this.mcpFound = found;
		this.skillsState = p.plugin ? (installed ? 'ok' : 'missing') : 'none';
		this.site = {
			platform: id,
			urls: [...urls],
			mcp: Object.values(found).filter((n): n is string => !!n).map(mcpToolPrefix),
			skills: installed,
		};
	}

	async workdir(): Promise<string | null> {
		if (platformOf(this.site.platform).code) return this.folder;
		return await this.deps.invoke<string>('review_workspace', { company: this.target.companyId, instance: this.target.instance });
	}

	get missing(): 'folder' | 'mcp' | null {
		const p = platformOf(this.site.platform);
		if (p.code && !this.folder) return 'folder';
		if (p.required && !this.mcpFound[p.required]) return 'mcp';
		return null;
	}

	setFolder(folder: string | null) {
		this.folder = folder;
		this.store('folder', folder);
	}

	async start(notes: ReviewNote[], steering: string): Promise<void> {
		if (this.missing !== null || notes.length === 0 || this.status === 'preparing' || this.status === 'running') return;
		const site = this.site;
		let dir: string | null;
		try {
			dir = await this.workdir();
		} catch (e) {
			this.status = 'error';
			this.error = errorMessage(e);
			return;
		}
		if (!dir) return;
		const runId = reviewRunId(this.deps.now());
		this.status = 'preparing';
		this.preparing = notes.map((n) => n.id);
		this.error = null;
		this.events = [];
		const enc = new TextEncoder();
		try {
			await this.deps.writeFile(dir, runId, 'README.md', enc.encode(reviewReadme(site)));
			for (const note of notes) {
				const shots: string[] = [];
				for (const name of ['element', 'window']) {
					if (!note.attachments?.includes(name)) continue;
					try {
						const bytes = await this.deps.image(this.target, note.id, name);
						const file = `${note.id}-${name}.png`;
						await this.deps.writeFile(dir, runId, file, bytes);
						shots.push(file);
					} catch {
						// the note goes without that image
					}
				}
				await this.deps.writeFile(dir, runId, `${note.id}.json`, enc.encode(reviewNoteFile(note, shots)));
			}
			this.run = runId;
			this.sent = notes.map((n) => n.id);
			this.answers = {};
			this.store('run', runId);
			this.store('sent', JSON.stringify(this.sent));
			this.status = 'running';
			this.cwd = dir;
			let stderr: string | null = null;
			const id = await this.deps.bridge.run(
				{ prompt: reviewPrompt(runId, notes.length, steering, site), cwd: dir, allowedTools: reviewToolsFor(site), permissionMode: 'acceptEdits' },
				(event) => {
					const next = [...this.events, event];
					this.events = next.length > MAX_EVENTS ? next.slice(next.length - MAX_EVENTS) : next;
					if (event.kind === 'stderr') stderr = event.text;
					if (event.kind === 'exit') {
						this.runningId = null;
						if (this.status === 'running') this.status = event.code === 0 ? 'done' : 'error';
						if (event.code !== 0 && this.status === 'error') this.error = stderr ?? `exit ${event.code}`;
						void this.readAnswers();
					}
				},
			);
			// The exit may have come before the id; a stop meanwhile is passed on at once.
			const now = this.status as ReviewRunStatus;
			if (now === 'running') this.runningId = id;
			else if (now === 'stopped') await this.deps.bridge.stop(id).catch(() => {});
		} catch (e) {
			this.status = 'error';
			this.error = errorMessage(e);
			if (this.error.startsWith('Scegli di nuovo la cartella') && platformOf(site.platform).code) this.setFolder(null);
		}
	}

	async stop(): Promise<void> {
		if (this.runningId === null) return;
		this.status = 'stopped';
		await this.deps.bridge.stop(this.runningId).catch(() => {});
	}

	async readAnswers(): Promise<void> {
		if (!this.run) return;
		try {
			const dir = await this.workdir();
			if (!dir) return;
			const list = await this.deps.invoke<[string, string][]>('review_read_notes', { site: dir, run: this.run });
			const out: Record<string, ReviewAnswer> = {};
			for (const [, text] of list ?? []) {
				const a = readReviewAnswer(text);
				if (a) out[a.id] = a.answer;
			}
			this.answers = out;
		} catch {
			this.answers = {};
		}
	}
}

const runs = new Map<string, ReviewClaudeRun>();
export function reviewClaudeRunFor(target: ReviewTarget): ReviewClaudeRun {
	const key = `${target.companyId}:${target.instance}:${target.block}`;
	let r = runs.get(key);
	if (!r) {
		r = new ReviewClaudeRun(target);
		runs.set(key, r);
	}
	return r;
}
