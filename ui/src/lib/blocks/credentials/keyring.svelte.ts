// The keyring of unlocked team keys, one for the whole interface and held in memory only: the
// passphrase is used and dropped, the private keys are non-exportable and nothing is ever stored.
import { createTeamKey, fingerprint, keysMatch, unwrapTeamKey, ITERATIONS, type TeamPublicKey, type WrappedTeamKey } from './vault';

export interface KeyringDeps {
	list: () => Promise<{ id: string; wrapped: WrappedTeamKey }[]>;
	register: (publicKey: TeamPublicKey, wrapped: WrappedTeamKey) => Promise<string>;
	current: () => Promise<{ id: string; publicKey: TeamPublicKey } | null>;
	iterations?: number;
}

/** What the server serves as the current team key, checked against the keys unlocked here. */
export interface ServedCheck {
	id: string;
	fingerprint: string;
	/** true: the served key is the public part of a key unlocked here; false: it is not. */
	matches: boolean;
}

export class TeamKeyring {
	keys = $state(new Map<string, CryptoKey>());
	exists = $state<boolean | null>(null);
	served = $state<ServedCheck | null>(null);
	readonly unlocked = $derived(this.keys.size > 0);

	constructor(private deps: KeyringDeps) {}

	async check(): Promise<void> {
		if (this.exists !== null) return;
		const keys = await this.deps.list();
		this.exists = Array.isArray(keys) && keys.length > 0;
	}

	async unlock(passphrase: string): Promise<void> {
		const listed = (await this.deps.list()) ?? [];
		const opened = new Map<string, CryptoKey>();
		for (const k of listed) {
			try {
				opened.set(String(k.id), await unwrapTeamKey(k.wrapped, passphrase));
			} catch {
				/* another passphrase or a damaged record: try the next */
			}
		}
		if (opened.size === 0) throw new Error('wrong-passphrase');
		this.keys = opened;
		this.exists = true;
		await this.verifyServed();
	}

	async create(passphrase: string): Promise<void> {
		const made = await createTeamKey(passphrase, this.deps.iterations ?? ITERATIONS);
		const id = String(await this.deps.register(made.publicKey, made.wrapped));
		this.keys = new Map([[id, made.privateKey]]);
		this.exists = true;
		await this.verifyServed();
	}

	lock(): void {
		this.keys = new Map();
		this.served = null;
	}

	/** Checks that the key served to senders is one of ours; failures of the query leave no verdict. */
	async verifyServed(): Promise<ServedCheck | null> {
		let current: { id: string; publicKey: TeamPublicKey } | null;
		try {
			current = await this.deps.current();
		} catch {
			this.served = null;
			return null;
		}
		if (!current) {
			this.served = null;
			return null;
		}
		const own = this.keys.get(String(current.id));
		const matches = !!own && (await keysMatch(own, current.publicKey));
		this.served = { id: String(current.id), fingerprint: await fingerprint(current.publicKey), matches };
		return this.served;
	}
}

/** Pins of the team key's fingerprint per company: the first one seen is trusted, a change is refused. */
export interface PinStore {
	get(company: string): string | null;
	set(company: string, fp: string): void;
}

export const localPins: PinStore = {
	get(company) {
		try {
			return localStorage.getItem(`tavlo:team-key-pin:${company}`);
		} catch {
			return null;
		}
	},
	set(company, fp) {
		try {
			localStorage.setItem(`tavlo:team-key-pin:${company}`, fp);
		} catch {
			/* storage unavailable: the pin holds for nothing, and the next start pins again */
		}
	}
};

/** 'pinned' on first use, 'same' when it matches the pin, 'changed' when it differs (the caller refuses to seal). */
export function checkPin(pins: PinStore, company: string, fp: string): 'pinned' | 'same' | 'changed' {
	const held = pins.get(company);
	if (held === null) {
		pins.set(company, fp);
		return 'pinned';
	}
	return held === fp ? 'same' : 'changed';
}
