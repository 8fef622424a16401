import { describe, expect, it } from 'vitest';
import { Channel } from '$lib/shell';
import en from '$lib/i18n/catalogues/claude.en';
import it_ from '$lib/i18n/catalogues/claude.it';
import { ClaudeCodeBridge } from './bridge';
import { installOneLiner } from './config';
import { findMcpServer, McpServerMatchers, mcpToolPrefix, parseClaudeLine, toolTarget, type ClaudeEvent } from './events';
import { listedEvents, resultLine, runSession } from './runlog';
import { ClaudeStatusStore } from './status.svelte';

describe('parseClaudeLine', () => {
	it('turns stream-json lines and native records into events', () => {
		const cases: [string, ClaudeEvent[]][] = [
			['{"type":"system","subtype":"init","model":"m","session_id":"s1"}', [{ kind: 'start', model: 'm', sessionId: 's1' }]],
			['{"type":"system","subtype":"init"}', [{ kind: 'start', model: null, sessionId: null }]],
			['{"type":"system","subtype":"other"}', []],
			[
				JSON.stringify({
					type: 'assistant',
					message: {
						content: [
							{ type: 'text', text: '  \n ' },
							{ type: 'text', text: 'Fatto  ' },
							{ type: 'tool_use', name: 'Read', input: { file_path: 'C:\\site\\src\\index.html' } },
							{ type: 'thinking', thinking: 'x' },
						],
					},
				}),
				[
					{ kind: 'text', text: 'Fatto' },
					{ kind: 'tool', tool: 'Read', target: 'index.html' },
				],
			],
			['{"type":"assistant","message":{"content":[{"type":"tool_use"}]}}', [{ kind: 'tool', tool: '', target: '' }]],
			[
				'{"type":"result","is_error":false,"subtype":"success","total_cost_usd":0.0123,"result":"ok"}',
				[{ kind: 'result', ok: true, text: 'ok', costUsd: 0.0123, turns: null }],
			],
			['{"type":"result","subtype":"success","num_turns":3}', [{ kind: 'result', ok: true, text: '', costUsd: null, turns: 3 }]],
			['{"type":"result","is_error":true,"subtype":"success","result":5}', [{ kind: 'result', ok: false, text: '', costUsd: null, turns: null }]],
			['{"type":"result","subtype":"error_max_turns"}', [{ kind: 'result', ok: false, text: '', costUsd: null, turns: null }]],
			['{"text":"boom","type":"app.stderr"}', [{ kind: 'stderr', text: 'boom' }]],
			['{"type":"app.stderr"}', [{ kind: 'stderr', text: '' }]],
			['{"code":null,"type":"app.exit"}', [{ kind: 'exit', code: null }]],
			['{"code":0,"type":"app.exit"}', [{ kind: 'exit', code: 0 }]],
			['{"type":"user","message":{"content":[{"type":"tool_result","content":"x"}]}}', []],
			['{"type":"assis', []],
			['null', []],
			['[1,2]', []],
			['{"no":"type"}', []],
		];
		for (const [line, events] of cases) expect(parseClaudeLine(line), line).toEqual(events);
	});

	it('labels tool calls by what they work on', () => {
		expect(toolTarget({ path: '/a/b/c.txt', command: 'ls' })).toBe('c.txt');
		expect(toolTarget({ notebook_path: '/a/b/' })).toBe('/a/b/');
		expect(toolTarget({ command: 'x'.repeat(200) })).toBe('x'.repeat(80));
		expect(toolTarget({ path: 5 })).toBe('');
		expect(toolTarget({ domanda: 'chi?', url: 'https://a' })).toBe('chi?');
		expect(toolTarget(null)).toBe('');
	});
});

