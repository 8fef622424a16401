// The web projects of one company and module instance (ProjectStore) and the Claude Code turns of one
// project folder (ProjectSession). Screens, the preview and the Iterate notes all go through these.
import { claudeBridge, type ClaudeCodeBridge, type ClaudeEvent } from '$lib/claude';
import { blocksApi } from '$lib/blocks/api';
import { invoke as shellInvoke } from '$lib/shell';
import {
	ASK_FILE, PROJECT_FILE, RESULT_FILE, SKILL_FILE, answersMessage, askSessionOf, claudeMd, parseAskFile,
	parseProjectFile, parseResultFile, projectFiles, recordText, skillMd,
	type Answer, type Invoke, type ProjectFiles, type Question, type TurnResult,
} from './files';
import { allowedToolsFor, type Look, type ProjectRecord, type ProjectType } from './model';
import { errorMessage } from '$lib/utils/error';

export type SessionStatus = 'idle' | 'running' | 'asking' | 'done' | 'error' | 'stopped';
export type TurnLabel = 'build' | 'deploy' | 'github' | 'script' | 'iterate';

export interface ProjectDeps {
	invoke: Invoke;
	files: ProjectFiles;
	bridge: Pick<ClaudeCodeBridge, 'run' | 'stop' | 'mcpServers'>;
	conventions: (type: string) => Promise<{ version: unknown; markdown: string }>;
	now: () => Date;
}

export function defaultDeps(): ProjectDeps {
	return {
		invoke: shellInvoke,
		files: projectFiles(),
		bridge: claudeBridge,
		conventions: (type) => blocksApi.conventions(type),
		now: () => new Date(),
	};
}

export interface ProjectEntry {
	path: string;
	project: ProjectRecord;
}

const MAX_EVENTS = 300;
export const FIRST_TURN_PROMPT = (name: string) =>
	`Crea il progetto «${name}». Usa la skill tavlo-conventions e leggi .tavlo/project.json. In questo primo turno non costruire: chiedi con .tavlo/ask.json i requisiti che le convenzioni elencano per questo tipo di progetto, poi chiudi il turno.`;
export const CONTINUE_PROMPT = 'Continua il build da dove eri rimasto, come dicono le convenzioni.';

type SessionListener = (session: ProjectSession) => void;

export class ProjectSession {
	project = $state<ProjectRecord>() as ProjectRecord;
	status = $state<SessionStatus>('idle');
	label = $state<TurnLabel>('build');
	events = $state<ClaudeEvent[]>([]);
	error = $state<string | null>(null);
	ask = $state<Question[] | null>(null);
	result = $state<TurnResult | null>(null);
	runningId = $state<number | null>(null);
	tools = $state<string[]>([]);
	/** The session id that wrote the questions now shown: their answers resume that session. */
	askSession: string | null = null;
	/** Whether the questions came from a fresh job, whose answers must not replace the build session. */
	askFresh = false;
	private stopWanted = false;
	private turn = 0;
	private lastFresh = false;
	/** Dropped sessions (their project was trashed) start no more turns and write nothing. */
	dropped = false;
	private readonly onEnd = new Set<SessionListener>();

	constructor(
		readonly path: string,
		project: ProjectRecord,
		private readonly deps: ProjectDeps = defaultDeps(),
	) {
		this.project = $state.snapshot(project);
	}

	get running(): boolean {
		return this.status === 'running';
	}

	/** Called when a turn starts and after every turn's end (after the files are read). */
	onTurnEnd(fn: SessionListener): () => void {
		this.onEnd.add(fn);
		return () => this.onEnd.delete(fn);
	}

	starting(label: TurnLabel) {
		this.label = label;
		this.status = 'running';
		this.events = [];
		this.ask = null;
		this.result = null;
		this.error = null;
	}

	async saveProject(): Promise<void> {
		if (this.dropped) return;
		await this.deps.files.write(this.path, PROJECT_FILE, recordText(this.project));
	}

	private async readText(rel: string): Promise<string | null> {
		try {
			return await this.deps.files.read(this.path, rel);
		} catch {
			return null;
		}
	}

	async readProtocol(): Promise<void> {
		const [askText, resultText] = await Promise.all([this.readText(ASK_FILE), this.readText(RESULT_FILE)]);
		this.ask = parseAskFile(askText);
		this.askSession = this.ask ? askSessionOf(askText) : null;
		const fresh = (() => {
			try {
				return askText ? JSON.parse(askText)?.fresh === true : false;
			} catch {
				return false;
			}
		})();
		this.askFresh = this.ask ? fresh : false;
		const label = (() => {
			try {
				return askText ? JSON.parse(askText)?.label : null;
			} catch {
				return null;
			}
		})();
		if (this.ask && this.status !== 'running' && ['build', 'deploy', 'github', 'script', 'iterate'].includes(label)) this.label = label;
		this.result = parseResultFile(resultText);
		if (this.ask && this.status !== 'running') this.status = 'asking';
		if (this.result && Object.keys(this.result.urls).length) {
			this.project = { ...this.project, urls: { ...(this.project.urls ?? {}), ...this.result.urls } };
			await this.saveProject().catch(() => {});
		}
	}

