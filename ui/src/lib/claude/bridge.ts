// The interface's single door to the claude_ commands; keeps the server and plugin lists cached.
import { Channel, invoke as shellInvoke } from '$lib/shell';
import { parseClaudeLine, type ClaudeEvent, type McpServerEntry } from './events';

export interface ClaudeStatus {
	installed: boolean;
	loggedIn: boolean;
	version: string | null;
}

export interface RunRequest {
	prompt: string;
	cwd: string;
	allowedTools?: string[];
	permissionMode?: string | null;
	appendSystemPrompt?: string | null;
	resume?: string | null;
}

export interface PromptRunObject {
	text: string;
	name: string;
	url: string;
	key: string;
	[more: string]: unknown;
}

export type TerminalJob = { kind: 'install' } | { kind: 'login' } | { kind: 'resume'; cwd: string; session: string };

type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export class ClaudeCodeBridge {
	private servers: Promise<McpServerEntry[]> | null = null;
	private pluginList: Promise<string[]> | null = null;

	constructor(private readonly call: Invoke = shellInvoke) {}

	mcpServers(force = false): Promise<McpServerEntry[]> {
		if (!this.servers || force)
			this.servers = this.call<McpServerEntry[]>('claude_mcp_servers').catch(() => [] as McpServerEntry[]);
		return this.servers;
	}

	async status(): Promise<ClaudeStatus> {
		const s = await this.call<{ installed: boolean; loggedIn?: boolean; version?: string | null }>('claude_status');
		return { installed: !!s?.installed, loggedIn: !!s?.loggedIn, version: s?.version ?? null };
	}

	async mcpAdd(name: string, url: string, key: string): Promise<void> {
		await this.call('claude_mcp_add', { name, url, key });
		this.servers = null;
	}

	async mcpRemove(name: string): Promise<void> {
		await this.call('claude_mcp_remove', { name });
		this.servers = null;
	}

	run(request: RunRequest, onEvent: (event: ClaudeEvent) => void): Promise<number> {
		return this.call<number>('claude_run', { request, onEvent: eventChannel(onEvent) });
	}

	promptRun(run: PromptRunObject, onEvent: (event: ClaudeEvent) => void): Promise<number> {
		return this.call<number>('claude_prompt_run', { run, onEvent: eventChannel(onEvent) });
	}

	stop(id: number): Promise<null> {
		return this.call<null>('claude_stop', { id });
	}

	openTerminal(job: TerminalJob): Promise<null> {
		return this.call<null>('claude_open_terminal', { job });
	}

	plugins(force = false): Promise<string[]> {
		if (!this.pluginList || force) this.pluginList = this.call<string[]>('claude_plugins').catch(() => [] as string[]);
		return this.pluginList;
	}
}

/** A fresh channel whose run lines reach `onEvent` as events, in order. */
export function eventChannel(onEvent: (event: ClaudeEvent) => void): Channel<string> {
	return new Channel<string>((line) => {
		if (typeof line !== 'string') return;
		for (const event of parseClaudeLine(line)) onEvent(event);
	});
}

export const claudeBridge = new ClaudeCodeBridge();
