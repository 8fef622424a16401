// One conversation about the archive per module instance, kept while the interface runs: questions go
// to Claude Code (with names hidden and put back afterwards) or to the engine's own model.
import { claudeBridge, type ClaudeEvent } from '$lib/claude';
import { archivioBridge, type ArchivioBridge, type ArchivioModel, type LocalSource } from './bridge';

export type TurnStatus = 'running' | 'done' | 'failed' | 'stopped';
export type Step = { kind: 'search'; query: string } | { kind: 'list' };

export interface Turn {
	question: string;
	steps: Step[];
	answer: string;
	raw: string;
	hidden: number;
	status: TurnStatus;
	error: string | null;
	ms: number;
}

export const ANONYMIZE_KEY = 'tavlo.archivio.anonymize';
const ANSWER_LANGUAGE = { it: 'Rispondi in italiano.', en: 'Write your answer in English.' } as const;
export type ChatLanguage = keyof typeof ANSWER_LANGUAGE;

/** The prompt of a question: the four latest answered turns as Claude gave them, then the question. */
export function buildPrompt(turns: readonly Turn[], question: string, language: ChatLanguage): string {
	const earlier = turns.filter((t) => t.status === 'done').slice(-4);
	const lines: string[] = [];
	if (earlier.length > 0) {
		lines.push('La conversazione finora:');
		for (const t of earlier) lines.push('Domanda: ' + t.question, 'Risposta: ' + t.raw);
		lines.push('', 'Nuova domanda:');
	}
	lines.push(question.trim(), '', ANSWER_LANGUAGE[language]);
	return lines.join('\n');
}

/** The source lines under a local answer: the kept sources the answer used, as Markdown line breaks. */
export function sourceLines(sources: readonly LocalSource[], used: readonly number[] | undefined): string {
	const shown = sources.filter((s) => typeof s.marker === 'number' && (used ?? []).includes(s.marker));
	return shown
		.map((s) => `[${s.marker}] ${s.document_title ?? ''}` + (s.page_start !== undefined && s.page_start !== null ? `, p. ${s.page_start}` : ''))
		.join('  \n');
}

/** Below a second the milliseconds, otherwise whole seconds. */
export const duration = (ms: number) => (ms < 1000 ? `${Math.round(ms)} ms` : `${Math.round(ms / 1000)} s`);

function storedOff(): boolean {
	try {
		return globalThis.localStorage?.getItem(ANONYMIZE_KEY) === 'off';
	} catch {
		return false;
	}
}
function storeAnonymize(on: boolean) {
	try {
		globalThis.localStorage?.setItem(ANONYMIZE_KEY, on ? 'on' : 'off');
	} catch {
		/* storage refused: the switch still holds for this run */
	}
}

type Bridge = Pick<ArchivioBridge, 'ask' | 'reveal' | 'forget' | 'localChat' | 'localChatStop'>;
type Stopper = { stop: (id: number) => Promise<unknown> };

export class ArchivioChat {
	turns = $state<Turn[]>([]);
	model = $state<ArchivioModel>('haiku');
	#anonymize = $state(true);
	terms = $state<string[]>([]);
	notebook = $state<string | null>(null);
	conversation = crypto.randomUUID();
	localChatId: string | null = null;
	private stopAction: (() => Promise<unknown> | void) | null = null;

	constructor(
		private readonly bridge: Bridge = archivioBridge,
		private readonly claude: Stopper = claudeBridge,
		private readonly now: () => number = () => performance.now()
	) {}

	get anonymize() {
		return this.#anonymize;
	}
	set anonymize(on: boolean) {
		this.#anonymize = on;
		storeAnonymize(on);
	}
	/** Called when a screen takes the chat: a stored "off" turns the switch off. */
	readStoredSwitch() {
		if (storedOff()) this.#anonymize = false;
	}

	get busy(): boolean {
		return this.turns.at(-1)?.status === 'running';
	}

	ask(question: string, language: ChatLanguage): void {
		const q = question.trim();
		if (this.busy || q === '') return;
		if (this.model === 'local') void this.askLocal(q);
		else void this.askClaude(q, language);
	}

	private push(question: string): Turn {
		this.turns.push({ question, steps: [], answer: '', raw: '', hidden: 0, status: 'running', error: null, ms: 0 });
		return this.turns[this.turns.length - 1];
	}

