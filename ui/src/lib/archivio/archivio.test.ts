import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel } from '$lib/shell';
import itCat from '$lib/i18n/catalogues/archivio.it';
import enCat from '$lib/i18n/catalogues/archivio.en';
import { ArchivioBridge, archiveUsable, type ArchivioDocument, type ArchivioStatus } from './bridge';
import { archivable } from './lists';
import { archiveOffered, handToArchive } from './handoff';
import { ArchivioChat, buildPrompt, duration, sourceLines, withheld, ANONYMIZE_KEY, type Turn } from './chat.svelte';
import { acceptedLink, DocumentIndex, filterDocuments, mimeType, narrows, snippet, searchWords, tagList, type DocumentFilter } from './documents';
import { AutotagQueue, type AutotagPorts } from './queue';
import { downloadLabel, localMinRam, progressPercent, progressSizes, screenView, type Phase } from './screen';
import { ArchivioScreenState } from './state.svelte';
import { ViewerLoad } from './viewer.svelte';
import { localeStore } from '$lib/i18n';

type Call = { command: string; args?: any; bytes?: unknown; headers?: Record<string, string> };
function recorder(reply: (c: Call) => unknown = () => null) {
	const calls: Call[] = [];
	const http: { method: string; path: string; body?: unknown }[] = [];
	const bridge = new ArchivioBridge({
		invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
			const c = { command, args };
			calls.push(c);
			return (await reply(c)) as T;
		},
		invokeRaw: async <T,>(command: string, bytes: unknown, headers: Record<string, string>) => {
			const c = { command, bytes, headers };
			calls.push(c);
			return (await reply(c)) as T;
		},
		getJson: async <T,>(path: string) => {
			http.push({ method: 'GET', path });
			return { terms: ['a'] } as T;
		},
		sendJson: async <T,>(method: string, path: string, body?: unknown) => {
			http.push({ method, path, body });
			return body as T;
		}
	});
	return { bridge, calls, http };
}
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('the bridge sends exactly what the commands take', () => {
	it('engine paths through archivio_api, ids as they are, a missing body as null', async () => {
		const { bridge, calls } = recorder();
		const cases: [() => Promise<unknown>, string, string, unknown][] = [
			[() => bridge.syncState(), 'GET', '/api/sync', null],
			[() => bridge.syncInvite(), 'POST', '/api/sync/invite', null],
			[() => bridge.syncJoin('tk'), 'POST', '/api/sync/join', { ticket: 'tk' }],
			[() => bridge.notebooks(), 'GET', '/api/notebooks', null],
			[() => bridge.documents('nb-1'), 'GET', '/api/notebooks/nb-1/documents?limit=500&offset=0', null],
			[() => bridge.documents('nb-1', 1500), 'GET', '/api/notebooks/nb-1/documents?limit=500&offset=1500', null],
			[() => bridge.add('nb-1', ['/a.pdf', 'C:\\b.docx']), 'POST', '/api/notebooks/nb-1/paths', { paths: ['/a.pdf', 'C:\\b.docx'] }],
			[() => bridge.addLink('nb-1', 'https://x.it'), 'POST', '/api/notebooks/nb-1/links', { url: 'https://x.it' }],
			[() => bridge.viewer('d-1'), 'GET', '/api/documents/d-1/viewer', null],
			[() => bridge.text('d-1'), 'GET', '/api/documents/d-1/text', null],
			[() => bridge.remove_document('d-1'), 'DELETE', '/api/documents/d-1', null],
			[() => bridge.search('nb 1', 'a&b #c d'), 'GET', '/api/search?mode=keyword&notebook_id=nb%201&q=a%26b%20%23c%20d', null],
			[() => bridge.archivioApi('GET', '/api/x'), 'GET', '/api/x', null]
		];
		for (const [call, method, path, body] of cases) {
			calls.length = 0;
			await call();
			expect(calls).toEqual([{ command: 'archivio_api', args: { method, path, body } }]);
			expect('body' in calls[0].args).toBe(true);
		}
	});

	it('commands with their named arguments', async () => {
		const { bridge, calls } = recorder();
		const cases: [() => Promise<unknown>, string, unknown][] = [
			[() => bridge.status(), 'archivio_status', undefined],
			[() => bridge.start('en'), 'archivio_start', { language: 'en' }],
			[() => bridge.stop(), 'archivio_stop', undefined],
			[() => bridge.remove(true), 'archivio_remove', { data: true }],
			[() => bridge.useLocal(false), 'archivio_use_local', { on: false }],
			[() => bridge.useSync(true), 'archivio_use_sync', { on: true }],
			[() => bridge.file('d-9'), 'archivio_file', { id: 'd-9' }],
			[() => bridge.localChatStop(), 'archivio_local_chat_stop', undefined],
			[() => bridge.reveal('c-1', 'x [PERSONA_1]'), 'archivio_reveal', { conversation: 'c-1', text: 'x [PERSONA_1]' }],
			[() => bridge.forget('c-1'), 'archivio_forget', { conversation: 'c-1' }],
			[() => bridge.autotag('d-1', 'it'), 'archivio_autotag', { document: 'd-1', language: 'it', keep: [], terms: [] }],
			[() => bridge.autotag('d-1', 'en', ['t'], ['Aurora']), 'archivio_autotag', { document: 'd-1', language: 'en', keep: ['t'], terms: ['Aurora'] }],
			[() => bridge.autotagStop(), 'archivio_autotag_stop', undefined]
		];
		for (const [call, command, args] of cases) {
			calls.length = 0;
			await call();
			expect(calls).toEqual([{ command, args }]);
		}
	});

	it('install progress, local chat events and run lines arrive through fresh channels', async () => {
		const { bridge, calls } = recorder((c) => (c.command === 'archivio_chat' ? 7 : null));
		const progress: unknown[] = [];
		await bridge.install((p) => progress.push(p));
		await bridge.installLocal((p) => progress.push(p));
		await bridge.installAudio((p) => progress.push(p));
		const channels = calls.map((c) => c.args.onProgress as Channel);
		expect(calls.map((c) => c.command)).toEqual(['archivio_install', 'archivio_install_local', 'archivio_install_audio']);
		expect(new Set(channels.map((c) => c.id)).size).toBe(3);
		channels[0].deliver({ what: 'engine', done: 1, total: 2 });
		expect(progress).toEqual([{ what: 'engine', done: 1, total: 2 }]);

		const local: unknown[] = [];
		await bridge.localChat({ notebook: 'nb', question: 'q', chat: null }, (e) => local.push(e));
		const lc = calls.at(-1)!;
		expect(lc.command).toBe('archivio_local_chat');
		expect({ ...lc.args, onEvent: undefined }).toEqual({ notebook: 'nb', question: 'q', chat: null, onEvent: undefined });
		(lc.args.onEvent as Channel).deliver({ type: 'token', text: 'ciao' });
		expect(local).toEqual([{ type: 'token', text: 'ciao' }]);

		const events: unknown[] = [];
		const run = { text: 'p', model: 'haiku', conversation: 'c', anonymize: true, terms: ['X'] };
		expect(await bridge.ask(run, (e) => events.push(e))).toBe(7);
		const ask = calls.at(-1)!;
		expect(ask.command).toBe('archivio_chat');
		expect(ask.args.run).toEqual(run);
		// One assistant line with two tool calls gives two events, in the line's order.
		(ask.args.onEvent as Channel).deliver(
			JSON.stringify({
				type: 'assistant',
				message: {
					content: [
						{ type: 'tool_use', name: 'mcp__archivio__cerca_archivio', input: { query: 'contratto' } },
						{ type: 'tool_use', name: 'mcp__archivio__elenco_documenti', input: {} }
					]
				}
			})
		);
		expect(events.map((e: any) => [e.kind, e.tool])).toEqual([
			['tool', 'mcp__archivio__cerca_archivio'],
			['tool', 'mcp__archivio__elenco_documenti']
		]);
	});

	it('addFile percent-encodes the name and the tags, the language as given', async () => {
		const { bridge, calls } = recorder();
		const bytes = new Uint8Array([1, 2, 3]);
		const cases: [string, string[], string, Record<string, string>][] = [
			['Città è più.pdf', ['Sito web', 'Officina Rossi'], 'it', { 'x-file-name': 'Citt%C3%A0%20%C3%A8%20pi%C3%B9.pdf', 'x-tags': '%5B%22Sito%20web%22%2C%22Officina%20Rossi%22%5D', 'x-language': 'it' }],
			['a.txt', [], 'en', { 'x-file-name': 'a.txt', 'x-tags': '%5B%5D', 'x-language': 'en' }]
		];
		for (const [name, tags, language, headers] of cases) {
			calls.length = 0;
			await bridge.addFile(bytes, name, tags, language);
			expect(calls).toEqual([{ command: 'archivio_add_file', bytes, headers }]);
			expect(decodeURIComponent(headers['x-tags'])).toBe(JSON.stringify(tags));
		}
	});

	it('the terms on the API server, per company and instance, each one path segment', async () => {
		const { bridge, http } = recorder();
		await bridge.terms('102', 'ar-1');
		await bridge.setTerms('102', 'a/b', ['Aurora', '', ' Rossi ']);
		expect(http).toEqual([
			{ method: 'GET', path: '/archivio/102/ar-1/terms' },
			{ method: 'PUT', path: '/archivio/102/a%2Fb/terms', body: { terms: ['Aurora', '', ' Rossi '] } }
		]);
	});

	it('rejections reach the caller unchanged', async () => {
		const bridge = new ArchivioBridge({ invoke: () => Promise.reject(new Error("Il motore dell'Archivio è spento")) });
		await expect(bridge.documents('nb')).rejects.toThrow("Il motore dell'Archivio è spento");
	});

	it('the list a page at a time, until a short page; an engine that ignores the bounds is read once', async () => {
		const list = Array.from({ length: 1234 }, (_, i) => ({ id: `d${i}` }));
		const paged = recorder((c) => {
			const q = new URLSearchParams(String(c.args.path).split('?')[1]);
			const offset = Number(q.get('offset'));
			return list.slice(offset, offset + Number(q.get('limit')));
		});
		expect((await paged.bridge.documents('nb')).map((d) => d.id)).toEqual(list.map((d) => d.id));
		expect(paged.calls.map((c) => c.args.path)).toEqual([0, 500, 1000].map((o) => `/api/notebooks/nb/documents?limit=500&offset=${o}`));
		paged.calls.length = 0;
		expect((await paged.bridge.documents('nb', 1000)).length).toBe(234);
		expect(paged.calls.length).toBe(1);
		const exact = recorder((c) => (String(c.args.path).endsWith('offset=0') ? list.slice(0, 500) : []));
		expect((await exact.bridge.documents('nb')).length).toBe(500);
		expect(exact.calls.length).toBe(2);
		const whole = recorder(() => list);
		expect((await whole.bridge.documents('nb')).length).toBe(1234);
		expect((await whole.bridge.documents('nb', 1200)).map((d) => d.id)).toEqual(list.slice(1200).map((d) => d.id));
		expect(whole.calls.length).toBe(2);
	});

	it('archivable files and the files block offer', () => {
		for (const [name, ok] of [['a.PDF', true], ['x.tar.docx', true], ['v.mov', true], ['s.AIFF', true], ['a.webm', false], ['noext', false], ['a.', false], ['.pdf', true]] as const)
			expect(archivable(name), name).toBe(ok);
		expect(archiveUsable({ supported: true, version: '0.2.0', modelsReady: true })).toBe(true);
		expect(archiveUsable({ supported: true, version: null, modelsReady: true })).toBe(false);
		expect(archiveUsable({ supported: true, version: '0.2.0', modelsReady: false })).toBe(false);
		expect(archiveUsable(null)).toBe(false);
	});
});