describe('MCP servers', () => {
	it('prefixes tool names', () => {
		expect(mcpToolPrefix('Acme Tools.io')).toBe('mcp__Acme_Tools_io');
		expect(mcpToolPrefix('my-server_1')).toBe('mcp__my-server_1');
	});

	it('finds the connected server of a kind, preferring one not from a plugin', () => {
		const plugin = { name: 'plugin:figma:figma', url: 'https://mcp.figma.com/mcp', connected: true };
		const own = { name: 'figma', url: 'http://127.0.0.1:3845/mcp', connected: true };
		expect(findMcpServer([plugin, own], 'figma')).toEqual(own);
		expect(findMcpServer([plugin, { ...own, connected: false }], 'figma')).toEqual(plugin);
		expect(findMcpServer([{ ...plugin, connected: false }, { ...own, connected: false }], 'figma')).toBeNull();
	});

	it('tells kinds by host and name', () => {
		expect(McpServerMatchers.shopify({ name: 'my-shopify', url: 'https://lumaro.example/mcp', connected: true })).toBe(false);
		expect(McpServerMatchers.shopify({ name: 'My-Shopify', url: 'https://x/mcp', connected: true })).toBe(true);
		expect(McpServerMatchers.webflow({ name: 'site', url: 'https://mcp.webflow.com', connected: true })).toBe(true);
		expect(McpServerMatchers.webflow({ name: 'MyWebflow', url: 'https://x', connected: true })).toBe(true);
		expect(McpServerMatchers.webflow({ name: 'x', url: 'https://mcp.webflow.com.evil/', connected: true })).toBe(false);
		expect(McpServerMatchers.lumaro({ name: 'plugin:a:Lumaro', url: 'https://x', connected: true })).toBe(true);
		expect(McpServerMatchers.lumaro({ name: 'lumaro-2', url: 'https://x', connected: true })).toBe(false);
		expect(McpServerMatchers.figma({ name: 'FIGMA', url: 'https://x', connected: true })).toBe(true);
	});
});

function fakeInvoke(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
	const calls: { command: string; args: Record<string, unknown> }[] = [];
	const invoke = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
		calls.push({ command, args });
		const a = answers[command];
		if (!a) throw new Error(`no answer for ${command}`);
		return (await a(args)) as T;
	};
	return { invoke, calls };
}

describe('ClaudeCodeBridge', () => {
	it('caches the server list as a promise and drops it after an add or a remove', async () => {
		let servers = [{ name: 'a', url: 'https://a', connected: true }];
		let failAdd = false;
		const f = fakeInvoke({
			claude_mcp_servers: () => servers,
			claude_mcp_add: () => {
				if (failAdd) throw new Error('invalid key');
				servers = [...servers, { name: 'b', url: 'https://b', connected: false }];
				return null;
			},
			claude_mcp_remove: () => null,
		});
		const b = new ClaudeCodeBridge(f.invoke);
		const [x, y] = await Promise.all([b.mcpServers(), b.mcpServers()]);
		expect(x).toBe(y);
		expect(f.calls.filter((c) => c.command === 'claude_mcp_servers')).toHaveLength(1);
		await b.mcpAdd('b', 'https://b', 'tvk_k');
		expect(f.calls.at(-1)).toEqual({ command: 'claude_mcp_add', args: { name: 'b', url: 'https://b', key: 'tvk_k' } });
		expect(await b.mcpServers()).toHaveLength(2);
		failAdd = true;
		await expect(b.mcpAdd('c', 'https://c', 'bad')).rejects.toThrow('invalid key');
		await b.mcpServers();
		expect(f.calls.filter((c) => c.command === 'claude_mcp_servers')).toHaveLength(2);
		await b.mcpRemove('b');
		await b.mcpServers();
		expect(f.calls.filter((c) => c.command === 'claude_mcp_servers')).toHaveLength(3);
	});

	it('turns failed listings into empty lists that stay cached, until forced', async () => {
		let fail = true;
		const f = fakeInvoke({
			claude_plugins: () => {
				if (fail) throw new Error('boom');
				return ['p'];
			},
		});
		const b = new ClaudeCodeBridge(f.invoke);
		expect(await b.plugins()).toEqual([]);
		fail = false;
		expect(await b.plugins()).toEqual([]);
		const forced = b.plugins(true);
		expect(b.plugins()).toBe(forced);
		expect(await forced).toEqual(['p']);
	});

	it('hands a run events in stream order, never raw lines', async () => {
		let channel: Channel<string> | null = null;
		const f = fakeInvoke({
			claude_run: (args) => {
				channel = args.onEvent as Channel<string>;
				return 7;
			},
			claude_stop: () => null,
			claude_status: () => ({ installed: false }),
		});
		const b = new ClaudeCodeBridge(f.invoke);
		const events: ClaudeEvent[] = [];
		const id = await b.run({ prompt: 'p', cwd: '/c' }, (e) => events.push(e));
		expect(id).toBe(7);
		expect(JSON.parse(JSON.stringify(f.calls[0].args))).toEqual({
			request: { prompt: 'p', cwd: '/c' },
			onEvent: { __tavloChannel: channel!.id },
		});
		for (const line of [
			'{"type":"system","subtype":"init","session_id":"s"}',
			'half a li',
			'{"type":"assistant","message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}}',
			'{"code":0,"type":"app.exit"}',
			'{"text":"late","type":"app.stderr"}',
		])
			channel!.deliver(line);
		expect(events.map((e) => e.kind)).toEqual(['start', 'text', 'text', 'exit', 'stderr']);
		expect(await b.stop(7)).toBeNull();
		expect(f.calls.at(-1)).toEqual({ command: 'claude_stop', args: { id: 7 } });
		expect(await b.status()).toEqual({ installed: false, loggedIn: false, version: null });
	});
});

