// The interface's one review-browser session: opens a site in the review browser with the overlay,
// answers the overlay's questions, keeps the page's recent errors, sends the page's notes into the page,
// and hands the notes to a backend that stores them.

import { Channel, invoke } from '$lib/shell';
import { localeStore } from '$lib/i18n/store.svelte';
import overlaySource from './overlay/review-overlay.js?raw';
import {
	overlayNav, overlayPageNotes, pagePath, recentRecords, elementClip,
	type ConsoleRecord, type NetworkRecord, type ReviewNote, type ReviewNotesBackend, type StatusLabels
} from './model';
import { errorMessage } from '$lib/utils/error';

export interface ReviewTarget {
	companyId: string;
	instance: string;
	block: string;
}

/** What the session needs of the native side; tests give it a recorded one. */
export interface ReviewCommands {
	invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
	/** A new channel whose messages go to the handler; its JSON form is what a command argument carries. */
	channel(onMessage: (message: unknown) => void): { close(): void };
}

export interface ReviewTexts {
	lang: 'it' | 'en';
	ended: string;
	slow: string;
	notSaved: string;
	stillSaving: string;
	labels: StatusLabels;
}

export interface StartOptions {
	url: string;
	load: () => Promise<ReviewNote[]>;
	colors: { color: string; ink: string };
	admin?: boolean;
	backend?: ReviewNotesBackend;
}

const KEEP_RECORDS = 50;
const KEEP_CAPTURES = 5;
const READY_WAIT_MS = 30_000;

const shellCommands: ReviewCommands = {
	invoke: (command, args) => invoke(command, args),
	channel: (onMessage) => new Channel<unknown>(onMessage)
};

function catalogueTexts(): ReviewTexts {
	const f = localeStore.t.feedback;
	return {
		lang: localeStore.locale,
		ended: f.ended,
		slow: f.slow,
		notSaved: f.notSaved,
		stillSaving: f.stillSaving,
		labels: { open: f.status.open, resolved: f.status.resolved, rejected: f.status.rejected, closed: f.status.closed }
	};
}

/** The line before the overlay's source: its configuration, written as JSON. */
export function overlayConfigLine(lang: string, colors: { color: string; ink: string }, admin: boolean): string {
	return `window.__TAVLO_REVIEW__ = ${JSON.stringify({ lang, accent: colors.color, ink: colors.ink, admin })};\n`;
}

function fromBase64(text: string): Uint8Array {
	const raw = atob(text);
	const out = new Uint8Array(raw.length);
	for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
	return out;
}

const asText = (v: unknown) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));

export class ReviewBrowserSession {
	status = $state<'closed' | 'starting' | 'open'>('closed');
	error = $state('');
	target = $state<ReviewTarget | null>(null);
	notes = $state<ReviewNote[]>([]);

	private admin = false;
	private backend: ReviewNotesBackend | null = null;
	private load: (() => Promise<ReviewNote[]>) | null = null;
	private pageUrl: string | null = null;
	private context: number | null = null;
	private consoleList: ConsoleRecord[] = [];
	private networkList: NetworkRecord[] = [];
	private captures = new Map<string, { window: Uint8Array; element?: Uint8Array }>();
	private readyWaiters: (() => void)[] = [];
	private tmpCounter = 0;
	private captureCounter = 0;
	private endWatch: (() => void) | null = null;
	private channel: { close(): void } | null = null;

	constructor(
		private readonly commands: ReviewCommands = shellCommands,
		private readonly texts: () => ReviewTexts = catalogueTexts,
		private readonly defaultBackend: (target: ReviewTarget) => ReviewNotesBackend = () => {
			throw new Error('no backend');
		},
		private readonly now: () => number = () => Date.now()
	) {}

	/** Sets the backend used when a start names none (the feedback block's, wired in by its module). */
	static withDefaultBackend(make: (target: ReviewTarget) => ReviewNotesBackend): ReviewBrowserSession {
		return new ReviewBrowserSession(shellCommands, catalogueTexts, make);
	}

	async start(target: ReviewTarget, options: StartOptions): Promise<void> {
		this.status = 'starting';
		this.error = '';
		this.load = options.load;
		this.admin = options.admin ?? false;
		this.backend = options.backend ?? this.defaultBackend(target);
		try {
			this.notes = await options.load();
		} catch {
			this.notes = [];
		}
		const config = overlayConfigLine(this.texts().lang, options.colors, this.admin);
		this.endWatch?.();
		this.endWatch = null;
		const backend = this.backend;
		if (this.admin && backend.watch) {
			this.endWatch = backend.watch((finished) => {
				if (this.backend !== backend) return;
				if (finished) void this.refresh();
				else this.sendNotes();
			});
		}
		// Each start has its own channel; the messages of an earlier one (a browser this start replaced)
		// are dropped, so that its end notice cannot close this session.
		this.channel?.close();
		const channel = this.commands.channel((m) => {
			if (this.channel === channel) this.onEvent(m);
		});
		this.channel = channel;
		try {
			await this.commands.invoke('iterate_start', { site: target.companyId, url: options.url, overlay: config + overlaySource, events: channel });
		} catch (e) {
			if (this.channel === channel) {
				this.channel = null;
				channel.close();
			}
			this.status = 'closed';
			this.load = null;
			this.error = errorMessage(e);
			throw e instanceof Error ? e : new Error(this.error);
		}
		this.target = target;
		this.status = 'open';
	}

