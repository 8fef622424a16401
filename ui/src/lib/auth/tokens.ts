import type { HttpFetch } from '$lib/api/http';
import type { JsonFileStore } from '$lib/settings';

export interface TokenRecord {
	accessToken: string;
	refreshToken: string;
	expiresAt: number;
	idToken?: string;
	clientId?: string;
}

export type FailureKind = 'session_expired' | 'network_unavailable' | 'shopify_unavailable';
export interface LastFailure {
	kind: FailureKind;
}

/** The credential store entry that holds the two tokens as one JSON text. */
export interface SecretStore {
	get(): Promise<string | null>;
	set(value: string): Promise<void>;
	delete(): Promise<void>;
}

/** Runs fn while holding a lock shared by every window of the application. */
export type CrossWindowLock = <T>(fn: () => Promise<T>) => Promise<T>;

export interface TokenManagerOptions {
	store: JsonFileStore;
	secrets: SecretStore;
	http: HttpFetch;
	tokenEndpoint: string;
	clientId: string;
	lock?: CrossWindowLock;
	now?: () => number;
}

const EARLY_MS = 120_000;
const KEY = 'token';

function hasTokens(v: unknown): v is TokenRecord {
	const r = v as TokenRecord;
	return !!r && typeof r.accessToken === 'string' && typeof r.refreshToken === 'string';
}

function metadata(record: TokenRecord) {
	// eslint-disable-next-line @typescript-eslint/no-unused-vars
	const { accessToken, refreshToken, ...rest } = record;
	return { ...rest, secrets: 'keychain' };
}

/** The lock of the Web Locks API, which spans every same-origin window (main and call). */
export function webLock(name: string): CrossWindowLock {
	return (fn) => {
		const locks = typeof navigator === 'undefined' ? undefined : (navigator as Navigator).locks;
		return locks ? (locks.request(name, fn) as Promise<Awaited<ReturnType<typeof fn>>>) : fn();
	};
}

export class TokenManager {
	private current: TokenRecord | null = null;
	private loaded = false;
	private loading: Promise<void> | null = null;
	private inFlight: Promise<void> | null = null;
	private lastFailure: LastFailure | null = null;
	private unsaved = false;
	private readonly o: Required<TokenManagerOptions>;

	constructor(options: TokenManagerOptions) {
		this.o = { ...options, lock: options.lock ?? ((fn) => fn()), now: options.now ?? Date.now };
	}

	getLastFailure(): LastFailure | null {
		return this.lastFailure ? { ...this.lastFailure } : null;
	}

	async hasSession(): Promise<boolean> {
		await this.load();
		return this.current !== null;
	}

	async getAccessToken(): Promise<string | null> {
		await this.load();
		if (!this.current) return null;
		if (this.unsaved) await this.persist();
		if (this.current.expiresAt - EARLY_MS > this.o.now()) return this.current.accessToken;
		return this.refresh();
	}

	/** Refreshes now, joining a refresh that is already running. */
	async forceRefresh(): Promise<string | null> {
		await this.load();
		if (!this.current) return null;
		return this.refresh(true);
	}

	async saveToken(record: TokenRecord): Promise<void> {
		this.current = { ...record };
		this.loaded = true;
		this.lastFailure = null;
		this.unsaved = true;
		await this.persist();
	}

	async clear(): Promise<void> {
		this.current = null;
		this.loaded = true;
		this.unsaved = false;
		await this.o.store.del(KEY);
		try {
			await this.o.secrets.delete();
		} catch (e) {
			console.error('The keychain entry could not be removed', e);
		}
	}

	// ---- storage ----

	private load(): Promise<void> {
		if (this.loaded) return Promise.resolve();
		this.loading ??= (async () => {
			try {
				const record = await this.readStorage();
				if (!this.loaded) {
					this.current = record;
					this.loaded = true;
				}
			} finally {
				this.loading = null;
			}
		})();
		return this.loading;
	}

	private async readStorage(): Promise<TokenRecord | null> {
		const meta = await this.o.store.get<Record<string, unknown>>(KEY);
		if (!meta || typeof meta !== 'object') return null;
		if (meta.secrets === 'keychain') {
			let parsed: unknown;
			try {
				const text = await this.o.secrets.get();
				parsed = text ? JSON.parse(text) : null;
			} catch {
				return null;
			}
			if (!hasTokens(parsed)) return null;
			// eslint-disable-next-line @typescript-eslint/no-unused-vars
			const { secrets, ...rest } = meta;
			return { ...(rest as object), accessToken: parsed.accessToken, refreshToken: parsed.refreshToken } as TokenRecord;
		}
		if (!hasTokens(meta)) return null;
		// A plain record from an older version: the tokens leave the settings file now. If the
		// credential store refuses them, the file copy goes anyway and the tokens stay in memory
		// (unsaved) for this run.
		const record = { ...meta } as TokenRecord;
		try {
			await this.writeStorage(record);
		} catch (e) {
			console.error('The token could not leave the file', e);
			this.unsaved = true;
			try {
				await this.o.store.del(KEY);
			} catch (err) {
				console.error('The plain token could not be removed from the file', err);
			}
		}
		return record;
	}

