import { afterAll, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { clientFetch, getJson, plainTransport, setTransport } from './http';
import { connection, isTransportError } from './connection.svelte';
import { errorMessage } from '$lib/blocks/items';
import { localeStore } from '$lib/i18n/store.svelte';

// A real server on loopback that can go away and come back on the same port.
function server() {
	let srv: Server | null = null;
	let port = 0;
	const up = () =>
		new Promise<void>((r) => {
			srv = createServer((req, res) => {
				if (req.url === '/app/broken') return void res.writeHead(500, { 'content-type': 'application/json' }).end('{"error":{"message":"Errore del server"}}');
				res.writeHead(200, { 'content-type': 'application/json' }).end('{"ok":true}');
			});
			srv.listen(port, '127.0.0.1', () => ((port = (srv!.address() as AddressInfo).port), r()));
		});
	const down = () => new Promise<void>((r) => (srv ? (srv.closeAllConnections(), srv.close(() => r())) : r()));
	return { up, down, base: () => `http://127.0.0.1:${port}` };
}

describe('the connection to the server', () => {
	const s = server();
	afterAll(() => s.down());

	it('a request without an answer turns into the offline state in the interface language; the next answer ends it', async () => {
		await s.up();
		setTransport(plainTransport(s.base()));
		localeStore.set('it');
		expect(await getJson('/profile')).toEqual({ ok: true });
		expect(connection.offline).toBe(false);

		await s.down();
		const failure = await clientFetch('/profile').catch((e) => e);
		expect(isTransportError(failure)).toBe(true);
		expect(connection.offline).toBe(true);
		expect(connection.detail).not.toBe('');
		expect(errorMessage(failure)).toBe('Il server non risponde. Riprovo da solo appena torna raggiungibile.');
		expect(connection.nextTry).toBeGreaterThan(Date.now());

		// An error answer is an answer: it is shown as the server wrote it and the connection is back.
		await s.up();
		connection.setProbe(() => getJson('/profile'));
		await connection.retry();
		expect(connection.offline).toBe(false);
		const answered = await clientFetch('/broken').catch((e) => e);
		expect(isTransportError(answered)).toBe(false);
		expect(errorMessage(answered)).toBe('Errore del server');
		expect(connection.offline).toBe(false);
		connection.setProbe(null);
	});
});