	/** Whether the review browser is open on this company and instance. */
	openOn(companyId: string, instance: string): boolean {
		return this.status === 'open' && this.target?.companyId === companyId && this.target.instance === instance;
	}

	async show(note: ReviewNote): Promise<void> {
		if (this.status !== 'open') return;
		if (!this.pageUrl || pagePath(this.pageUrl) !== pagePath(note.url) || this.context === null) {
			const ready = this.nextReady();
			await this.commands.invoke('iterate_navigate', { url: note.url });
			await ready;
		}
		await this.commands.invoke('iterate_front').catch(() => {});
		await this.evaluate(`__tavlo.focus(${JSON.stringify(note.id)})`);
	}

	async refresh(): Promise<void> {
		const load = this.load;
		if (load) {
			try {
				this.notes = await load();
			} catch {
				// the old list stays
			}
		}
		this.sendNotes();
	}

	async stop(): Promise<void> {
		await this.end();
	}

	// ---- events ----

	private onEvent(raw: unknown) {
		if (!raw || typeof raw !== 'object') return;
		const m = raw as { method?: unknown; params?: Record<string, any> };
		const p = m.params && typeof m.params === 'object' ? m.params : {};
		const at = new Date(this.now()).toISOString();
		switch (m.method) {
			case 'Runtime.bindingCalled': {
				let payload: unknown;
				try {
					payload = JSON.parse(String(p.payload));
				} catch {
					return;
				}
				const context = Number(p.executionContextId);
				if (Number.isSafeInteger(context)) this.context = context;
				if (payload && typeof payload === 'object') void this.onMessage(payload as Record<string, any>, this.context);
				return;
			}
			case 'Runtime.consoleAPICalled': {
				if (this.context !== null && Number(p.executionContextId) === this.context) return;
				const args = Array.isArray(p.args) ? p.args : [];
				const text = args.map((a: any) => asText(a?.value ?? a?.description ?? '')).join(' ');
				this.push(this.consoleList, { at, kind: 'console', text: text.slice(0, 2000) });
				return;
			}
			case 'Runtime.exceptionThrown': {
				const d = p.exceptionDetails ?? {};
				const text = asText(d.exception?.description ?? d.text ?? '');
				this.push(this.consoleList, { at, kind: 'exception', text: text.slice(0, 2000) });
				return;
			}
			case 'Network.failed':
				this.push(this.networkList, { at, url: asText(p.url), status: typeof p.status === 'number' ? p.status : 0, error: asText(p.error) });
				return;
			case 'Page.frameNavigated':
				if (typeof p.frame?.url === 'string') this.pageUrl = p.frame.url;
				this.consoleList = [];
				this.networkList = [];
				this.context = null;
				return;
			case 'Target.detachedFromTarget':
			case 'closed':
				void this.end();
				return;
		}
	}

	private push<T>(list: T[], record: T) {
		list.push(record);
		while (list.length > KEEP_RECORDS) list.shift();
	}

	private async onMessage(m: Record<string, any>, context: number | null) {
		if (m.kind === 'ready') {
			this.pageUrl = asText(m.url);
			const waiters = this.readyWaiters;
			this.readyWaiters = [];
			for (const w of waiters) w();
			this.sendNotes();
			return;
		}
		// An id goes back into evaluated code: only a safe integer is taken, and it is written as JSON.
		const id = m.id;
		if (typeof id !== 'number' || !Number.isSafeInteger(id)) return;
		const work = this.work(m);
		if (!work) return;
		try {
			const value = await work;
			await this.evaluate(`__tavlo.answer(${JSON.stringify(id)}, true, ${JSON.stringify(value ?? null)})`, context);
		} catch (e) {
			await this.evaluate(`__tavlo.answer(${JSON.stringify(id)}, false, ${JSON.stringify(errorMessage(e))})`, context);
		}
	}