describe('ClaudeStatusStore', () => {
	it('follows the answers and drops a check while one runs', async () => {
		let answer: () => unknown = () => {
			throw new Error('no CLI');
		};
		let calls = 0;
		const store = new ClaudeStatusStore({
			status: async () => {
				calls++;
				await new Promise((r) => setTimeout(r, 5));
				return answer() as never;
			},
		});
		expect(store.missing).toBe('unknown');
		const first = store.check();
		void store.check();
		expect(store.checking).toBe(true);
		await first;
		expect(calls).toBe(1);
		expect(store.missing).toBe('install');
		answer = () => ({ installed: true, loggedIn: false, version: '2.1.0' });
		await store.check();
		expect(store.missing).toBe('login');
		expect(store.ready).toBe(false);
		answer = () => ({ installed: true, loggedIn: true, version: '2.1.0' });
		await store.check();
		expect(store.missing).toBeNull();
		expect(store.ready).toBe(true);
		expect(store.checking).toBe(false);
	});
});

describe('run log and texts', () => {
	it('shows a session and every event but the start', () => {
		const events: ClaudeEvent[] = [
			{ kind: 'start', model: null, sessionId: null },
			{ kind: 'start', model: 'm', sessionId: 's2' },
			{ kind: 'text', text: 'x' },
		];
		expect(runSession(events)).toBe('s2');
		expect(runSession(events, 'given')).toBe('given');
		expect(listedEvents(events)).toEqual([{ kind: 'text', text: 'x' }]);
		expect(resultLine({ kind: 'result', ok: true, text: '', costUsd: 0.04567, turns: 3 }, en.claudeCheck)).toBe(
			'Done · 3 turns · $0.046',
		);
		expect(resultLine({ kind: 'result', ok: false, text: '', costUsd: null, turns: null }, it_.claudeCheck)).toBe(
			'Finito con un errore',
		);
	});

	it('has both catalogues with the same keys and the given texts', () => {
		expect(Object.keys(it_.claudeCheck).sort()).toEqual(Object.keys(en.claudeCheck).sort());
		expect(en.claudeCheck.ready('2.1.0')).toBe('Claude Code ready (2.1.0).');
		expect(en.claudeCheck.ready('')).toBe('Claude Code ready.');
		expect(it_.claudeCheck.ready('')).toBe('Claude Code pronto.');
		expect(en.claudeCheck.showDetails(0)).toBe('Show details');
		expect(it_.claudeCheck.showDetails(4)).toBe('Mostra i dettagli (4)');
		expect(en.claudeCheck.exit(1)).toBe('Closed with code 1.');
		expect(en.claudeCheck.exit(null)).toBe('Closed with code ?.');
		expect(it_.claudeCheck.exit(0)).toBe('Chiuso.');
		expect(installOneLiner('Mozilla/5.0 (Windows NT 10.0)')).toBe('irm https://claude.ai/install.ps1 | iex');
		expect(installOneLiner('Mozilla/5.0 (X11; Linux x86_64)')).toBe('curl -fsSL https://claude.ai/install.sh | bash');
	});
});
