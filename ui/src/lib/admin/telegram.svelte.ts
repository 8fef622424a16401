// The team's Telegram notices in a company's settings: the staff bot's state, linking one's own Telegram
// (a link opened in the system browser, then the state asked again every 3 s until it reports linked or
// the link expires), the test message and the unlink; and which linked admin gets the company's notices.
// The server, the opener and the clock come in as ports, so that the poll can be driven without a page.

export interface TelegramAdmin {
	customerId: string;
	name: string;
}

export interface TelegramState {
	bot?: string | null;
	linked?: boolean;
	admins?: TelegramAdmin[];
}

export interface PendingLink {
	url: string;
	code: string;
	/** Seconds since the epoch. */
	expiresAt: number;
}

export interface TelegramPorts {
	state(): Promise<TelegramState>;
	link(): Promise<PendingLink>;
	unlink(): Promise<void>;
	test(): Promise<void>;
	open(url: string): Promise<void>;
	/** Milliseconds since the epoch. */
	now(): number;
	/** Calls `fn` every `ms`; the answer stops it. */
	every(fn: () => void, ms: number): () => void;
}

export const POLL_MS = 3000;

/** The value of the notices choice: the stored admin when they linked Telegram, else "all". */
export function noticeChoice(admins: TelegramAdmin[] | undefined, notifyAdmins: string | null): string {
	return notifyAdmins && (admins ?? []).some((a) => a.customerId === notifyAdmins) ? notifyAdmins : 'all';
}

/** What a choice saves: null for everyone, else that admin's customer id. */
export function noticeChange(choice: string): { notifyAdmins: string | null } {
	return { notifyAdmins: choice === 'all' ? null : choice };
}

/** The webhook as it is saved: trimmed, or null when blank. */
export function webhookValue(text: string): string | null {
	const t = text.trim();
	return t ? t : null;
}

export class TelegramCard {
	/** Null while loading (and after a failed load, which leaves the card loading). */
	// raw: replaced whole, never changed in place, and compared by identity below
	state = $state.raw<TelegramState | null>(null);
	pending = $state.raw<PendingLink | null>(null);
	busy = $state(false);
	private stopPoll: (() => void) | null = null;
	private polling = false;
	private gone = false;

	constructor(private ports: TelegramPorts) {}

	get hasBot(): boolean {
		return !!this.state?.bot;
	}

	async load(): Promise<void> {
		try {
			const s = await this.ports.state();
			if (!this.gone) this.state = s;
		} catch {
			// the card stays loading
		}
	}

	/** Asks for a link, opens it and watches for the confirmation; `onLinked` runs once it comes. */
	async link(onLinked: () => void): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		try {
			const link = await this.ports.link();
			if (this.gone) return;
			this.pending = link;
			this.watch(link, onLinked);
			await this.ports.open(link.url);
		} finally {
			this.busy = false;
		}
	}

	/** Opens the pending link's address again. */
	async reopen(): Promise<void> {
		if (this.pending) await this.ports.open(this.pending.url);
	}

	async unlink(): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		try {
			await this.ports.unlink();
			await this.load();
		} finally {
			this.busy = false;
		}
	}

	async test(): Promise<void> {
		if (this.busy) return;
		this.busy = true;
		try {
			await this.ports.test();
		} finally {
			this.busy = false;
		}
	}

	/** The editor went away: no poll outlives it. */
	destroy(): void {
		this.gone = true;
		this.stop();
	}

	private watch(link: PendingLink, onLinked: () => void) {
		this.stop();
		const tick = async () => {
			if (this.ports.now() >= link.expiresAt * 1000) {
				this.stop();
				if (this.pending === link) this.pending = null;
				return;
			}
			// one question at a time: a slow answer does not pile up behind the timer
			if (this.polling) return;
			this.polling = true;
			try {
				const s = await this.ports.state();
				if (this.gone || this.pending !== link) return;
				this.state = s;
				if (s.linked) {
					this.stop();
					this.pending = null;
					onLinked();
				}
			} catch {
				// the next tick asks again
			} finally {
				this.polling = false;
			}
		};
		this.stopPoll = this.ports.every(() => void tick(), POLL_MS);
	}

	private stop() {
		this.stopPoll?.();
		this.stopPoll = null;
	}
}