describe("the files block's hand-off to the archive", () => {
	it('offers the action only for an installed engine with its models, and never after a failed status', async () => {
		const cases: [() => unknown, boolean][] = [
			[() => ({ supported: true, version: '0.2.0', modelsReady: true }), true],
			[() => ({ supported: true, version: null, modelsReady: true }), false],
			[() => ({ supported: false, version: '0.2.0', modelsReady: true }), false],
			[() => ({ supported: true, version: '0.2.0', modelsReady: false }), false],
			[() => Promise.reject(new Error('Command archivio_status failed')), false]
		];
		for (const [reply, offered] of cases) {
			const { bridge, calls } = recorder(reply);
			expect(await archiveOffered(bridge), JSON.stringify(calls)).toBe(offered);
			expect(calls.map((c) => c.command)).toEqual(['archivio_status']);
		}
	});

	it("hands the downloaded bytes over with the file's name, the module's tags and the language", async () => {
		const { bridge, calls } = recorder();
		const bytes = new Uint8Array([37, 80, 68, 70]).buffer;
		await handToArchive(async () => bytes, 'Verbale è.pdf', ['Analisi processi', 'Studio Bianchi'], 'it', bridge);
		await handToArchive(async () => bytes, 'nota.md', null, 'en', bridge);
		expect(calls).toEqual([
			{ command: 'archivio_add_file', bytes, headers: { 'x-file-name': 'Verbale%20%C3%A8.pdf', 'x-tags': '%5B%22Analisi%20processi%22%2C%22Studio%20Bianchi%22%5D', 'x-language': 'it' } },
			{ command: 'archivio_add_file', bytes, headers: { 'x-file-name': 'nota.md', 'x-tags': '%5B%5D', 'x-language': 'en' } }
		]);
	});

	it("a failed download reaches the caller with its text and nothing reaches the archive; the archive's refusal too", async () => {
		const { bridge, calls } = recorder();
		await expect(handToArchive(() => Promise.reject(new Error('Il file non è più disponibile.')), 'a.pdf', [], 'it', bridge)).rejects.toThrow(
			'Il file non è più disponibile.'
		);
		expect(calls).toEqual([]);
		const refusing = recorder(() => Promise.reject(new Error("Il motore dell'Archivio non si avvia")));
		await expect(handToArchive(async () => new Uint8Array([1]), 'a.pdf', [], 'it', refusing.bridge)).rejects.toThrow("Il motore dell'Archivio non si avvia");
		expect(refusing.calls.map((c) => c.command)).toEqual(['archivio_add_file']);
	});
});

const status = (over: Partial<ArchivioStatus> = {}): ArchivioStatus => ({
	supported: true, version: '0.2.0', outdated: false, modelsReady: true, audioReady: false, ramGb: 32, localReady: false, localOn: false, syncOn: false, ...over
});

