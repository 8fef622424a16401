// Project types, what each one offers, and the Claude Code tools a turn of a project may use.
import type { ClaudeCodeBridge, McpKind } from '$lib/claude';
import { claudeBridge, findMcpServer, mcpToolPrefix } from "$lib/claude";

export const PROJECT_TYPES = ['webflow', 'lumaro_webflow', 'astro', 'lumaro_astro', 'sveltekit', 'shopify', 'hono', 'void'] as const;
export type ProjectType = (typeof PROJECT_TYPES)[number];
export const isProjectType = (v: unknown): v is ProjectType => typeof v === 'string' && (PROJECT_TYPES as readonly string[]).includes(v);

export type DeployKind = 'webflow' | 'cloudflare' | 'shopify' | 'void';
export interface ProjectCapabilities {
	iterate: boolean;
	deploy: DeployKind;
	github: boolean;
	scripts: boolean;
}

export const CAPABILITIES: Record<ProjectType, ProjectCapabilities> = {
	webflow: { iterate: true, deploy: 'webflow', github: false, scripts: true },
	lumaro_webflow: { iterate: true, deploy: 'webflow', github: false, scripts: true },
	astro: { iterate: true, deploy: 'cloudflare', github: true, scripts: false },
	lumaro_astro: { iterate: true, deploy: 'cloudflare', github: true, scripts: false },
	sveltekit: { iterate: true, deploy: 'cloudflare', github: true, scripts: false },
	shopify: { iterate: true, deploy: 'shopify', github: true, scripts: false },
	hono: { iterate: false, deploy: 'cloudflare', github: true, scripts: false },
	void: { iterate: true, deploy: 'void', github: true, scripts: false },
};

export const BASE_TOOLS = ['Read', 'Glob', 'Grep', 'Edit', 'Write', 'MultiEdit', 'TodoWrite', 'Skill', 'WebFetch', 'WebSearch'];
export const NODE_BASH_TOOLS = ['Bash(npm:*)', 'Bash(pnpm:*)', 'Bash(npx:*)', 'Bash(node:*)', 'Bash(git:*)', 'Bash(mkdir:*)', 'Bash(ls:*)'];
export const TYPE_MCP_KINDS: Record<ProjectType, McpKind[]> = {
	webflow: ['webflow', 'figma'],
	lumaro_webflow: ['webflow', 'lumaro', 'shopify', 'figma'],
	astro: ['figma'],
	lumaro_astro: ['lumaro', 'shopify', 'figma'],
	sveltekit: ['figma'],
	shopify: ['shopify', 'figma'],
	hono: [],
	void: ['figma'],
};

export const unique = (list: string[]) => [...new Set(list)];

/** The tools of a build turn of a project of that type. */
export async function allowedToolsFor(
	type: ProjectType,
	extra: string[] = [],
	bridge: Pick<ClaudeCodeBridge, "mcpServers"> = claudeBridge,
): Promise<string[]> {
	const servers = await bridge.mcpServers();
	const prefixes: string[] = [];
	for (const kind of TYPE_MCP_KINDS[type] ?? []) {
		const found = findMcpServer(servers, kind);
		if (found) prefixes.push(mcpToolPrefix(found.name));
	}
	return unique([
		...BASE_TOOLS,
		...(type === 'webflow' || type === 'lumaro_webflow' ? [] : NODE_BASH_TOOLS),
		...(type === 'shopify' ? ['Bash(shopify:*)'] : []),
		...prefixes,
		...extra,
	]);
}

/**
 * The tools of an Iterate turn: the build tools without WebFetch. Notes are written by clients and
 * carry page data, so the turn gets no tool that fetches addresses the note may name.
 */
export async function iterateToolsFor(type: ProjectType, bridge: Pick<ClaudeCodeBridge, "mcpServers"> = claudeBridge): Promise<string[]> {
	return (await allowedToolsFor(type, [], bridge)).filter((t) => t !== 'WebFetch');
}

export type Look = { icon?: string | null; logo?: string | null };

export interface ProjectRecord {
	v: 1;
	companyId: string;
	instance: string;
	type: ProjectType;
	name: string;
	createdAt?: string;
	answers?: Record<string, unknown>;
	conventions?: { version?: unknown };
	session?: string;
	urls?: Record<string, string>;
	icon?: string;
	logo?: string;
	scripts?: { bucket: string; publicUrl: string; items?: ScriptItem[] };
	[more: string]: unknown;
}

export interface ScriptItem {
	name: string;
	file: string;
	url: string;
	embed: string;
}

export const MODULE_ICON_NAMES = [
	'message-square-text', 'globe', 'monitor', 'smartphone', 'layout-template', 'panels-top-left', 'shopping-bag',
	'store', 'palette', 'pen-tool', 'rocket', 'sparkles', 'building-2', 'briefcase', 'utensils', 'hotel', 'car',
	'heart-pulse', 'graduation-cap', 'camera', 'music', 'leaf', 'house', 'star',
];
