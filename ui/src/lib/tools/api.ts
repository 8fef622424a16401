// The API client of one connected-tools module instance.
import { clientFetch, getJson, sendJson } from '$lib/workspace/http';
import { path, query } from '$lib/utils/path';
import type { AuthKind, Prompt, PromptRunRecord, RunReport, ToolCall, ToolResult, ToolsViewReply, StaffSetup } from './model';
import type { PromptRunObject } from '$lib/claude';

const base = (c: string, i: string) => path`/tools/${c}/${i}`;
const admin = (c: string, i: string) => path`/admin/tools/${c}/${i}`;

export interface SetupBody {
	url: string;
	auth: AuthKind;
	headerName: string;
	clientId: string;
	scope: string;
	secret?: string;
}

export interface StartedRun extends PromptRunObject {
	run: number;
}

async function drop(method: string, p: string, body?: unknown): Promise<void> {
	if (body === undefined) await clientFetch(p, { method });
	else await sendJson(method, p, body);
}

export const toolsApi = {
	view: (c: string, i: string, lang: string) => getJson<ToolsViewReply>(base(c, i) + query([['lang', lang]])),
	call: (c: string, i: string, tool: string, args: Record<string, unknown>) =>
		sendJson<ToolResult>('POST', base(c, i) + '/call', { tool, args }),
	calls: (c: string, i: string) => getJson<{ calls: ToolCall[] }>(base(c, i) + '/calls'),
	setup: (c: string, i: string, body: SetupBody) => sendJson<{ admin: StaffSetup; error?: string }>('PUT', admin(c, i), body),
	claudeKey: (c: string, i: string) => sendJson<{ name: string; url: string; key: string }>('POST', base(c, i) + '/claude'),
	claudeRevoke: (c: string, i: string) => drop('DELETE', base(c, i) + '/claude'),
	connect: (c: string, i: string) => sendJson<{ url: string }>('POST', base(c, i) + '/connect'),
	disconnect: (c: string, i: string) => drop('DELETE', base(c, i) + '/connect'),
	refresh: (c: string, i: string) => drop('POST', admin(c, i) + '/refresh'),
	visible: (c: string, i: string, visible: string[] | null) => drop('PUT', admin(c, i) + '/visible', { visible }),
	promptOnly: (c: string, i: string, tools: string[]) => drop('PUT', admin(c, i) + '/prompt-only', { tools }),
	startRun: (c: string, i: string, id: number, args: Record<string, unknown>, lang: string) =>
		sendJson<StartedRun>('POST', base(c, i) + path`/prompts/${String(id)}/run`, { args, lang }),
	finishRun: (c: string, i: string, run: number, report: RunReport) =>
		drop('POST', base(c, i) + path`/runs/${String(run)}`, report),
	runs: (c: string, i: string, lang: string) => getJson<{ runs: PromptRunRecord[] }>(base(c, i) + '/runs' + query([['lang', lang]])),
	createPrompt: (c: string, i: string, p: Prompt) => drop('POST', admin(c, i) + '/prompts', p),
	updatePrompt: (c: string, i: string, p: Prompt) => drop('PUT', admin(c, i) + path`/prompts/${String(p.id)}`, p),
	deletePrompt: (c: string, i: string, id: number) => drop('DELETE', admin(c, i) + path`/prompts/${String(id)}`)
};

export type ToolsApi = typeof toolsApi;