describe('the screen follows status and phase', () => {
	it('shows one view for each status and phase', () => {
		const cases: [ArchivioStatus | null, Phase, string][] = [
			[null, 'idle', 'loading'],
			[null, 'failed', 'failed'],
			[status({ supported: false }), 'ready', 'unsupported'],
			[status({ version: null }), 'idle', 'setup'],
			[status(), 'installing', 'setup'],
			[status({ modelsReady: false }), 'failed', 'setup'],
			[status({ version: null }), 'failed', 'setup'],
			[status(), 'starting', 'starting'],
			[status(), 'failed', 'failed'],
			[status(), 'ready', 'sections']
		];
		for (const [s, phase, view] of cases) expect(screenView(s, phase), `${phase} ${JSON.stringify(s)}`).toBe(view);
	});

	it('writes the progress as a whole percentage and megabytes', () => {
		const cases: [any, number, string, string][] = [
			[{ what: 'engine', done: 0, total: 0 }, 0, '', 'downloadingEngine'],
			[{ what: 'model', done: 524_288, total: 1_048_576 }, 50, '1 MB / 1 MB', 'downloadingModel'],
			[{ what: 'engine', done: 1, total: 3 }, 33, '1 kB / 1 kB', 'downloadingEngine'],
			[{ what: 'model', done: 0, total: 800 * 1_048_576 }, 0, '0 MB / 800 MB', 'downloadingModel'],
			[{ what: 'model', done: 2 * 1_048_576, total: 800 * 1_048_576 }, 0, '2 MB / 800 MB', 'downloadingModel'],
			[{ what: 'model', done: 5 * 1_048_576, total: 800 * 1_048_576 }, 1, '5 MB / 800 MB', 'downloadingModel'],
			[{ what: 'audio', done: 10, total: 10 }, 100, '1 kB / 1 kB', 'downloadingEngine'],
			[{ what: 'engine', done: 300_000, total: 300_000 }, 100, '293 kB / 293 kB', 'downloadingEngine'],
			[null, 0, '', 'downloadingEngine']
		];
		for (const [p, pct, sizes, label] of cases) {
			expect(progressPercent(p)).toBe(pct);
			expect(progressSizes(p)).toBe(sizes);
			expect(downloadLabel(p)).toBe(label);
		}
	});

	it('offers the local model from 28 GB of memory', () => {
		expect(localMinRam(status())).toBe(28);
		expect(itCat.archivio.localTooSmall(27, 28)).toBe(
			"Il modello sul computer chiede almeno 28 GB di memoria; questo computer ne ha 27. Le risposte le dà Claude, con l'anonimizzazione."
		);
	});
});

describe('the prompt and the answers', () => {
	const turn = (question: string, raw: string, s: Turn['status'] = 'done'): Turn => ({ question, raw, answer: raw, steps: [], hidden: 0, status: s, error: null, ms: 1 });

	it('carries the four latest answered turns as Claude gave them', () => {
		expect(buildPrompt([], '  Chi firma?  ', 'it')).toBe('Chi firma?\n\nRispondi in italiano.');
		const turns = [turn('q1', 'r1'), turn('q2', 'r2'), turn('qx', 'rx', 'failed'), turn('q3', '[PERSONA_1] firma'), turn('qs', '', 'stopped'), turn('q4', 'r4'), turn('q5', 'r5')];
		expect(buildPrompt(turns, 'q6', 'en')).toBe(
			['La conversazione finora:', 'Domanda: q2', 'Risposta: r2', 'Domanda: q3', 'Risposta: [PERSONA_1] firma', 'Domanda: q4', 'Risposta: r4', 'Domanda: q5', 'Risposta: r5', '', 'Nuova domanda:', 'q6', '', 'Write your answer in English.'].join('\n')
		);
	});

	it('lists the sources a local answer used', () => {
		const sources = [
			{ marker: 1, document_title: 'Contratto.pdf', page_start: 3 },
			{ marker: 2, document_title: 'Note.md', page_start: null },
			{ marker: 3, document_title: 'Altro' }
		];
		expect(sourceLines(sources, [2, 1])).toBe('[1] Contratto.pdf, p. 3  \n[2] Note.md');
		expect(sourceLines(sources, [9])).toBe('');
		expect(sourceLines(sources, undefined)).toBe('');
		expect([duration(999), duration(1499), duration(1500)]).toEqual(['999 ms', '1 s', '2 s']);
	});
});

function chatWith(over: Partial<Record<'ask' | 'reveal' | 'forget' | 'localChat' | 'localChatStop', any>> = {}, stop = vi.fn(async () => null)) {
	let handler: ((e: any) => void) | null = null;
	let localHandler: ((e: any) => void) | null = null;
	const sent: any[] = [];
	const bridge = {
		ask: vi.fn(async (run: any, on: any) => {
			sent.push(run);
			handler = on;
			return 41;
		}),
		reveal: vi.fn(async (_c: string, text: string) => ({ text: text.replace('[PERSONA_1]', 'Mario Rossi'), hidden: 2 })),
		forget: vi.fn(async () => null),
		localChat: vi.fn(async (_r: any, on: any) => {
			localHandler = on;
			return null;
		}),
		localChatStop: vi.fn(async () => null),
		...over
	};
	let clock = 0;
	const chat = new ArchivioChat(bridge as any, { stop }, () => (clock += 100));
	return { chat, bridge, sent, stop, emit: (e: any) => handler!(e), emitLocal: (e: any) => localHandler!(e) };
}

