// Run lines (the CLI's stream-json, and the native records app.stderr and app.exit) turned into the events
// that the screens show, and the MCP server helpers.
import { MCP_HOSTS } from './config';

export type ClaudeEvent =
	| { kind: 'start'; model: string | null; sessionId: string | null }
	| { kind: 'text'; text: string }
	| { kind: 'tool'; tool: string; target: string }
	| { kind: 'result'; ok: boolean; text: string; costUsd: number | null; turns: number | null }
	| { kind: 'stderr'; text: string }
	| { kind: 'exit'; code: number | null };

export interface McpServerEntry {
	name: string;
	url: string;
	connected: boolean;
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The short label of what a tool call works on. */
export function toolTarget(input: unknown): string {
	const o = isObj(input) ? input : {};
	for (const key of ['file_path', 'path', 'notebook_path']) {
		const v = o[key];
		if (typeof v === 'string') {
			const segment = v.split(/[/\\]/).pop() ?? '';
			return segment === '' ? v : segment;
		}
	}
	for (const key of ['pattern', 'query', 'domanda', 'url', 'command', 'description']) {
		const v = o[key];
		if (typeof v === 'string') return v.slice(0, 80);
	}
	return '';
}

/** Zero or more events for one channel message of a Claude Code run. */
export function parseClaudeLine(line: string): ClaudeEvent[] {
	let v: unknown;
	try {
		v = JSON.parse(line);
	} catch {
		return [];
	}
	if (!isObj(v)) return [];
	switch (v.type) {
		case 'system':
			if (v.subtype !== 'init') return [];
			return [{ kind: 'start', model: str(v.model), sessionId: str(v.session_id) }];
		case 'assistant': {
			const content = isObj(v.message) ? v.message.content : undefined;
			if (!Array.isArray(content)) return [];
			const out: ClaudeEvent[] = [];
			for (const item of content) {
				if (!isObj(item)) continue;
				if (item.type === 'text') {
					const text = (str(item.text) ?? '').trim();
					if (text) out.push({ kind: 'text', text });
				} else if (item.type === 'tool_use') {
					out.push({ kind: 'tool', tool: str(item.name) ?? '', target: toolTarget(item.input ?? {}) });
				}
			}
			return out;
		}
		case 'result':
			return [
				{
					kind: 'result',
					ok: (v.is_error === undefined || v.is_error === false) && v.subtype === 'success',
					text: str(v.result) ?? '',
					costUsd: num(v.total_cost_usd),
					turns: num(v.num_turns),
				},
			];
		case 'app.stderr':
			return [{ kind: 'stderr', text: str(v.text) ?? '' }];
		case 'app.exit':
			return [{ kind: 'exit', code: num(v.code) }];
		default:
			return [];
	}
}

/** The prefix of a server's tool names as Claude Code forms them. */
export function mcpToolPrefix(serverName: string): string {
	return 'mcp__' + serverName.replace(/[^A-Za-z0-9_-]/g, '_');
}

export type McpKind = 'webflow' | 'lumaro' | 'shopify' | 'figma';

const hostIn = (entry: McpServerEntry, host: string) => `${entry.url}/`.includes(`//${host}/`);
const named = (entry: McpServerEntry, word: string) => {
	const n = entry.name.toLowerCase();
	return n === word || n.endsWith(`:${word}`);
};

export const McpServerMatchers: Record<McpKind, (entry: McpServerEntry) => boolean> = {
	webflow: (e) => hostIn(e, MCP_HOSTS.webflow) || e.name.toLowerCase().includes('webflow'),
	lumaro: (e) => hostIn(e, MCP_HOSTS.lumaro) || named(e, 'lumaro'),
	shopify: (e) => {
		const joined = `${e.name} ${e.url}`.toLowerCase();
		return joined.includes('shopify') && !joined.includes('lumaro');
	},
	figma: (e) => hostIn(e, MCP_HOSTS.figma) || named(e, 'figma'),
};

/** The connected server of that kind, preferring one that does not come with a plugin; null when none. */
export function findMcpServer(entries: McpServerEntry[], kind: McpKind): McpServerEntry | null {
	const of = entries.filter((e) => McpServerMatchers[kind](e) && e.connected);
	return of.find((e) => !e.name.startsWith('plugin:')) ?? of[0] ?? null;
}