	private work(m: Record<string, any>): Promise<unknown> | null {
		const texts = this.texts();
		switch (m.kind) {
			case 'capture':
				return this.capture(m);
			case 'save':
				return this.save(m);
			case 'act':
				return (async () => {
					const backend = this.backend;
					if (!backend) throw new Error(texts.ended);
					await backend.act(asText(m.note), m.act, asText(m.text));
					await this.refresh();
					return null;
				})();
			case 'claude':
				return (async () => {
					const backend = this.backend;
					if (!this.admin || !backend?.claude) throw new Error(texts.ended);
					const note = this.notes.find((n) => n.id === asText(m.note));
					if (!note) throw new Error(texts.ended);
					if (note.id.startsWith('tmp-')) throw new Error(texts.stillSaving);
					await backend.claude(note, asText(m.steer));
					return true;
				})();
			case 'go': {
				const note = this.notes.find((n) => n.id === asText(m.note));
				if (note) queueMicrotask(() => void this.show(note).catch(() => {}));
				return Promise.resolve(true);
			}
			default:
				return null;
		}
	}

	private async capture(m: Record<string, any>): Promise<string> {
		const shot = (await this.commands.invoke('iterate_screenshot', { clip: null })) as string;
		const entry: { window: Uint8Array; element?: Uint8Array } = { window: fromBase64(shot) };
		const rect = m.rect;
		if (rect && typeof rect === 'object' && m.viewport && m.scroll) {
			const clip = elementClip(rect, m.viewport, m.scroll);
			if (clip) {
				try {
					entry.element = fromBase64((await this.commands.invoke('iterate_screenshot', { clip })) as string);
				} catch {
					// the note goes with the window alone
				}
			}
		}
		const id = `capture-${++this.captureCounter}`;
		this.captures.set(id, entry);
		while (this.captures.size > KEEP_CAPTURES) this.captures.delete(this.captures.keys().next().value!);
		return id;
	}

	private async save(m: Record<string, any>): Promise<{ id: string }> {
		const backend = this.backend;
		const texts = this.texts();
		if (!backend) throw new Error(texts.ended);
		const now = this.now();
		const fields = {
			note: asText(m.note),
			type: m.type,
			severity: m.severity,
			url: m.url,
			title: m.title,
			window: m.window,
			element: m.element,
			consoleErrors: recentRecords(this.consoleList, now),
			failedRequests: recentRecords(this.networkList, now)
		};
		const capture = typeof m.capture === 'string' ? this.captures.get(m.capture) : undefined;
		if (typeof m.capture === 'string') this.captures.delete(m.capture);
		const tmp = `tmp-${++this.tmpCounter}`;
		const temporary = {
			...fields,
			id: tmp,
			createdAt: Math.floor(now / 1000),
			authorRole: this.admin ? 'admin' : 'client',
			status: 'open',
			resolution: null,
			replies: [],
			attachments: []
		} as ReviewNote;
		this.notes = [...this.notes, temporary];
		this.sendNotes();
		void (async () => {
			try {
				const id = await backend.create(fields);
				if (capture) {
					await backend.attach(id, 'window', capture.window).catch(() => {});
					if (capture.element) await backend.attach(id, 'element', capture.element).catch(() => {});
				}
			} catch (e) {
				this.notes = this.notes.filter((n) => n.id !== tmp);
				await this.evaluate(`__tavlo.say(${JSON.stringify(texts.notSaved + errorMessage(e))})`);
			}
			await this.refresh();
		})();
		return { id: tmp };
	}

	private sendNotes() {
		if (!this.pageUrl) return;
		const texts = this.texts();
		const claudeOf = this.admin && this.backend?.claudeOf ? this.backend.claudeOf.bind(this.backend) : () => null;
		const body = { page: overlayPageNotes(this.notes, this.pageUrl, texts.labels, claudeOf), nav: overlayNav(this.notes) };
		void this.evaluate(`__tavlo.notes(${JSON.stringify(body)})`);
	}

	private async evaluate(expression: string, context: number | null = this.context): Promise<void> {
		if (this.status !== 'open' || context === null) return;
		try {
			await this.commands.invoke('iterate_eval', { expression, context });
		} catch {
			// the page may be gone
		}
	}

	private nextReady(): Promise<void> {
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				this.readyWaiters = this.readyWaiters.filter((w) => w !== done);
				reject(new Error(this.texts().slow));
			}, READY_WAIT_MS);
			const done = () => {
				clearTimeout(timer);
				resolve();
			};
			this.readyWaiters.push(done);
		});
	}

	private async end() {
		if (this.status === 'closed') return;
		this.status = 'closed';
		this.target = null;
		this.pageUrl = null;
		this.context = null;
		this.load = null;
		this.backend = null;
		this.captures.clear();
		this.endWatch?.();
		this.endWatch = null;
		const waiters = this.readyWaiters;
		this.readyWaiters = [];
		for (const w of waiters) w();
		const channel = this.channel;
		this.channel = null;
		try {
			await this.commands.invoke('iterate_stop', { events: channel });
		} catch {
			// the browser may be gone already
		}
		channel?.close();
	}
}
