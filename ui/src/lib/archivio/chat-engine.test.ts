// The local chat's contract, held by both sides at once: the real engine's stream (its "data:" lines
// read as the native side relays them, every JSON value unchanged) through the chat screen's own code,
// which must show the "[n] title, p. N" lines of the sources the answer used.
//
// The engine is the built one: TAVLO_ENGINE names it (ctest sets it), else ../build/engine/tavlo-archivio.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ArchivioChat } from './chat.svelte';
import type { LocalChatEvent, LocalChatRequest } from './bridge';

const engine = process.env.TAVLO_ENGINE || path.resolve(__dirname, '../../../../build/engine/tavlo-archivio');
const token = 'chat-contract-token';

// A one-page PDF in Helvetica, per page one line of text.
function pdf(pages: string[]): string {
	const objects = ['<< /Type /Catalog /Pages 2 0 R >>'];
	objects.push(`<< /Type /Pages /Kids [${pages.map((_, i) => `${4 + 2 * i} 0 R`).join(' ')}] /Count ${pages.length} >>`);
	objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
	pages.forEach((text, i) => {
		const content = `BT /F1 14 Tf 40 700 Td (${text}) Tj ET`;
		objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`);
		objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
	});
	let out = '%PDF-1.4\n';
	const offsets = objects.map((o, i) => {
		const at = out.length;
		out += `${i + 1} 0 obj\n${o}\nendobj\n`;
		return at;
	});
	const xref = out.length;
	out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
	return out + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

describe.skipIf(!fs.existsSync(engine))('the local chat against the real engine', () => {
	let child: ChildProcess;
	let base = '';
	let root = '';
	const call = async (method: string, p: string, body?: unknown) =>
		fetch(base + p, { method, headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });

	beforeAll(async () => {
		root = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-chat-contract-'));
		for (const d of ['data', 'runtime', 'models']) fs.mkdirSync(path.join(root, d));
		child = spawn(engine, ['serve', '--language', 'it', '--data', path.join(root, 'data'), '--runtime', path.join(root, 'runtime'), '--models', path.join(root, 'models')], {
			env: { ...process.env, TAVLO_ARCHIVIO_TOKEN: token },
			stdio: ['pipe', 'pipe', 'ignore']
		});
		const port = await new Promise<number>((resolve, reject) => {
			let out = '';
			child.stdout!.on('data', (d) => {
				out += d;
				const nl = out.indexOf('\n');
				if (nl >= 0) resolve(JSON.parse(out.slice(0, nl)).port);
			});
			child.on('exit', (code) => reject(new Error(`the engine ended with ${code}`)));
		});
		base = `http://127.0.0.1:${port}`;
	}, 60000);
	afterAll(() => {
		child?.stdin?.end();
		fs.rmSync(root, { recursive: true, force: true });
	});

	it('shows the sources that the answer used, with their pages', async () => {
		const notebook = (await (await call('GET', '/api/notebooks')).json())[0].id as string;
		const file = path.join(root, 'Listino prezzi.pdf');
		fs.writeFileSync(file, pdf(['Introduzione al catalogo', 'Il fornitore Bianchi consegna il lunedi mattina']), 'latin1');
		const added = await (await call('POST', `/api/notebooks/${notebook}/paths`, { paths: [file] })).json();
		const id = added[0].document.id as string;
		for (let i = 0; i < 200; i++) {
			const docs = await (await call('GET', `/api/notebooks/${notebook}/documents`)).json();
			if (docs.find((d: { id: string; status: string }) => d.id === id)?.status === 'ready') break;
			await new Promise((r) => setTimeout(r, 100));
		}

		// The bridge's localChat, as the native side makes it: each "data:" line's JSON value, unchanged.
		const localChat = async (request: LocalChatRequest, onEvent: (e: LocalChatEvent) => void) => {
			const res = await call('POST', '/api/chat', { notebook_id: request.notebook, question: request.question, chat_id: request.chat });
			for (const line of (await res.text()).split('\n')) {
				const t = line.trim();
				if (t.length >= 5 && t.startsWith('data:')) onEvent(JSON.parse(t.slice(5).trim()));
			}
			return null;
		};
		const chat = new ArchivioChat({ localChat, localChatStop: async () => null, ask: async () => 0, reveal: async () => ({ text: '', hidden: 0 }), forget: async () => null } as never, { stop: async () => null } as never);
		chat.model = 'local';
		chat.notebook = notebook;
		chat.ask('Quando consegna Bianchi?', 'it');
		for (let i = 0; i < 100 && chat.turns[0]?.status === 'running'; i++) await new Promise((r) => setTimeout(r, 50));
		const turn = chat.turns[0];
		expect(turn.status).toBe('done');
		expect(turn.answer).toContain('[1] Il fornitore Bianchi consegna il lunedi');
		expect(turn.answer.endsWith('\n\n[1] Listino prezzi.pdf, p. 2')).toBe(true);
		expect(chat.localChatId).toMatch(/^[0-9a-f]+$/);
	}, 60000);
});
