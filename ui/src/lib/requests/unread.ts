// Process-wide counter of unread requests per company, behind the badges and the desktop
// notifications about new replies.

import { messagesApi, type UnreadSummary } from './api';
import { Newest } from '$lib/blocks/model';

export interface UnreadDeps {
	fetch: () => Promise<UnreadSummary>;
	notify: (title: string, body: string) => void;
	texts: () => { fromCompany: (c: string) => string; newReply: string; openRequests: string };
	log?: (msg: string, cause: unknown) => void;
	now?: () => number;
	hidden?: () => boolean;
}

export class UnreadCounter {
	byCompany: Record<string, number> = {};
	waiting: Record<string, number> = {};
	primed = false;
	nameOf: (company: string) => string | undefined = () => undefined;
	private listeners = new Set<() => void>();
	private newest = new Newest();
	private lastTrigger = -Infinity;

	constructor(private deps: UnreadDeps) {}

	subscribe(fn: () => void): () => void {
		this.listeners.add(fn);
		return () => this.listeners.delete(fn);
	}

	private emit() {
		for (const fn of this.listeners) fn();
	}

	async refresh(): Promise<void> {
		const isNewest = this.newest.begin();
		let reply: UnreadSummary;
		try {
			reply = await this.deps.fetch();
		} catch (cause) {
			(this.deps.log ?? console.warn)('Unread messages lookup failed', cause);
			return;
		}
		// A late reply of an older request would bring back old counts and repeat notifications.
		if (!isNewest()) return;
		const next = reply?.byCompany ?? {};
		if (this.primed) {
			const t = this.deps.texts();
			for (const [company, count] of Object.entries(next)) {
				if (count > (this.byCompany[company] ?? 0)) {
					const name = this.nameOf(company);
					this.deps.notify(name ? t.fromCompany(name) : t.newReply, t.openRequests);
				}
			}
		}
		this.primed = true;
		this.byCompany = { ...next };
		this.waiting = { ...(reply?.waiting ?? {}) };
		this.emit();
	}

	count(company: string): number {
		if (!company) return 0;
		return this.byCompany[company] ?? 0;
	}

	waitingSince(company: string): number | undefined {
		if (!company) return undefined;
		return this.waiting[company];
	}

	set(company: string, count: number) {
		this.byCompany = { ...this.byCompany, [company]: count };
		this.emit();
	}

	/** Refreshes on focus and visibility (at most once per 5 s) and every 5 minutes. */
	watch(): () => void {
		const now = this.deps.now ?? (() => Date.now());
		const hidden = this.deps.hidden ?? (() => typeof document !== 'undefined' && document.hidden);
		const trigger = () => {
			if (hidden()) return;
			if (now() - this.lastTrigger < 5000) return;
			this.lastTrigger = now();
			void this.refresh();
		};
		trigger();
		const hasDom = typeof window !== 'undefined';
		if (hasDom) {
			document.addEventListener('visibilitychange', trigger);
			window.addEventListener('focus', trigger);
		}
		const timer = setInterval(() => void this.refresh(), 300_000);
		return () => {
			if (hasDom) {
				document.removeEventListener('visibilitychange', trigger);
				window.removeEventListener('focus', trigger);
			}
			clearInterval(timer);
		};
	}
}
