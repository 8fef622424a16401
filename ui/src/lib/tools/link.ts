// Adding and removing the module's MCP server in Claude Code, in the order that keeps the two sides agreeing.
import type { ClaudeCodeBridge } from '$lib/claude';
import type { toolsApi } from './api';

type Bridge = Pick<ClaudeCodeBridge, 'mcpAdd' | 'mcpRemove'>;
type Api = Pick<typeof toolsApi, 'claudeKey' | 'claudeRevoke'>;

/** A new key from the API server, registered in Claude Code under the name and address the server gives. */
export async function addClaudeLink(bridge: Bridge, api: Api, c: string, i: string): Promise<void> {
	const k = await api.claudeKey(c, i);
	await bridge.mcpAdd(k.name, k.url, k.key);
}

/**
 * Claude Code forgets the server first; only then is the key revoked. A removal that fails leaves both, so
 * Claude Code never holds a server whose key no longer opens it while the card says it is gone.
 */
export async function removeClaudeLink(bridge: Bridge, api: Api, name: string, c: string, i: string): Promise<void> {
	await bridge.mcpRemove(name);
	await api.claudeRevoke(c, i);
}
