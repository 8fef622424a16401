// The page's socket as the commands' road: calls, replies, channel batches and channel lines over it, a socket that never
// opens leaving the calls to fetches, and one that closes failing the calls it carried. The socket here is a
// stand-in with the browser's WebSocket shape; the native side's own socket is driven from a real page by
// the shell's page tests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

interface Fake {
	url: string;
	sent: unknown[];
	open(): void;
	close(): void;
	reply(message: unknown): void;
	onmessage: ((e: { data: unknown }) => void) | null;
}

let sockets: Fake[] = [];
let opens = true;
const fetches: string[] = [];

class FakeSocket implements Fake {
	static readonly OPEN = 1;
	url: string;
	sent: unknown[] = [];
	readyState = 0;
	binaryType = 'blob';
	onopen: (() => void) | null = null;
	onclose: (() => void) | null = null;
	onmessage: ((e: { data: unknown }) => void) | null = null;
	constructor(url: string) {
		this.url = url;
		sockets.push(this);
		queueMicrotask(() => (opens ? this.open() : this.close()));
	}
	open() {
		this.readyState = 1;
		this.onopen?.();
	}
	close() {
		this.readyState = 3;
		this.onclose?.();
	}
	send(data: unknown) {
		this.sent.push(typeof data === 'string' && data.startsWith('{') ? JSON.parse(data) : data);
	}
	reply(message: unknown) {
		this.onmessage?.({ data: JSON.stringify(message) });
	}
}

async function door() {
	vi.resetModules();
	return import('./index');
}

const tick = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
	sockets = [];
	opens = true;
	fetches.length = 0;
	vi.stubGlobal('WebSocket', FakeSocket);
	vi.stubGlobal('fetch', async (url: string) => {
		fetches.push(url);
		return new Response('"by fetch"', { headers: { 'content-type': 'application/json' } });
	});
	vi.stubGlobal('window', {
		__TAVLO__: Object.freeze({ ipc: 'http://127.0.0.1:9', token: 'the-token', label: 'main' }),
		__tavloListen: () => {},
	});
});

afterEach(() => vi.unstubAllGlobals());

