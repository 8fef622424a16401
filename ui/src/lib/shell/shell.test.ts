// The page side of the command channel against a loopback server that speaks the shell's protocol.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

let server: Server;
let ipc: string;
const TOKEN = 'secret-of-this-window';
const seen: { command: string; type: string; headers: IncomingMessage['headers']; body: Buffer }[] = [];

beforeAll(async () => {
	server = createServer(async (req, res) => {
		const chunks: Buffer[] = [];
		for await (const c of req) chunks.push(c as Buffer);
		const body = Buffer.concat(chunks);
		const command = decodeURIComponent(req.url!.replace('/invoke/', ''));
		seen.push({ command, type: String(req.headers['content-type']), headers: req.headers, body });
		if (req.headers['x-tavlo-token'] !== TOKEN) {
			res.writeHead(403, { 'content-type': 'text/plain; charset=utf-8' }).end('bad token');
		} else if (command === 'echo') {
			res.writeHead(200, { 'content-type': 'application/json' }).end(body.length ? body : 'null');
		} else if (command === 'bytes') {
			res.writeHead(200, { 'content-type': 'application/octet-stream' }).end(Buffer.from([0, 1, 254, 255]));
		} else if (command === 'none') {
			res.writeHead(200, { 'content-type': 'application/json' }).end('null');
		} else {
			res.writeHead(400, { 'content-type': 'text/plain; charset=utf-8' }).end(`Il comando ${command} non esiste`);
		}
	});
	await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
	const port = (server.address() as { port: number }).port;
	ipc = `http://127.0.0.1:${port}`;
	// What the shell injects before any script of the page runs.
	const queue: unknown[][] = [];
	let handler: ((batch: unknown[]) => void) | null = null;
	(globalThis as any).window = {
		__TAVLO__: Object.freeze({ ipc, token: TOKEN, label: 'main' }),
		__tavloDeliver: (batch: unknown[]) => (handler ? handler(batch) : queue.push(batch)),
		__tavloListen: (h: (batch: unknown[]) => void) => {
			handler = h;
			for (const b of queue.splice(0)) h(b);
		},
	};
});

afterAll(async () => {
	delete (globalThis as any).window;
	await new Promise((r) => server.close(r));
});

describe('shell door', () => {
	it('invokes a command by name with JSON arguments, channels travelling as their ids', async () => {
		const { invoke, Channel, isDesktop, windowLabel } = await import('./index');
		expect([isDesktop(), windowLabel()]).toEqual([true, 'main']);
		const ch = new Channel();
		const reply = await invoke<any>('echo', { a: 1, onEvent: ch });
		expect(reply).toEqual({ a: 1, onEvent: { __tavloChannel: ch.id } });
		expect(await invoke('none')).toBeNull();
		expect(seen.at(-1)!.type).toBe('application/json');
	});

	it('sends raw bytes with x- headers and reads raw bytes back', async () => {
		const { invokeRaw, headerText } = await import('./index');
		const bytes = await invokeRaw<Uint8Array>('bytes', new Uint8Array([9, 8, 7]), { 'x-file-name': headerText('è così.pdf') });
		expect(Array.from(bytes)).toEqual([0, 1, 254, 255]);
		const last = seen.at(-1)!;
		expect([last.type, last.headers['x-file-name'], Array.from(last.body)]).toEqual([
			'application/octet-stream',
			'%C3%A8%20cos%C3%AC.pdf',
			[9, 8, 7],
		]);
		const before = seen.length;
		await expect(invokeRaw('bytes', new Uint8Array(), { authorization: 'x' })).rejects.toThrow(/not an x- header/);
		expect(seen.length).toBe(before);
	});

	it('rejects with the error text exactly, and encodes the command name in the path', async () => {
		const { invoke, InvokeError } = await import('./index');
		const err: any = await invoke('plugin:fs|read/../x').catch((e) => e);
		expect(err).toBeInstanceOf(InvokeError);
		expect(err.message).toBe('Il comando plugin:fs|read/../x non esiste');
		expect(seen.at(-1)!.command).toBe('plugin:fs|read/../x');
	});

	it('delivers channel messages in order and events to their listeners, queued until listened', async () => {
		const { Channel, listen } = await import('./index');
		const w = (globalThis as any).window;
		const got: unknown[] = [];
		const ch = new Channel<{ n: number }>();
		w.__tavloDeliver([['c', ch.id, { n: 1 }], ['c', ch.id, { n: 2 }]]);
		ch.onmessage = (m) => got.push(m.n);
		const events: unknown[] = [];
		const stop = await listen<string>('auth-window-callback', (e) => events.push([e.event, e.payload]));
		w.__tavloDeliver([['e', 'auth-window-callback', 'shop.1.app://callback?code=x'], ['c', ch.id, { n: 3 }], ['c', 999, { n: 0 }]]);
		stop();
		w.__tavloDeliver([['e', 'auth-window-callback', 'again']]);
		ch.close();
		w.__tavloDeliver([['c', ch.id, { n: 4 }]]);
		expect(got).toEqual([1, 2, 3]);
		expect(events).toEqual([['auth-window-callback', 'shop.1.app://callback?code=x']]);
	});
});