describe('the chat', () => {
	it('a Claude answer with anonymisation is revealed before it is shown', async () => {
		const { chat, emit, sent, bridge } = chatWith();
		chat.terms = ['Aurora'];
		chat.ask('Chi firma il contratto?', 'it');
		await flush();
		expect(sent[0]).toMatchObject({ model: 'haiku', anonymize: true, terms: ['Aurora'], conversation: chat.conversation });
		emit({ kind: 'tool', tool: 'mcp__archivio__cerca_archivio', target: 'contratto' });
		emit({ kind: 'tool', tool: 'mcp__archivio__elenco_documenti', target: '' });
		emit({ kind: 'tool', tool: 'Read', target: 'x' });
		emit({ kind: 'result', ok: true, text: 'Firma [PERSONA_1].', costUsd: null, turns: 1 });
		await flush();
		emit({ kind: 'exit', code: 0 });
		const t = chat.turns[0];
		expect(bridge.reveal).toHaveBeenCalledWith(chat.conversation, 'Firma [PERSONA_1].');
		expect(t).toMatchObject({ status: 'done', answer: 'Firma Mario Rossi.', raw: 'Firma [PERSONA_1].', hidden: 2 });
		expect(t.steps).toEqual([{ kind: 'search', query: 'contratto' }, { kind: 'list' }]);
		expect(t.ms).toBeGreaterThan(0);
	});

	it('an answer whose reveal fails is never shown', async () => {
		const { chat, emit } = chatWith({ reveal: vi.fn(async () => Promise.reject(new Error('map'))) });
		const err = vi.spyOn(console, 'error').mockImplementation(() => {});
		chat.ask('q', 'it');
		await flush();
		emit({ kind: 'result', ok: true, text: 'Firma [PERSONA_1].', costUsd: null, turns: 1 });
		await flush();
		emit({ kind: 'exit', code: 0 });
		expect(chat.turns[0]).toMatchObject({ status: 'failed', answer: '', raw: 'Firma [PERSONA_1].' });
		expect(withheld(chat.turns[0])).toBe(true);
		expect(err).toHaveBeenCalledWith('archivio: reveal failed', expect.any(Error));
		err.mockRestore();
	});

	it('a run that ends without a result fails with its last error line or its exit code', async () => {
		const cases: [string[], number | null, string][] = [
			[['first', '  last line  '], 1, 'last line'],
			[[], 1, 'Claude Code exit 1'],
			[[], null, 'Claude Code exit ?']
		];
		for (const [errs, code, text] of cases) {
			const { chat, emit } = chatWith();
			chat.ask('q', 'it');
			await flush();
			for (const e of errs) emit({ kind: 'stderr', text: e });
			emit({ kind: 'exit', code });
			expect(chat.turns[0]).toMatchObject({ status: 'failed', error: text });
		}
	});

	it('without anonymisation the result is the answer; a failed result is the error', async () => {
		const { chat, emit, bridge } = chatWith();
		chat.anonymize = false;
		chat.ask('q', 'en');
		await flush();
		emit({ kind: 'result', ok: true, text: 'plain', costUsd: null, turns: 1 });
		expect(bridge.reveal).not.toHaveBeenCalled();
		expect(chat.turns[0]).toMatchObject({ status: 'done', answer: 'plain' });
		chat.ask('q2', 'en');
		await flush();
		emit({ kind: 'result', ok: false, text: 'rate limited', costUsd: null, turns: 1 });
		expect(chat.turns[1]).toMatchObject({ status: 'failed', error: 'rate limited' });
	});

	it('a stop asked before the run id is known stops the run when the id arrives', async () => {
		let release!: (id: number) => void;
		const stop = vi.fn(async () => null);
		const { chat } = chatWith({ ask: vi.fn(() => new Promise<number>((r) => (release = r))) }, stop);
		chat.ask('q', 'it');
		chat.stop();
		expect(chat.turns[0]).toMatchObject({ status: 'stopped', answer: '', error: null });
		expect(stop).not.toHaveBeenCalled();
		release(12);
		await flush();
		expect(stop).toHaveBeenCalledWith(12);
	});

	it('stopping during a reveal keeps the turn stopped', async () => {
		let reveal!: (r: any) => void;
		const { chat, emit, stop } = chatWith({ reveal: vi.fn(() => new Promise((r) => (reveal = r))) });
		chat.ask('q', 'it');
		await flush();
		emit({ kind: 'result', ok: true, text: 'x', costUsd: null, turns: 1 });
		chat.stop();
		expect(stop).toHaveBeenCalledWith(41);
		reveal({ text: 'late', hidden: 1 });
		await flush();
		emit({ kind: 'exit', code: 0 });
		expect(chat.turns[0]).toMatchObject({ status: 'stopped', answer: '' });
	});

	it('the local path: sources, tokens, done with its chat id and source lines', async () => {
		const { chat, bridge, emitLocal } = chatWith();
		let finish!: () => void;
		bridge.localChat = vi.fn((_r: any, on: any) => {
			(chat as any)._on = on;
			return new Promise((r) => (finish = () => r(null)));
		});
		chat.model = 'local';
		chat.notebook = 'nb-1';
		chat.ask(' Quanto costa? ', 'it');
		const on = (chat as any)._on;
		on({ type: 'sources', sources: [{ marker: 1, document_title: 'Listino.pdf', page_start: 2 }, { marker: 2, document_title: 'Altro.md' }] });
		on({ type: 'token', text: 'Costa ' });
		on({ type: 'token', text: '10 € [1].' });
		on({ type: 'done', chat_id: 'lc-9', used_markers: [1] });
		finish();
		await flush();
		expect(bridge.localChat).toHaveBeenCalledWith({ notebook: 'nb-1', question: 'Quanto costa?', chat: null }, expect.any(Function));
		expect(chat.turns[0]).toMatchObject({ status: 'done', answer: 'Costa 10 € [1].\n\n[1] Listino.pdf, p. 2', raw: '' });
		expect(chat.localChatId).toBe('lc-9');
		void emitLocal;
	});

	it('clearing forgets the conversation and draws a new id; the switch is kept in local storage', async () => {
		const store = new Map<string, string>();
		vi.stubGlobal('localStorage', { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v) });
		try {
			const { chat, bridge } = chatWith();
			const old = chat.conversation;
			chat.clear();
			expect(bridge.forget).toHaveBeenCalledWith(old);
			expect(chat.conversation).not.toBe(old);
			chat.anonymize = false;
			expect(store.get(ANONYMIZE_KEY)).toBe('off');
			for (const [stored, on] of [['off', false], ['on', true], ['maybe', true], [null, true]] as const) {
				const other = chatWith().chat;
				if (stored === null) store.delete(ANONYMIZE_KEY);
				else store.set(ANONYMIZE_KEY, stored);
				other.readStoredSwitch();
				expect(other.anonymize, String(stored)).toBe(on);
			}
		} finally {
			vi.unstubAllGlobals();
		}
	});
});

const doc = (id: string, over: Partial<ArchivioDocument> = {}): ArchivioDocument => ({ id, title: id, kind: 'pdf', status: 'ready', tags: [], ...over });