describe('the page socket', () => {
	it('carries every command, the token first, and opens with the page code', async () => {
		const { invoke, Channel } = await door();
		expect(sockets.map((s) => s.url)).toEqual(['ws://127.0.0.1:9/ws']);
		const ch = new Channel();
		const reply = invoke<number>('plugin:fs|exists', { path: 'a', onEvent: ch });
		await tick();
		const ws = sockets[0];
		expect(ws.sent).toEqual([
			'the-token',
			{ id: 1, cmd: 'plugin:fs|exists', headers: {}, args: { path: 'a', onEvent: { __tavloChannel: ch.id } } },
		]);
		ws.reply({ id: 1, ok: 7 });
		expect(await reply).toBe(7);
		const failing = invoke('nope');
		await tick();
		ws.reply({ id: 2, err: 'Command nope not found' });
		await expect(failing).rejects.toThrow('Command nope not found');
		expect(fetches).toEqual([]);
	});

	it('delivers a batch of channel messages in order, to their channels only', async () => {
		const { Channel } = await door();
		await tick();
		const got: unknown[] = [];
		const a = new Channel<{ n: number }>((m) => got.push(['a', m.n]));
		const b = new Channel<{ n: number }>();
		sockets[0].reply({ c: [[a.id, { n: 1 }], [b.id, { n: 9 }], [12345, { n: 0 }], [a.id, { n: 2 }]] });
		b.onmessage = (m) => got.push(['b', m.n]);
		a.close();
		sockets[0].reply({ c: [[a.id, { n: 3 }]] });
		expect(got).toEqual([['a', 1], ['a', 2], ['b', 9]]);
	});

	it('delivers the lines of binary messages whole, in order with the JSON ones, split anywhere', async () => {
		const { Channel } = await door();
		await tick();
		const got: unknown[] = [];
		const a = new Channel<unknown>((m) => got.push(['a', m]));
		const b = new Channel<unknown>((m) => got.push(['b', m]));
		// Binary message of channel lines: id 0, the channel id (8 bytes, big-endian), UTF-8 lines.
		const lines = (id: number, bytes: Uint8Array) => {
			const frame = new Uint8Array(12 + bytes.byteLength);
			const view = new DataView(frame.buffer);
			view.setUint32(4, Math.floor(id / 2 ** 32));
			view.setUint32(8, id % 2 ** 32);
			frame.set(bytes, 12);
			sockets[0].onmessage?.({ data: frame.buffer });
		};
		const utf8 = new TextEncoder().encode('{"t":"caffè ✓"}\n{"t":"due"}\n\n{"t":"🎉 fine"}\n');
		const cuts = [3, 13, 14, 20, utf8.indexOf(0xf0) + 2];
		let at = 0;
		for (const cut of [...cuts, utf8.byteLength]) {
			lines(a.id, utf8.subarray(at, cut));
			at = cut;
		}
		lines(b.id, new TextEncoder().encode('solo\n'));
		sockets[0].reply({ c: [[a.id, { type: 'app.exit', code: 0 }]] });
		expect(got).toEqual([
			['a', '{"t":"caffè ✓"}'],
			['a', '{"t":"due"}'],
			['a', ''],
			['a', '{"t":"🎉 fine"}'],
			['b', 'solo'],
			['a', { type: 'app.exit', code: 0 }],
		]);
		// A handler that closes its channel gets nothing after it, not even the rest of the same message.
		got.length = 0;
		const c = new Channel<string>((m) => {
			got.push(m);
			c.close();
		});
		lines(c.id, new TextEncoder().encode('uno\ndue\n'));
		lines(c.id, new TextEncoder().encode('tre\n'));
		expect(got).toEqual(['uno']);
	});

	it('tells the native side how many bytes of lines it took, every 256 KiB', async () => {
		const { Channel } = await door();
		await tick();
		let lines = 0;
		const ch = new Channel<string>(() => lines++);
		const frame = (n: number) => {
			const bytes = new Uint8Array(12 + n).fill(0x61);
			const view = new DataView(bytes.buffer);
			view.setUint32(0, 0);
			view.setUint32(4, Math.floor(ch.id / 2 ** 32));
			view.setUint32(8, ch.id % 2 ** 32);
			bytes[bytes.length - 1] = 0x0a;
			sockets[0].onmessage?.({ data: bytes.buffer });
		};
		frame(200 << 10);
		expect(sockets[0].sent).toEqual(['the-token']);
		frame(100 << 10);
		expect(sockets[0].sent).toEqual(['the-token', { got: 300 << 10 }]);
		frame(10);
		expect(sockets[0].sent.length).toBe(2);
		expect(lines).toBe(3);
	});

	it('leaves the commands to fetches when the socket never opens', async () => {
		opens = false;
		const { invoke } = await door();
		expect(await invoke('echo', { v: 1 })).toBe('by fetch');
		expect(await invoke('echo', { v: 2 })).toBe('by fetch');
		expect(fetches).toEqual(['http://127.0.0.1:9/invoke/echo', 'http://127.0.0.1:9/invoke/echo']);
		expect(sockets.length).toBe(1);
	});

	it('fails the calls of a socket that closes, never sending them again by fetch', async () => {
		const { invoke } = await door();
		const pending = invoke('claude_run', {});
		await tick();
		sockets[0].close();
		await expect(pending).rejects.toThrow('the command channel closed');
		expect(fetches).toEqual([]);
		// The next command opens a new socket.
		const next = invoke('echo', {});
		await tick();
		expect(sockets.length).toBe(2);
		sockets[1].reply({ id: 1, ok: null });
		expect(await next).toBeNull();
	});
});