	async run(prompt: string, tools: string[], options: { label: TurnLabel; fresh?: boolean; resume?: string | null } = { label: 'build' }): Promise<void> {
		if (this.runningId !== null || this.dropped) return;
		const fresh = !!options.fresh;
		const turn = ++this.turn;
		this.label = options.label;
		this.tools = [...tools];
		this.status = 'running';
		this.error = null;
		this.events = [];
		this.ask = null;
		this.stopWanted = false;
		this.lastFresh = fresh;
		for (const fn of this.onEnd) fn(this);
		// Every turn starts without questions or a result on disk: whatever is there at its end is its own.
		await Promise.all([
			this.deps.files.remove(this.path, RESULT_FILE).catch(() => {}),
			this.deps.files.remove(this.path, ASK_FILE).catch(() => {}),
		]);
		const resume = options.resume !== undefined ? options.resume : fresh ? null : (this.project.session ?? null);
		const request: Record<string, unknown> = { prompt, cwd: this.path, allowedTools: [...tools], permissionMode: 'acceptEdits' };
		if (resume) request.resume = resume;
		let turnSession: string | null = resume;
		let stderr: string | null = null;
		let ended = false;
		let exitCode: number | null = null;
		let idKnown = false;
		const finish = async (code: number | null) => {
			if (ended) return;
			ended = true;
			this.runningId = null;
			const stopped = this.status === 'stopped';
			await this.tieAsk(turnSession, fresh, options.label);
			await this.readProtocol();
			if (!stopped) {
				if (this.ask) this.status = 'asking';
				else if (code === 0) this.status = 'done';
				else {
					this.status = 'error';
					this.error = stderr ?? `exit ${code}`;
				}
			} else if (this.ask) this.status = 'asking';
			for (const fn of this.onEnd) fn(this);
		};
		const onEvent = (event: ClaudeEvent) => {
			if (turn !== this.turn) return;
			const next = [...this.events, event];
			this.events = next.length > MAX_EVENTS ? next.slice(next.length - MAX_EVENTS) : next;
			if (event.kind === 'start' && event.sessionId) {
				turnSession = event.sessionId;
				if (!fresh && event.sessionId !== this.project.session) {
					this.project = { ...this.project, session: event.sessionId };
					void this.saveProject().catch(() => {});
				}
			} else if (event.kind === 'stderr') stderr = event.text;
			else if (event.kind === 'exit') {
				exitCode = event.code;
				// The exit can come before the run id's reply; the end waits for the id.
				if (idKnown) void finish(exitCode);
			}
		};
		try {
			const id = await this.deps.bridge.run(request as never, onEvent);
			idKnown = true;
			if (ended || exitCode !== null) {
				await finish(exitCode);
				return;
			}
			this.runningId = id;
			// A stop pressed before the id came stops the run now.
			if (this.stopWanted) await this.deps.bridge.stop(id).catch(() => {});
		} catch (e) {
			this.status = 'error';
			this.error = errorMessage(e);
			for (const fn of this.onEnd) fn(this);
		}
	}

	/** Marks the questions left by a turn with the session that wrote them. */
	private async tieAsk(session: string | null, fresh: boolean, label: TurnLabel): Promise<void> {
		const text = await this.readText(ASK_FILE);
		if (text === null || !parseAskFile(text)) return;
		try {
			const v = JSON.parse(text);
			v.session = session;
			v.fresh = fresh;
			v.label = label;
			await this.deps.files.write(this.path, ASK_FILE, JSON.stringify(v, null, 2));
		} catch {
			// a file we cannot rewrite keeps its questions; they then resume the record's session
		}
	}

	async answer(answers: Record<string, Answer>): Promise<void> {
		const session = this.askSession;
		const fresh = this.askFresh;
		await this.deps.files.remove(this.path, ASK_FILE).catch(() => {});
		this.ask = null;
		const tools = this.tools.length ? this.tools : await allowedToolsFor(this.project.type, [], this.deps.bridge);
		// The answers go to the session that asked: a fresh job's questions resume the job, never the
		// build conversation; questions of unknown origin resume the record's session.
		const resume = session ?? (fresh ? null : (this.project.session ?? null));
		await this.run(answersMessage(answers), tools, { label: this.label, fresh, resume });
	}