describe('the documents section', () => {
	it('filters by words, kind and tags; a keyword hit passes without the words', () => {
		const docs = [
			doc('a', { title: 'Contratto Rossi', tags: ['contratti', 'rossi'] }),
			doc('b', { title: 'Note', kind: 'md', summary: 'Riunione con Rossi', tags: ['rossi'] }),
			doc('c', { title: 'Foto', kind: 'image', orig_path: '/home/u/Scontrino.png' }),
			doc('d', { title: 'Pagina', kind: 'link', tags: ['contratti'] })
		];
		const f = (over: Partial<DocumentFilter>): DocumentFilter => ({ words: [], kind: 'all', tags: [], hits: new Map(), ...over });
		const ids = (filter: DocumentFilter) => filterDocuments(docs, filter).map((d) => d.id);
		expect(ids(f({}))).toEqual(['a', 'b', 'c', 'd']);
		expect(ids(f({ words: searchWords('  ROSSI  ') }))).toEqual(['a', 'b']);
		expect(ids(f({ words: searchWords('rossi contratto') }))).toEqual(['a']);
		expect(ids(f({ words: ['scontrino'] }))).toEqual(['c']);
		expect(ids(f({ kind: 'text' }))).toEqual(['b']);
		expect(ids(f({ tags: ['contratti', 'rossi'] }))).toEqual(['a']);
		expect(ids(f({ words: ['fattura'], hits: new Map([['d', 'la fattura']]) }))).toEqual(['d']);
		expect(ids(f({ words: ['fattura'], kind: 'pdf', hits: new Map([['d', 'x']]) }))).toEqual([]);
		expect(tagList(docs, 'it')).toEqual(['contratti', 'rossi']);
		expect(tagList([doc('x', { tags: ['b', 'a', 'a'] }), doc('y', { tags: ['c'] })], 'it')).toEqual(['a', 'b', 'c']);
	});

	it('the index of a list gives what the plain filter gives, keystroke after keystroke', () => {
		const words = ['contratto', 'fattura', 'rossi', 'verbale', 'riunione', 'officina'];
		const kinds = ['pdf', 'docx', 'md', 'image', 'link'] as const;
		const docs = Array.from({ length: 600 }, (_, i) =>
			doc(`d${i}`, { title: `${words[i % 6]} ${words[(i * 7) % 6]} n. ${i}`, kind: kinds[i % 5], summary: i % 3 ? `su ${words[(i * 5) % 6]}` : null, tags: i % 4 ? [words[i % 3]] : [] })
		);
		const index = new DocumentIndex(docs);
		const none = new Map<string, string>();
		const hits = new Map([['d1', 'x'], ['d599', 'y']]);
		const f = (text: string, over: Partial<DocumentFilter> = {}): DocumentFilter => ({ words: searchWords(text), kind: 'all', tags: [], hits: none, ...over });
		// Typing on, erasing, a second word, a word that is no prefix of the last, kind and tags, new hits.
		const steps: DocumentFilter[] = [];
		for (const text of ['contratto', 'fattura rossi', 'zzz', 'riunione']) {
			for (let i = 1; i <= text.length; i++) steps.push(f(text.slice(0, i)));
			for (let i = text.length - 1; i >= 0; i--) steps.push(f(text.slice(0, i)));
		}
		steps.push(f('ross', { kind: 'pdf' }), f('rossi', { kind: 'pdf' }), f('rossi', { kind: 'pdf', tags: ['contratto'] }), f('rossi', { tags: ['contratto'] }));
		steps.push(f('ross', { hits }), f('rossi', { hits }), f('rossi zzz', { hits }), f('rossi'), f('ro'));
		for (const step of steps) expect(index.filter(step).map((d) => d.id), JSON.stringify(step.words) + step.kind).toEqual(filterDocuments(docs, step).map((d) => d.id));
		// The same filter again gives the very same array (the rows stay); no filter gives the list itself.
		expect(index.filter(f('fatt'))).toBe(index.filter(f('fatt')));
		expect(index.filter(f(''))).toBe(docs);
	});

	it('a filter narrows another when each earlier word lies inside one of its own', () => {
		const none = new Map<string, string>();
		const f = (words: string[], over: Partial<DocumentFilter> = {}): DocumentFilter => ({ words, kind: 'all', tags: [], hits: none, ...over });
		const cases: [DocumentFilter, DocumentFilter, boolean][] = [
			[f(['contr']), f(['cont']), true],
			[f(['cont']), f(['contr']), false],
			[f(['a', 'rossi']), f(['ross']), true],
			[f(['rossi']), f([]), true],
			[f(['xrossi']), f(['ross']), true],
			[f(['rossi']), f(['ross', 'b']), false],
			[f(['rossi'], { kind: 'pdf' }), f(['ross']), false],
			[f(['rossi'], { tags: ['a', 'b'] }), f(['ross'], { tags: ['b', 'a'] }), true],
			[f(['rossi'], { tags: ['a'] }), f(['ross']), false],
			[f(['rossi'], { hits: new Map() }), f(['ross']), false]
		];
		for (const [a, b, out] of cases) expect(narrows(a, b), `${a.words} after ${b.words}`).toBe(out);
	});

	it('cuts the snippet around the first typed word that occurs', () => {
		const long = 'x'.repeat(100) + ' Il   contratto\n\ndi fornitura ' + 'y'.repeat(300);
		const cases: [string, string[], string][] = [
			['Il contratto di fornitura.', ['fornitura'], 'Il contratto di fornitura.…'],
			['   spazi   iniziali ', ['nessuna'], 'spazi iniziali…'],
			[long, ['manca', 'contratto'], '…' + ('x'.repeat(100) + ' Il   contratto\n\ndi fornitura ' + 'y'.repeat(300)).slice(106 - 60, 106 + 140).replace(/\s+/g, ' ').trim() + '…']
		];
		for (const [text, words, out] of cases) expect(snippet(text, words)).toBe(out);
		expect(snippet('a'.repeat(59) + ' parola', ['parola']).startsWith('…')).toBe(false);
		expect(snippet('a'.repeat(61) + ' parola', ['parola']).startsWith('…')).toBe(true);
	});

	it('types the bytes by the original extension', () => {
		const cases: [string | null, ArchivioDocument['kind'], string | undefined][] = [
			['/a/b/Contratto.PDF', 'pdf', 'application/pdf'],
			['scan.jpeg?x=1', 'image', 'image/jpeg'],
			['foto.JPG#frag', 'image', 'image/jpeg'],
			['x.webp', 'image', 'image/webp'],
			['nota.m4a', 'audio', 'audio/mp4'],
			['a.mp3', 'audio', 'audio/mpeg'],
			['a.wav', 'audio', 'audio/wav'],
			['a.ogg', 'audio', 'audio/ogg'],
			['a.flac', 'audio', 'audio/flac'],
			['a.aiff', 'audio', 'audio/aiff'],
			['v.mp4', 'video', 'video/mp4'],
			['v.mov', 'video', 'video/quicktime'],
			['v.webm', 'video', 'video/webm'],
			['v.mkv', 'video', 'video/x-matroska'],
			['strano.bin', 'pdf', 'application/pdf'],
			[null, 'pdf', 'application/pdf'],
			['strano.bin', 'image', undefined],
			['toString', 'image', undefined],
			['a.constructor', 'video', undefined]
		];
		for (const [p, kind, type] of cases) expect(mimeType(p, kind), String(p)).toBe(type);
	});

	it('accepts links on the secure scheme only, written in lower case', () => {
		const cases: [string, string | null][] = [
			['  https://example.it/a  ', 'https://example.it/a'],
			['HTTPS://example.it', null],
			['http://example.it', null],
			['ftp://x', null],
			['example.it', null]
		];
		for (const [text, out] of cases) expect(acceptedLink(text), text).toBe(out);
	});
});

describe('the auto-tag queue', () => {
	function queueWith(over: Partial<AutotagPorts> = {}) {
		const tagged: string[] = [];
		let ready = true;
		const ports: AutotagPorts = {
			autotag: vi.fn(async (id: string) => {
				tagged.push(id);
				return true;
			}),
			autotagStop: vi.fn(async () => null),
			claudeReady: () => true,
			termsLoaded: async () => {},
			termsReady: () => ready,
			terms: () => ['Aurora'],
			tags: (id) => (id === 'a' ? ['tenuto'] : undefined),
			language: () => 'it',
			tagged: vi.fn(async () => {}),
			...over
		};
		return { q: new AutotagQueue(ports), ports, tagged, setReady: (r: boolean) => (ready = r) };
	}

	it('tags one at a time, each id once, with its tags and the terms; each document written is read again', async () => {
		let inFlight = 0;
		let most = 0;
		const { q, ports, tagged } = queueWith({
			autotag: vi.fn(async (id: string) => {
				inFlight++;
				most = Math.max(most, inFlight);
				await flush();
				inFlight--;
				tagged.push(id);
				return id === 'b';
			})
		});
		q.queue('a');
		q.queue('b');
		q.queue('a');
		await vi.waitFor(() => expect(ports.tagged).toHaveBeenCalledTimes(1));
		expect(ports.tagged).toHaveBeenCalledWith('b');
		expect(tagged).toEqual(['a', 'b']);
		expect(most).toBe(1);
		expect(ports.autotag).toHaveBeenCalledWith('a', 'it', ['tenuto'], ['Aurora']);
		expect(ports.autotag).toHaveBeenCalledWith('b', 'it', [], ['Aurora']);
	});

	it('waits while the terms are not ready, and tags the waiting ids after a successful retry', async () => {
		const { q, tagged, setReady } = queueWith();
		setReady(false);
		q.queue('a');
		q.queue('b');
		await flush();
		expect(tagged).toEqual([]);
		expect(q.pending).toEqual(['a', 'b']);
		setReady(true);
		await q.run();
		expect(tagged).toEqual(['a', 'b']);
	});

	it('queues nothing while Claude Code is not ready', async () => {
		const { q, tagged } = queueWith({ claudeReady: () => false });
		q.queue('a');
		await flush();
		expect(tagged).toEqual([]);
		expect(q.pending).toEqual([]);
	});

	it('a real failure is not tried again; a cancel forgets the running id so it may come back', async () => {
		const err = vi.spyOn(console, 'error').mockImplementation(() => {});
		const calls: string[] = [];
		let rejectRun!: (e: Error) => void;
		const { q, ports } = queueWith({
			autotag: vi.fn((id: string) => {
				calls.push(id);
				if (id === 'bad') return Promise.reject(new Error('Claude Code non ha risposto in tempo'));
				if (id === 'slow' && calls.filter((c) => c === 'slow').length === 1) return new Promise<boolean>((_r, j) => (rejectRun = j));
				return Promise.resolve(false);
			})
		});
		q.queue('bad');
		await vi.waitFor(() => expect(err).toHaveBeenCalledWith('archivio: tags not written for', 'bad', expect.any(Error)));
		q.queue('bad');
		q.queue('slow');
		q.queue('later');
		await flush();
		q.cancel();
		expect(ports.autotagStop).toHaveBeenCalledTimes(1);
		expect(q.pending).toEqual([]);
		rejectRun(new Error('stopped'));
		await flush();
		q.queue('slow');
		q.queue('later');
		await vi.waitFor(() => expect(calls).toEqual(['bad', 'slow', 'slow', 'later']));
		expect(err).toHaveBeenCalledTimes(1);
		err.mockRestore();
	});
});