	private async writeStorage(record: TokenRecord): Promise<void> {
		await this.o.secrets.set(JSON.stringify({ accessToken: record.accessToken, refreshToken: record.refreshToken }));
		await this.o.store.set(KEY, metadata(record));
	}

	private async persist(): Promise<void> {
		const record = this.current;
		if (!record) return;
		try {
			await this.writeStorage(record);
			if (this.current === record) this.unsaved = false;
		} catch (e) {
			console.error('Token could not be saved; retrying on next use', e);
		}
	}

	// ---- refresh ----

	private async refresh(forced = false): Promise<string | null> {
		if (!this.inFlight) {
			const record = this.current;
			this.inFlight = this.o
				.lock(() => this.refreshUnderLock(record, forced))
				.finally(() => {
					this.inFlight = null;
				});
		}
		await this.inFlight;
		return this.lastFailure ? null : (this.current?.accessToken ?? null);
	}

	private async refreshUnderLock(record: TokenRecord | null, forced: boolean): Promise<void> {
		if (!record) return;
		// Another window may have refreshed while this one waited for the lock; the shop may rotate
		// refresh tokens, so a second refresh with the old one would be refused. Take over what the
		// store holds when it is still valid (and, after a refusal, when it is not the refused token).
		const fresh = await this.storedTokens();
		if (fresh) {
			const meta = await this.o.store.peek<Record<string, unknown>>(KEY);
			const expiresAt = typeof meta?.expiresAt === 'number' ? meta.expiresAt : 0;
			const valid = meta?.secrets === 'keychain' && expiresAt - EARLY_MS > this.o.now();
			if (valid && (!forced || fresh.accessToken !== record.accessToken)) {
				this.current = { ...record, ...fresh, expiresAt };
				this.lastFailure = null;
				return;
			}
			if (meta?.secrets === 'keychain') record = { ...record, ...fresh };
		}
		await this.refreshOnce(record);
	}

	private async storedTokens(): Promise<{ accessToken: string; refreshToken: string } | null> {
		try {
			const text = await this.o.secrets.get();
			const parsed = text ? JSON.parse(text) : null;
			return hasTokens(parsed) ? parsed : null;
		} catch {
			return null;
		}
	}

	private async refreshOnce(record: TokenRecord): Promise<void> {
		const clientId = record.clientId || this.o.clientId;
		const body = new URLSearchParams();
		body.set('grant_type', 'refresh_token');
		body.set('client_id', clientId);
		body.set('refresh_token', record.refreshToken);
		let response: Response;
		try {
			response = await this.o.http(this.o.tokenEndpoint, {
				method: 'POST',
				headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
				body: body.toString(),
			});
		} catch (e) {
			console.warn('Token refresh: network failure', e);
			this.lastFailure = { kind: 'network_unavailable' };
			return;
		}
		let json: Record<string, unknown> | null = null;
		try {
			json = await response.json();
		} catch {
			json = null;
		}
		if (response.status >= 500 || !json || typeof json !== 'object') {
			this.lastFailure = { kind: 'shopify_unavailable' };
			return;
		}
		const error = typeof json.error === 'string' ? json.error : '';
		if (
			(response.status === 400 || response.status === 401) &&
			(error === 'invalid_grant' || error === 'unsupported_grant_type')
		) {
			console.warn('Token refresh rejected', response.status, error, json.error_description ?? '');
			this.lastFailure = { kind: 'session_expired' };
			try {
				await this.clear();
			} catch (e) {
				console.error('Spent token could not be removed from the store', e);
			}
			return;
		}
		if (!response.ok || typeof json.access_token !== 'string') {
			console.warn('Token refresh failed', response.status, error);
			this.lastFailure = { kind: 'shopify_unavailable' };
			return;
		}
		const expiresIn = typeof json.expires_in === 'number' ? json.expires_in : 3600;
		const next: TokenRecord = {
			accessToken: json.access_token,
			refreshToken: typeof json.refresh_token === 'string' && json.refresh_token ? json.refresh_token : record.refreshToken,
			expiresAt: this.o.now() + expiresIn * 1000,
			idToken: typeof json.id_token === 'string' ? json.id_token : record.idToken,
			clientId,
		};
		if (next.idToken === undefined) delete next.idToken;
		this.current = next;
		this.lastFailure = null;
		this.unsaved = true;
		await this.persist();
	}
}
