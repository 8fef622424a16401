// The live-keys dialog's state without its drawing: the list, the one secret shown since the dialog
// opened, and the row armed for revoking (a second click on the same row revokes).
import { errorMessage } from '$lib/utils/error';

export interface LiveKey {
	id: string;
	label: string;
	createdAt: string;
	lastUsedAt: string | null;
}

export interface LiveKeysApi {
	liveKeys(): Promise<LiveKey[]>;
	createLiveKey(label: string): Promise<LiveKey & { key: string }>;
	revokeLiveKey(id: string): Promise<void>;
}

export type RevokeStep = 'armed' | 'revoked' | 'failed' | 'busy';

export class LiveKeysState {
	keys = $state<LiveKey[] | null>(null);
	error = $state<string | null>(null);
	newKey = $state<string | null>(null);
	armed = $state<string | null>(null);
	revoking = $state<string | null>(null);
	creating = $state(false);
	#generation = 0;

	constructor(private api: LiveKeysApi) {}

	/** Forgets everything the last opening showed (the secret above all), then loads the list. */
	async open(): Promise<void> {
		const generation = ++this.#generation;
		this.keys = null;
		this.error = null;
		this.newKey = null;
		this.armed = null;
		this.revoking = null;
		try {
			const keys = await this.api.liveKeys();
			if (generation === this.#generation) this.keys = keys;
		} catch (e) {
			if (generation === this.#generation) this.error = errorMessage(e);
		}
	}

	/** Closing forgets the secret at once, so it is never on screen again. */
	close(): void {
		this.#generation++;
		this.newKey = null;
		this.armed = null;
	}

	async create(label: string): Promise<void> {
		this.creating = true;
		try {
			const made = await this.api.createLiveKey(label.trim());
			this.newKey = made.key;
			this.keys = [{ id: made.id, label: made.label, createdAt: made.createdAt, lastUsedAt: null }, ...(this.keys ?? [])];
		} finally {
			this.creating = false;
		}
	}

	/** First click arms the row (disarming any other); the second on the same row revokes it. */
	async revoke(id: string): Promise<RevokeStep> {
		if (this.revoking) return 'busy';
		if (this.armed !== id) {
			this.armed = id;
			return 'armed';
		}
		this.revoking = id;
		try {
			await this.api.revokeLiveKey(id);
			this.keys = (this.keys ?? []).filter((k) => k.id !== id);
			return 'revoked';
		} catch (e) {
			this.error = null;
			throw e;
		} finally {
			this.revoking = null;
			this.armed = null;
		}
	}
}


/** Day, month in full, year: Italian or British. */
export function keyDate(value: string, locale: 'it' | 'en'): string {
	const d = new Date(value);
	if (Number.isNaN(d.getTime())) return value;
	return new Intl.DateTimeFormat(locale === 'it' ? 'it-IT' : 'en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'Europe/Rome' }).format(d);
}