describe('the viewer', () => {
	function viewerWith(over: Record<string, any> = {}) {
		const made: Blob[] = [];
		const revoked: string[] = [];
		const bridge = {
			viewer: vi.fn(async () => ({ source: '/x/Contratto.pdf', has_file: true, canonical_text: null as string | null })),
			file: vi.fn(async () => new Uint8Array([37, 80, 68, 70])),
			text: vi.fn(async () => ({ text: 'testo' })),
			...over
		};
		const v = new ViewerLoad(bridge as any, { create: (b) => (made.push(b), `blob:${made.length}`), revoke: (u) => revoked.push(u) });
		return { v, bridge, made, revoked };
	}

	it('a PDF with canonical text shows both; without it only the file', async () => {
		const a = viewerWith({ viewer: vi.fn(async () => ({ has_file: true, canonical_text: '# Testo' })) });
		await a.v.open(doc('d', { orig_path: 'C:\\docs\\Contratto.pdf' }));
		expect([a.v.url, a.v.text, a.made[0].type]).toEqual(['blob:1', '# Testo', 'application/pdf']);
		const b = viewerWith();
		await b.v.open(doc('d'));
		expect([b.v.url, b.v.text, b.v.source]).toEqual(['blob:1', null, '/x/Contratto.pdf']);
		expect(b.bridge.text).not.toHaveBeenCalled();
		// the PDF's own bytes, for the viewer to draw its pages; released with the address
		expect([...b.v.bytes!]).toEqual([37, 80, 68, 70]);
		b.v.close();
		expect(b.v.bytes).toBe(null);
	});

	it('text kinds take the document text; a link keeps its source and has no file', async () => {
		const a = viewerWith({ viewer: vi.fn(async () => ({ source: 'https://example.it', has_file: true })) });
		await a.v.open(doc('l', { kind: 'link' }));
		expect([a.v.url, a.v.text, a.v.source]).toEqual([null, 'testo', 'https://example.it']);
		expect(a.bridge.file).not.toHaveBeenCalled();
		const b = viewerWith({ text: vi.fn(async () => ({ text: '' })), viewer: vi.fn(async () => ({ has_file: false })) });
		await b.v.open(doc('t', { kind: 'txt' }));
		expect([b.v.url, b.v.text]).toEqual([null, null]);
	});

	it('a newer choice drops the late file and closing releases the address', async () => {
		let late!: (b: Uint8Array) => void;
		const first = viewerWith({ file: vi.fn().mockImplementationOnce(() => new Promise((r) => (late = r))).mockResolvedValue(new Uint8Array([1])) });
		const slow = first.v.open(doc('one', { kind: 'image', orig_path: 'a.png' }));
		await flush();
		await first.v.open(doc('two', { kind: 'image', orig_path: 'b.webp' }));
		late(new Uint8Array([2]));
		await slow;
		expect(first.made.map((b) => b.type)).toEqual(['image/webp']);
		expect(first.v.url).toBe('blob:1');
		first.v.close();
		expect(first.revoked).toEqual(['blob:1']);
		expect(first.v.url).toBe(null);
	});

	it('a failure keeps its message', async () => {
		const a = viewerWith({ viewer: vi.fn(async () => Promise.reject(new Error('archivio: 404 Not Found'))) });
		await a.v.open(doc('d'));
		expect([a.v.failure, a.v.loading]).toEqual(['archivio: 404 Not Found', false]);
	});
});

