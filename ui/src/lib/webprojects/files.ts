// The files a project folder carries between the interface and Claude Code: the record, the
// instructions written at creation, the questions and the result of a turn. Reached only through the
// project commands.
import { invoke as shellInvoke, invokeRaw, headerText } from '$lib/shell';
import { isProjectType, type ProjectRecord } from './model';

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
export type InvokeRaw = <T>(command: string, bytes: Uint8Array, headers: Record<string, string>) => Promise<T>;

export interface ProjectFiles {
	write(path: string, rel: string, data: string | Uint8Array): Promise<void>;
	read(path: string, rel: string): Promise<string | null>;
	remove(path: string, rel: string): Promise<void>;
}

export function projectFiles(call: Invoke = shellInvoke, raw: InvokeRaw = invokeRaw): ProjectFiles {
	return {
		async write(path, rel, data) {
			const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
			await raw('project_write', bytes, { 'x-path': headerText(path), 'x-rel': headerText(rel) });
		},
		async read(path, rel) {
			const text = await call<string | null>('project_read', { path, rel });
			return typeof text === 'string' ? text : null;
		},
		async remove(path, rel) {
			await call('project_remove', { path, rel });
		},
	};
}

export const writeProjectFile = (path: string, rel: string, data: string | Uint8Array) => projectFiles().write(path, rel, data);
export const readProjectFile = (path: string, rel: string) => projectFiles().read(path, rel);
export const removeProjectFile = (path: string, rel: string) => projectFiles().remove(path, rel);

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
function parse(text: string | null): unknown {
	if (text === null) return null;
	try {
		return JSON.parse(text);
	} catch {
		return null;
	}
}
const texts = (v: unknown, max: number): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string').slice(0, max) : []);

export const PROJECT_FILE = '.tavlo/project.json';
export const ASK_FILE = '.tavlo/ask.json';
export const RESULT_FILE = '.tavlo/result.json';
export const REQUIREMENTS_FILE = '.tavlo/requirements.json';
export const SKILL_FILE = '.claude/skills/tavlo-conventions/SKILL.md';

export function parseProjectFile(text: string): ProjectRecord | null {
	const v = parse(text);
	if (!isObj(v) || v.v !== 1 || !isProjectType(v.type) || typeof v.name !== 'string') return null;
	return v as ProjectRecord;
}

export type QuestionKind = 'text' | 'choice' | 'multi' | 'confirm' | 'textarea' | 'url' | 'urls';
export interface Question {
	id: string;
	question: string;
	kind: QuestionKind;
	options?: string[];
	why?: string;
	required?: boolean;
	placeholder?: string;
}

/**
 * The questions of ask.json. Ids are made unique (a repeated id gets "-2", "-3"…), so that two
 * questions never share one answer.
 */
export function parseAskFile(text: string | null): Question[] | null {
	const v = parse(text);
	if (!isObj(v) || !Array.isArray(v.questions)) return null;
	const out: Question[] = [];
	const used = new Set<string>();
	for (const entry of v.questions) {
		if (out.length === 15) break;
		if (!isObj(entry) || typeof entry.question !== 'string' || entry.question.trim() === '') continue;
		let id = typeof entry.id === 'string' && entry.id !== '' ? entry.id.slice(0, 60) : `q${out.length + 1}`;
		if (used.has(id)) {
			let n = 2;
			while (used.has(`${id}-${n}`)) n++;
			id = `${id}-${n}`;
		}
		used.add(id);
		const options = texts(entry.options, 12);
		let kind: QuestionKind = entry.kind === 'choice' || entry.kind === 'multi' || entry.kind === 'confirm' ? entry.kind : 'text';
		if ((kind === 'choice' || kind === 'multi') && options.length === 0) kind = 'text';
		const q: Question = { id, question: entry.question.slice(0, 500), kind };
		if (kind === 'choice' || kind === 'multi') q.options = options;
		if (typeof entry.why === 'string') q.why = entry.why.slice(0, 500);
		out.push(q);
	}
	return out.length ? out : null;
}

/** The session id that an ask.json was tied to when its turn ended, or null for a file of unknown origin. */
export function askSessionOf(text: string | null): string | null {
	const v = parse(text);
	return isObj(v) && typeof v.session === 'string' ? v.session : null;
}

export interface TurnResult {
	status: 'done' | 'partial' | 'failed';
	summary: string;
	decisions: string[];
	next: string[];
	urls: Record<string, string>;
}

export function parseResultFile(text: string | null): TurnResult | null {
	const v = parse(text);
	if (!isObj(v) || typeof v.summary !== 'string') return null;
	const status = v.status === 'done' || v.status === 'failed' || v.status === 'partial' ? v.status : 'partial';
	const urls: Record<string, string> = {};
	if (isObj(v.urls)) {
		for (const [k, u] of Object.entries(v.urls)) {
			if (typeof u === 'string' && (u.startsWith('http://') || u.startsWith('https://'))) urls[k.slice(0, 40)] = u;
		}
	}
	return { status, summary: v.summary, decisions: texts(v.decisions, 20), next: texts(v.next, 20), urls };
}

export type Answer = string | string[] | boolean;
export const answersMessage = (answers: Record<string, Answer>) => JSON.stringify({ answers });

export const claudeMd = (markdown: string, name: string, type: string, goal: string) =>
	`${markdown}\n\n## Questo progetto\n\n- Nome: ${name}\n- Tipo: ${type}\n- A cosa serve: ${goal}\n`;

export const skillMd = (markdown: string, type: string) =>
	`---\nname: tavlo-conventions\ndescription: Le convenzioni Tavlo per questo progetto (${type}): requisiti da chiedere, stile, costi, Cloudflare, CMS e il protocollo JSON di domande e risultato con l'app Tavlo. Usala prima di costruire o modificare il progetto.\n---\n\n${markdown}`;

export const recordText = (record: unknown) => JSON.stringify(record, null, 2);
