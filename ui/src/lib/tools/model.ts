// The connected tools' records and the small rules the screens share.
import { isPlainObject, readNumber } from './schema';

export interface ToolAnnotations {
	destructiveHint?: boolean;
	readOnlyHint?: boolean;
	[more: string]: unknown;
}

export interface Tool {
	name: string;
	title?: string;
	description?: string;
	inputSchema?: Record<string, unknown>;
	annotations?: ToolAnnotations;
}

export interface AccountConnection {
	connected: boolean;
	at: number;
	by: string;
}

export interface ClaudeLink {
	name: string;
	hasKey: boolean;
}

export type AuthKind = 'none' | 'bearer' | 'header' | 'oauth';

export interface SetupTool {
	name: string;
	title: string;
	description: string;
	visible: boolean;
	promptOnly: boolean;
}

export type PromptFieldType = 'text' | 'textarea' | 'number' | 'date' | 'select';

export interface PromptField {
	name: string;
	label: string;
	type: PromptFieldType;
	required: boolean;
	options?: string[];
	optionLabels?: string[];
}

export interface Prompt {
	id: number;
	name: string;
	title: string;
	description: string;
	args: PromptField[];
	visible: boolean;
	body?: string;
}

export interface StaffSetup {
	url: string;
	auth: AuthKind;
	headerName: string;
	clientId: string;
	scope: string;
	hasSecret: boolean;
	lastError: string | null;
	toolsAt: number | null;
	connection?: AccountConnection | null;
	tools: SetupTool[];
	prompts: Prompt[];
}

export interface ToolsViewReply {
	tools: Tool[];
	prompts: Prompt[];
	connection: AccountConnection | null;
	claude: ClaudeLink;
	configured: boolean;
	admin?: StaffSetup;
}

export interface ToolCall {
	at: number;
	tool: string;
	args: Record<string, unknown>;
	ok: boolean;
	ms: number;
	error: string;
	via?: string;
	by: string;
}

export interface ContentItem {
	type: string;
	text?: string;
	data?: string;
	mimeType?: string;
	uri?: string;
	name?: string;
	title?: string;
	resource?: { uri?: string; text?: string };
}

export interface ToolResult {
	content?: ContentItem[];
	structuredContent?: unknown;
	isError?: boolean;
}

export interface PromptRunRecord {
	id: number;
	title: string;
	args: Record<string, unknown>;
	at: number;
	ok: boolean | null;
	ms: number;
	by: string;
	output: string;
	error: string | null;
}

export interface RunReport {
	ok: boolean;
	ms: number;
	output: string;
	error: string | null;
}

export const isDestructiveTool = (t: Pick<Tool, 'annotations'>): boolean =>
	t.annotations?.destructiveHint === true && t.annotations?.readOnlyHint !== true;

/** A name such as find_open-orders read as "Find open orders". */
export function readableName(name: string): string {
	const s = name.replace(/[_-]+/g, ' ');
	return s.charAt(0).toUpperCase() + s.slice(1);
}

export const toolTitle = (t: Pick<Tool, 'name' | 'title'>): string => (t.title ? t.title : readableName(t.name));

export const byTeam = (by: string | undefined | null): boolean => typeof by === 'string' && by.startsWith('admin');

/** "850 ms", "1.3 s": the tools' call durations. */
export function callDuration(ms: number): string {
	return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(1)} s`;
}

/** "850 ms", "13 s": the prompt runs' durations. */
export function runDuration(ms: number): string {
	return ms < 1000 ? `${Math.round(ms)} ms` : `${Math.round(ms / 1000)} s`;
}

/** The tools a search keeps: name, title and description joined contain the text, ignoring case. */
export function searchTools(tools: Tool[], text: string): Tool[] {
	const q = text.trim().toLowerCase();
	if (!q) return tools;
	return tools.filter((t) => [t.name, t.title ?? '', t.description ?? ''].join(' ').toLowerCase().includes(q));
}

export const SEARCH_FROM = 7;

/** The name of a new prompt field: the smallest input_N that no field of the prompt has yet. */
export function nextInputName(fields: Pick<PromptField, 'name'>[]): string {
	const taken = new Set(fields.map((f) => f.name));
	let n = 1;
	while (taken.has(`input_${n}`)) n++;
	return `input_${n}`;
}

/** Options typed as one comma-separated text. */
export function splitOptions(text: string): string[] {
	return text.split(',').map((s) => s.trim()).filter((s) => s !== '');
}

/** A prompt as saved: labels trimmed (the name when blank), options only for select fields. */
export function promptForSave(p: Prompt, optionTexts: string[]): Prompt {
	return {
		...p,
		args: p.args.map((f, i) => {
			const { options: _o, ...rest } = f;
			const label = f.label.trim() || f.name;
			return f.type === 'select' ? { ...rest, label, options: splitOptions(optionTexts[i] ?? '') } : { ...rest, label };
		})
	};
}

/** A prompt's number field as typed: nothing is null, else the decimal number it reads as (NaN if none). */
export function promptNumber(typed: string): number | null {
	return typed.trim() === '' ? null : readNumber(typed);
}

/** The first number field of a prompt whose text reads as no number. */
export function unreadablePromptNumber(fields: PromptField[], values: Record<string, unknown>): PromptField | null {
	return fields.find((f) => f.type === 'number' && typeof values[f.name] === 'number' && !Number.isFinite(values[f.name])) ?? null;
}

/** The first required prompt field without a value: blanks are missing, a number (0 too) is given. */
export function missingPromptField(fields: PromptField[], values: Record<string, unknown>): PromptField | null {
	for (const f of fields) {
		if (!f.required) continue;
		const v = values[f.name];
		if (typeof v === 'number') continue;
		if (v === undefined || v === null || (typeof v === 'string' && v.trim() === '')) return f;
	}
	return null;
}

// ---- the output table rule ----------------------------------------------------------------------

export const MAX_ROWS = 500;
export const MAX_COLUMNS = 12;
const COLUMN_SAMPLE = 50;

const isRowList = (v: unknown): v is Record<string, unknown>[] =>
	Array.isArray(v) && v.length > 0 && v.every(isPlainObject);

/** The rows of a value: itself when it is a list of objects, else its one member that is. */
export function rowsOf(value: unknown): Record<string, unknown>[] | null {
	if (isRowList(value)) return value;
	if (isPlainObject(value)) {
		const members = Object.values(value);
		if (members.length === 1 && isRowList(members[0])) return members[0];
	}
	return null;
}

export interface Table {
	columns: string[];
	rows: Record<string, unknown>[];
	total: number;
}

export function tableOf(rows: Record<string, unknown>[]): Table {
	const columns: string[] = [];
	for (const row of rows.slice(0, COLUMN_SAMPLE))
		for (const key of Object.keys(row)) if (!columns.includes(key) && columns.length < MAX_COLUMNS) columns.push(key);
	return { columns, rows: rows.slice(0, MAX_ROWS), total: rows.length };
}

export function cellText(v: unknown): string {
	if (v === null || v === undefined) return '';
	if (typeof v === 'object') return JSON.stringify(v);
	return String(v);
}

export function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
	try {
		return { ok: true, value: JSON.parse(text) };
	} catch {
		return { ok: false };
	}
}