describe('the screen state', () => {
	function screenWith(replies: Record<string, any>, over: Record<string, any> = {}) {
		const order: string[] = [];
		const reply = (c: Call) => {
			order.push(c.command === 'archivio_api' ? `${c.args.method} ${c.args.path}` : c.command);
			const key: string = c.command === 'archivio_api' ? c.args.path : c.command;
			if (!(key in replies) && key.includes('?')) {
				// A page of a list given whole: the slice that `limit` and `offset` name.
				const [route, query] = key.split('?');
				const whole = typeof replies[route] === 'function' ? replies[route](c) : replies[route];
				const q = new URLSearchParams(query);
				const offset = Number(q.get('offset') ?? 0);
				return Array.isArray(whole) ? whole.slice(offset, offset + Number(q.get('limit') ?? whole.length)) : whole;
			}
			const r = replies[key];
			return typeof r === 'function' ? r(c) : r;
		};
		const { bridge } = recorder(reply);
		Object.assign(bridge, over);
		const chat = new ArchivioChat(bridge as any, { stop: async () => null });
		const toasts: string[] = [];
		const state = new ArchivioScreenState(chat, {
			bridge,
			claudeReady: () => true,
			language: () => 'it',
			toastOk: (t) => toasts.push('ok: ' + t),
			toastError: (t) => toasts.push('error: ' + t),
			texts: () => ({ ...itCat.archivio, engineOutdated: itCat.archivio.engineOutdated })
		});
		return { state, chat, order, toasts, bridge };
	}

	it('starts an installed engine, takes the first notebook and its documents', async () => {
		const { state, chat, order } = screenWith({
			archivio_status: status({ localOn: true }),
			'/api/notebooks': [{ id: 'nb-1' }, { id: 'nb-2' }],
			'/api/notebooks/nb-1/documents': [doc('a')]
		});
		await state.refresh();
		expect(order).toEqual(['archivio_status', 'archivio_start', 'GET /api/notebooks', 'GET /api/notebooks/nb-1/documents?limit=500&offset=0']);
		expect([state.phase, state.notebook, chat.notebook, chat.model]).toEqual(['ready', 'nb-1', 'nb-1', 'local']);
		expect(state.documents?.map((d) => d.id)).toEqual(['a']);
	});

	it('the poll reads the list from the first busy document on, or all of it when something before went', async () => {
		let list = Array.from({ length: 10_000 }, (_, i) => doc(`d${i}`, { summary: 'fatto', status: i >= 9_990 ? 'queued' : 'ready' }));
		const read: number[] = [];
		const { state, order } = screenWith({
			archivio_status: status(),
			'/api/notebooks': [{ id: 'nb' }],
			'/api/notebooks/nb/documents': (c: Call) => {
				const offset = Number(new URLSearchParams(String(c.args.path).split('?')[1]).get('offset'));
				read.push(Math.max(0, Math.min(500, list.length - offset)));
				return list;
			}
		});
		await state.refresh();
		expect(state.documents?.length).toBe(10_000);
		// Read: two of the ten became ready, one more arrived from another computer.
		list = list.map((d, i) => (i === 9_990 || i === 9_991 ? { ...d, status: 'ready' as const } : d));
		list = [...list, doc('nuovo', { status: 'queued' })];
		order.length = 0;
		read.length = 0;
		await state.pollDocuments();
		expect(order).toEqual(['GET /api/notebooks/nb/documents?limit=500&offset=9989']);
		expect(read).toEqual([12]);
		expect(state.documents?.length).toBe(10_001);
		expect(state.documents?.slice(9_989, 9_993).map((d) => `${d.id} ${d.status}`)).toEqual(['d9989 ready', 'd9990 ready', 'd9991 ready', 'd9992 queued']);
		expect(state.documents?.at(-1)?.id).toBe('nuovo');
		// Nothing busy: only the last document, where new ones arrive.
		list = list.map((d) => ({ ...d, status: 'ready' as const }));
		await state.pollDocuments();
		order.length = 0;
		await state.pollDocuments();
		expect(order).toEqual(['GET /api/notebooks/nb/documents?limit=500&offset=10000']);
		// Documents before the point went: the anchor differs, and the list is read whole.
		list = list.slice(3);
		order.length = 0;
		await state.pollDocuments();
		expect(order.length).toBe(1 + Math.ceil(9_998 / 500));
		expect(state.documents?.length).toBe(9_998);
		expect(state.documents?.[0].id).toBe('d3');
	});

	it('a tagged document is read again alone: the list is not read again, the other rows stay, the filters see the new tags', async () => {
		const { render } = await import('svelte/server');
		const { default: DocumentsSection } = await import('./DocumentsSection.svelte');
		// The engine's list: 1,200 documents, tagged already but for three.
		let list = Array.from({ length: 1_200 }, (_, i) => doc(`d${i}`, { title: `Verbale ${i}`, summary: [700, 701, 1_100].includes(i) ? null : 'fatto', tags: ['verbali'] }));
		const tags: Record<string, string[]> = { d700: ['Officina Rossi', 'verbali'], d701: [], d1100: ['Studio Bianchi'] };
		let written = 0;
		const { state, order } = screenWith({
			archivio_status: status(),
			'/api/notebooks': [{ id: 'nb' }],
			'/api/notebooks/nb/documents': () => list,
			archivio_autotag: (c: Call) => {
				const id = c.args.document as string;
				// The engine writes the tags and the summary; d701 gets none, so nothing is written.
				if (tags[id].length === 0) return false;
				list = list.map((d) => (d.id === id ? { ...d, tags: tags[id], summary: `Sommario ${id}` } : d));
				written++;
				return true;
			}
		});
		await state.refresh();
		const before = state.documents!;
		const index = new DocumentIndex(before);
		order.length = 0;
		await state.loadTerms('102', 'ar-1');
		await vi.waitFor(() => expect(written).toBe(2));
		await vi.waitFor(() => expect(state.documents?.[1_100].summary).toBe('Sommario d1100'));
		// Three tagging runs and two one-record reads at the documents' places; no page of the list.
		expect(order).toEqual([
			'archivio_autotag',
			'GET /api/notebooks/nb/documents?limit=1&offset=700',
			'archivio_autotag',
			'archivio_autotag',
			'GET /api/notebooks/nb/documents?limit=1&offset=1100'
		]);
		const after = state.documents!;
		expect(after.length).toBe(1_200);
		expect(after[700]).toEqual({ ...before[700], tags: ['Officina Rossi', 'verbali'], summary: 'Sommario d700' });
		expect(after.filter((d, i) => d !== before[i]).map((d) => d.id)).toEqual(['d700', 'd1100']);
		// The section's filters over the new list: the new tags count and filter, found by their words too.
		const next = new DocumentIndex(after, index);
		const f = (over: Partial<DocumentFilter>): DocumentFilter => ({ words: [], kind: 'all', tags: [], hits: new Map(), ...over });
		expect(next.filter(f({ tags: ['Officina Rossi'] })).map((d) => d.id)).toEqual(['d700']);
		expect(next.filter(f({ words: searchWords('bianchi') })).map((d) => d.id)).toEqual(['d1100']);
		expect(tagList(after, 'it')).toEqual(['verbali', 'Officina Rossi', 'Studio Bianchi']);
		// And the section shows them: the tag chips above the list, and the row's new chips and summary.
		const t = localeStore.t.archivio;
		const props = { screen: state, onadd() {}, onaddlink() {}, onsettings() {}, onopen() {} };
		const chips = render(DocumentsSection, { props }).body;
		expect(chips.match(/aria-pressed="false" class="rounded-full border[^>]*>([^<]*)</g)?.map((m) => m.split('>').pop()!.slice(0, -1))).toEqual(['verbali', 'Officina Rossi', 'Studio Bianchi']);
		state.documents = [after[700], ...after.slice(0, 3)];
		const rows = render(DocumentsSection, { props }).body;
		const first = rows.slice(rows.indexOf('data-document="d700"'), rows.indexOf('data-document="d0"'));
		expect(first).toContain('Sommario d700');
		expect(first).toContain(`title="${t.filters.tag('Officina Rossi')}"`);
	});

	it('a tagged document whose place now holds another is followed by the whole list', async () => {
		let list = Array.from({ length: 30 }, (_, i) => doc(`d${i}`, { summary: i === 20 ? null : 'fatto' }));
		const { state, order } = screenWith({
			archivio_status: status(),
			'/api/notebooks': [{ id: 'nb' }],
			'/api/notebooks/nb/documents': () => list,
			archivio_autotag: () => {
				// Meanwhile two earlier documents went (removed on another computer).
				list = list.slice(2).map((d) => (d.id === 'd20' ? { ...d, tags: ['nuovo'], summary: 'Sommario' } : d));
				return true;
			}
		});
		await state.refresh();
		order.length = 0;
		await state.loadTerms('102', 'ar-1');
		await vi.waitFor(() => expect(state.documents?.length).toBe(28));
		expect(order).toEqual(['archivio_autotag', 'GET /api/notebooks/nb/documents?limit=1&offset=20', 'GET /api/notebooks/nb/documents?limit=500&offset=0']);
		expect(state.documents?.find((d) => d.id === 'd20')?.tags).toEqual(['nuovo']);
	});

	it('a removal while an earlier refresh is still starting the engine ends on the setup card', async () => {
		let removed = false;
		let started!: () => void;
		const { state } = screenWith({
			archivio_status: () => (removed ? status({ version: null, modelsReady: false }) : status()),
			archivio_start: () => new Promise<null>((r) => (started = () => r(null))),
			archivio_remove: () => ((removed = true), null),
			'/api/notebooks': [{ id: 'nb-1' }],
			'/api/notebooks/nb-1/documents': []
		});
		const first = state.refresh();
		await flush();
		expect(state.phase).toBe('starting');
		await state.removeEngine(true);
		started();
		await first;
		expect([state.phase, state.notebook, state.documents]).toEqual(['idle', null, null]);
		expect(screenView(state.status, state.phase)).toBe('setup');
	});

	it('a version without ready models stays on the setup card; an engine still outdated after the install fails', async () => {
		const a = screenWith({ archivio_status: status({ modelsReady: false }) });
		await a.state.refresh();
		expect([a.state.phase, screenView(a.state.status, a.state.phase)]).toEqual(['idle', 'setup']);
		expect(a.order).toEqual(['archivio_status']);

		const b = screenWith({ archivio_status: status({ version: '0.1.9', outdated: true }), archivio_install: (c: Call) => (c.args.onProgress.deliver({ what: 'engine', done: 5, total: 10 }), '0.1.9') });
		await b.state.refresh();
		expect(b.order).toEqual(['archivio_status', 'archivio_stop', 'archivio_install', 'archivio_status']);
		expect([b.state.phase, b.state.error, b.state.progress]).toEqual(['failed', itCat.archivio.engineOutdated, null]);
		expect(screenView(b.state.status, b.state.phase)).toBe('failed');
	});

	it('the setup installs with progress and then starts; a failure keeps the message', async () => {
		let installedYet = false;
		const seen: unknown[] = [];
		const a = screenWith({
			archivio_status: () => (installedYet ? status() : status({ version: null, modelsReady: false })),
			archivio_install: (c: Call) => {
				c.args.onProgress.deliver({ what: 'engine', done: 1, total: 2 });
				seen.push(a.state.progress);
				installedYet = true;
				return '0.2.0';
			},
			'/api/notebooks': []
		});
		await a.state.refresh();
		await a.state.setup();
		expect(seen).toEqual([{ what: 'engine', done: 1, total: 2 }]);
		expect([a.state.phase, a.state.progress, a.state.notebook]).toEqual(['ready', null, null]);
		const b = screenWith({ archivio_status: status({ version: null }), archivio_install: () => Promise.reject(new Error('la firma del motore non è valida')) });
		await b.state.setup();
		expect([b.state.phase, b.state.error]).toEqual(['failed', 'la firma del motore non è valida']);
	});

	it('switching the local model on when it is downloaded skips the download; a local model switched off goes back to haiku', async () => {
		let on = false;
		const a = screenWith({ archivio_status: () => status({ localReady: true, localOn: on }), archivio_use_local: (c: Call) => ((on = c.args.on), null), '/api/notebooks': [] });
		await a.state.refresh();
		await a.state.switchLocal(true);
		expect(a.order).not.toContain('archivio_install_local');
		expect(a.chat.model).toBe('local');
		expect(a.toasts).toEqual(['ok: ' + itCat.archivio.localOnToast]);
		await a.state.switchLocal(false);
		expect(a.chat.model).toBe('haiku');
	});

	it('a terms reply after the instance changed is dropped; saving sends the lines as they are', async () => {
		const waiting: ((v: any) => void)[] = [];
		const a = screenWith({}, {
			terms: vi.fn(() => new Promise((r) => waiting.push(r))),
			setTerms: vi.fn(async (_c: string, _i: string, terms: string[]) => ({ terms: terms.filter((t) => t.trim() !== '') }))
		});
		const first = a.state.loadTerms('102', 'ar-1');
		const second = a.state.loadTerms('102', 'ar-2');
		waiting[1]({ terms: ['Nuovo'] });
		waiting[0]({ terms: ['Vecchio'] });
		await Promise.all([first, second]);
		expect([a.state.termsState, a.state.termsText, a.chat.terms]).toEqual(['ready', 'Nuovo', ['Nuovo']]);
		a.state.termsText = 'Aurora\n\nRossi ';
		await a.state.saveTerms('102', 'ar-2');
		expect(a.bridge.setTerms).toHaveBeenCalledWith('102', 'ar-2', ['Aurora', '', 'Rossi ']);
		expect([a.state.termsText, a.chat.terms]).toEqual(['Aurora\nRossi ', ['Aurora', 'Rossi ']]);
		expect(a.toasts).toEqual(['ok: ' + itCat.archivio.termsSaved]);
	});

	it('a failed terms load holds the tagging until a retry succeeds', async () => {
		const err = vi.spyOn(console, 'error').mockImplementation(() => {});
		let fail = true;
		const a = screenWith(
			{ archivio_status: status(), '/api/notebooks': [{ id: 'nb' }], '/api/notebooks/nb/documents': [doc('a'), doc('b', { summary: 'fatto' }), doc('c', { status: 'processing' })], archivio_autotag: true },
			{ terms: vi.fn(async () => (fail ? Promise.reject(new Error('tavlo-api 500')) : { terms: [] })) }
		);
		await a.state.loadTerms('102', 'ar-1');
		await a.state.refresh();
		await flush();
		expect(a.state.termsState).toBe('failed');
		expect(a.order).not.toContain('archivio_autotag');
		expect(err).toHaveBeenCalledWith('archivio: terms not loaded', expect.any(Error));
		fail = false;
		await a.state.loadTerms('102', 'ar-1');
		await vi.waitFor(() => expect(a.order.filter((o) => o === 'archivio_autotag')).toHaveLength(1));
		err.mockRestore();
	});

	describe('keyword search', () => {
		beforeEach(() => vi.useFakeTimers());
		afterEach(() => vi.useRealTimers());

		it('one character clears the hits; two search 300 ms after the last key, the first hit per document', async () => {
			const a = screenWith({
				archivio_status: status(),
				'/api/notebooks': [{ id: 'nb' }],
				'/api/notebooks/nb/documents': [],
				'/api/search?mode=keyword&notebook_id=nb&q=fa': [
					{ chunk: { document_id: 'd1', text: 'prima' } },
					{ chunk: { document_id: 'd1', text: 'seconda' } },
					{ chunk: { document_id: 'd2', text: 'altra' } }
				]
			});
			await a.state.refresh();
			a.state.hits = new Map([['old', 'x']]);
			a.state.search('f');
			expect(a.state.hits.size).toBe(0);
			a.state.search('fa');
			await vi.advanceTimersByTimeAsync(299);
			expect(a.order.filter((o) => o.includes('/api/search'))).toEqual([]);
			a.state.search(' fa ');
			await vi.advanceTimersByTimeAsync(299);
			expect(a.order.filter((o) => o.includes('/api/search'))).toEqual([]);
			await vi.advanceTimersByTimeAsync(1);
			expect(a.order.filter((o) => o.includes('/api/search'))).toEqual(['GET /api/search?mode=keyword&notebook_id=nb&q=fa']);
			expect([...a.state.hits]).toEqual([['d1', 'prima'], ['d2', 'altra']]);
		});
	});

	it('an add of three paths where one fails names that file and counts two', async () => {
		const a = screenWith({
			archivio_status: status(),
			'/api/notebooks': [{ id: 'nb' }],
			'/api/notebooks/nb/documents': [],
			'/api/notebooks/nb/paths': [{ path: '/h/a.pdf' }, { path: 'C:\\x\\b.docx', error: 'file non leggibile' }, { path: '/h/c.md' }]
		});
		await a.state.refresh();
		await a.state.addPaths(['/h/a.pdf', 'C:\\x\\b.docx', '/h/c.md']);
		expect(a.toasts).toEqual(['error: b.docx: file non leggibile', 'ok: ' + itCat.archivio.added(2)]);
		expect(await a.state.addLink('HTTPS://example.it', acceptedLink)).toBe(false);
		expect(a.toasts.at(-1)).toBe('error: ' + itCat.archivio.linkInvalid);
	});
});

describe('the catalogues', () => {
	it('hold the same keys in both languages', () => {
		const keys = (o: any, prefix = ''): string[] =>
			Object.entries(o).flatMap(([k, v]) => (v && typeof v === 'object' ? keys(v, prefix + k + '.') : [prefix + k]));
		expect(keys(enCat).sort()).toEqual(keys(itCat).sort());
		expect(enCat.archivio.added(1)).toBe("Document added: we're reading it.");
		expect(itCat.archivio.hiddenCount(3)).toBe('3 dati nascosti a Claude');
	});
});