	async stop(): Promise<void> {
		if (this.status !== 'running') return;
		this.status = 'stopped';
		this.stopWanted = true;
		if (this.runningId !== null) await this.deps.bridge.stop(this.runningId).catch(() => {});
	}

	get fresh(): boolean {
		return this.lastFresh;
	}
}

export class ProjectStore {
	projects = $state<ProjectEntry[]>([]);
	selected = $state<string | null>(null);
	loaded = $state(false);
	readonly sessions = new Map<string, ProjectSession>();
	private readonly trashHooks = new Set<(session: ProjectSession) => void>();

	constructor(
		readonly companyId: string,
		readonly instance: string,
		private readonly deps: ProjectDeps = defaultDeps(),
	) {}

	/** Called with the session of a project about to be dropped after its trashing. */
	onTrash(fn: (session: ProjectSession) => void): () => void {
		this.trashHooks.add(fn);
		return () => this.trashHooks.delete(fn);
	}

	async load(): Promise<void> {
		let list: unknown = [];
		try {
			list = await this.deps.invoke<unknown>('project_list');
		} catch {
			list = [];
		}
		const kept: ProjectEntry[] = [];
		for (const pair of Array.isArray(list) ? list : []) {
			if (!Array.isArray(pair) || typeof pair[0] !== 'string' || typeof pair[1] !== 'string') continue;
			const project = parseProjectFile(pair[1]);
			if (!project || project.companyId !== this.companyId || project.instance !== this.instance) continue;
			kept.push({ path: pair[0], project });
		}
		kept.sort((a, b) => a.project.name.localeCompare(b.project.name));
		this.projects = kept;
		if (this.selected !== null && !kept.some((e) => e.path === this.selected)) this.selected = null;
		this.loaded = true;
	}

	session(path: string): ProjectSession | null {
		const known = this.sessions.get(path);
		if (known) return known;
		const entry = this.projects.find((e) => e.path === path);
		if (!entry) return null;
		const s = new ProjectSession(path, entry.project, this.deps);
		this.sessions.set(path, s);
		void s.readProtocol();
		return s;
	}

	async setLook(path: string, look: Look): Promise<void> {
		const s = this.session(path);
		if (!s) return;
		const next: ProjectRecord = { ...s.project };
		for (const key of ['icon', 'logo'] as const) {
			if (!(key in look)) continue;
			const value = look[key];
			if (value) next[key] = value;
			else delete next[key];
		}
		s.project = next;
		await s.saveProject();
		this.projects = this.projects.map((e) => (e.path === path ? { path, project: $state.snapshot(next) } : e));
	}

	async trash(path: string): Promise<void> {
		await this.deps.invoke('project_trash', { path });
		const s = this.sessions.get(path);
		if (s) {
			s.dropped = true;
			for (const fn of this.trashHooks) fn(s);
			for (const fn of globalTrashHooks) fn(s);
		}
		this.sessions.delete(path);
		if (this.selected === path) this.selected = null;
		await this.load();
	}

	async create(companyName: string, type: ProjectType, answers: Record<string, Answer>): Promise<string> {
		const name = String(answers.name ?? '').trim() || 'Progetto';
		const conventions = await this.deps.conventions(type);
		const path = await this.deps.invoke<string>('project_create', { company: companyName, name });
		const record: ProjectRecord = {
			v: 1,
			companyId: this.companyId,
			instance: this.instance,
			type,
			name,
			createdAt: this.deps.now().toISOString(),
			answers,
			conventions: { version: conventions.version },
		};
		const files = this.deps.files;
		await files.write(path, PROJECT_FILE, recordText(record));
		const goal = typeof answers.goal === 'string' ? answers.goal : '';
		await files.write(path, 'CLAUDE.md', claudeMd(conventions.markdown, name, type, goal));
		await files.write(path, SKILL_FILE, skillMd(conventions.markdown, type));
		await this.load();
		this.selected = path;
		const s = this.session(path);
		if (s) {
			s.starting('build');
			void allowedToolsFor(type, [], this.deps.bridge).then((tools) => s.run(FIRST_TURN_PROMPT(name), tools, { label: 'build' }));
		}
		return path;
	}
}

// Views keyed by a project's session (its preview, its notes) drop their state here when it is trashed.
const globalTrashHooks = new Set<(session: ProjectSession) => void>();
export function onProjectTrashed(fn: (session: ProjectSession) => void): () => void {
	globalTrashHooks.add(fn);
	return () => globalTrashHooks.delete(fn);
}

const stores = new Map<string, ProjectStore>();
export function projectStoreFor(companyId: string, instance: string): ProjectStore {
	const key = `${companyId}:${instance}`;
	let s = stores.get(key);
	if (!s) {
		s = new ProjectStore(companyId, instance);
		stores.set(key, s);
	}
	return s;
}