	private async askClaude(question: string, language: ChatLanguage) {
		const text = buildPrompt(this.turns, question, language);
		const turn = this.push(question);
		const started = this.now();
		let runId: number | null = null;
		let ended = false;
		let stopAsked = false;
		let revealing = false;
		let errors = '';
		const stop = () => {
			stopAsked = true;
			if (runId !== null && !ended) return this.claude.stop(runId);
		};
		this.stopAction = stop;
		const anonymize = this.anonymize;
		const conversation = this.conversation;
		const reveal = async (raw: string) => {
			revealing = true;
			try {
				const r = await this.bridge.reveal(conversation, raw);
				if (turn.status === 'running') {
					turn.answer = r.text;
					turn.hidden = r.hidden;
					turn.status = 'done';
				}
			} catch (e) {
				console.error('archivio: reveal failed', e);
				if (turn.status === 'running') this.fail(turn, null);
			} finally {
				revealing = false;
			}
		};
		const onEvent = (e: ClaudeEvent) => {
			if (e.kind === 'exit') {
				ended = true;
				if (this.stopAction === stop) this.stopAction = null;
				turn.ms = this.now() - started;
				if (turn.status === 'running' && !revealing) {
					const last = errors.trim().split('\n').filter((l) => l.trim() !== '').at(-1)?.trim();
					this.fail(turn, last ?? `Claude Code exit ${e.code ?? '?'}`);
				}
				return;
			}
			if (turn.status !== 'running') return;
			if (e.kind === 'tool') {
				if (e.tool.endsWith('__cerca_archivio')) turn.steps.push({ kind: 'search', query: e.target });
				else if (e.tool.endsWith('__elenco_documenti')) turn.steps.push({ kind: 'list' });
			} else if (e.kind === 'result') {
				turn.raw = e.text;
				if (e.ok && anonymize) void reveal(e.text);
				else if (e.ok) {
					turn.answer = e.text;
					turn.status = 'done';
				} else this.fail(turn, e.text);
			} else if (e.kind === 'stderr') errors += e.text + '\n';
		};
		try {
			runId = await this.bridge.ask({ text, model: this.model, conversation, anonymize, terms: [...this.terms] }, onEvent);
			if (stopAsked && !ended) await Promise.resolve(this.claude.stop(runId)).catch(() => {});
		} catch (e) {
			if (this.stopAction === stop) this.stopAction = null;
			if (turn.status === 'running') this.fail(turn, e instanceof Error ? e.message : String(e));
		}
	}

	private async askLocal(question: string) {
		const turn = this.push(question);
		const started = this.now();
		const stop = () => this.bridge.localChatStop();
		this.stopAction = stop;
		let sources: LocalSource[] = [];
		let error: string | null = null;
		try {
			await this.bridge.localChat({ notebook: this.notebook ?? '', question, chat: this.localChatId }, (e) => {
				if (turn.status !== 'running') return;
				if (e.type === 'sources') sources = Array.isArray(e.sources) ? e.sources : [];
				else if (e.type === 'token') turn.answer += e.text ?? '';
				else if (e.type === 'error') error = e.message ?? '';
				else if (e.type === 'done') {
					this.localChatId = e.chat_id ?? null;
					const lines = sourceLines(sources, e.used_markers);
					if (lines !== '') turn.answer += '\n\n' + lines;
				}
			});
			if (turn.status === 'running') {
				if (error !== null) this.fail(turn, error);
				else turn.status = 'done';
			}
		} catch (e) {
			if (turn.status === 'running') this.fail(turn, e instanceof Error ? e.message : String(e));
		}
		if (this.stopAction === stop) this.stopAction = null;
		turn.ms = this.now() - started;
	}

	/** A failed turn; `null` stands for the withheld answer of a failed reveal. */
	private fail(turn: Turn, error: string | null) {
		turn.status = 'failed';
		turn.error = error;
		if (error === null) turn.answer = '';
	}

	stop(): void {
		const last = this.turns.at(-1);
		if (!last || last.status !== 'running') return;
		last.status = 'stopped';
		last.error = null;
		last.answer = '';
		const action = this.stopAction;
		this.stopAction = null;
		if (action) {
			try {
				void Promise.resolve(action()).catch(() => {});
			} catch {
				/* a stop that fails changes nothing */
			}
		}
	}

	clear(): void {
		if (this.busy) return;
		this.turns = [];
		this.localChatId = null;
		this.bridge.forget(this.conversation).catch(() => {});
		this.conversation = crypto.randomUUID();
	}
}

/** A failed turn whose error is null was withheld: its text is the catalogue's reveal failure. */
export const withheld = (t: Turn) => t.status === 'failed' && t.error === null;

const chats = new Map<string, ArchivioChat>();
/** The chat of a module instance, made on first use and kept while the interface runs. */
export function chatFor(instance: string): ArchivioChat {
	let chat = chats.get(instance);
	if (!chat) chats.set(instance, (chat = new ArchivioChat()));
	chat.readStoredSwitch();
	return chat;
}
