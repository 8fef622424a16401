import { SIGN_IN_TIMEOUT_MS } from './config';
import { AuthError, buildAuthorizeUrl, exchangeCallback, type SignInSettings } from './signin';
import type { TokenRecord } from './tokens';
import { errorMessage } from '$lib/utils/error';

export type SignInStatus = 'idle' | 'awaiting' | 'exchanging' | 'signed-in' | 'error';

export interface SignInPorts {
	settings: () => SignInSettings;
	openWindow: (url: string) => Promise<void>;
	closeWindows: () => Promise<void>;
	saveToken: (record: TokenRecord) => Promise<void>;
	hasSession: () => Promise<boolean>;
	timeoutMs?: number;
}

export class SignInController {
	status = $state<SignInStatus>('idle');
	error = $state<AuthError | null>(null);
	private timer: ReturnType<typeof setTimeout> | null = null;
	private readonly ports: SignInPorts;

	constructor(ports: SignInPorts) {
		this.ports = ports;
	}

	private stopTimer() {
		if (this.timer !== null) clearTimeout(this.timer);
		this.timer = null;
	}

	private fail(error: AuthError) {
		this.stopTimer();
		this.error = error;
		this.status = 'error';
	}

	async startLogin(): Promise<void> {
		this.stopTimer();
		this.error = null;
		let url: string;
		try {
			url = await buildAuthorizeUrl(this.ports.settings());
		} catch (e) {
			this.fail(e instanceof AuthError ? e : new AuthError('CLIENT_MISCONFIGURED', errorMessage(e)));
			return;
		}
		this.status = 'awaiting';
		try {
			await this.ports.openWindow(url);
		} catch (e) {
			this.fail(new AuthError('BROWSER_OPEN_FAILED', errorMessage(e)));
			return;
		}
		if (this.status !== 'awaiting') return;
		this.timer = setTimeout(() => {
			this.timer = null;
			if (this.status !== 'awaiting') return;
			void this.ports.closeWindows().catch(() => undefined);
			this.fail(new AuthError('TIMEOUT', 'The sign-in window was still open after the time-out'));
		}, this.ports.timeoutMs ?? SIGN_IN_TIMEOUT_MS);
	}

	/** Checks a redirect address, exchanges its code and saves the tokens; true when signed in. */
	async handleCallback(address: string): Promise<boolean> {
		this.stopTimer();
		this.status = 'exchanging';
		try {
			const record = await exchangeCallback(address, this.ports.settings());
			await this.ports.saveToken(record);
			this.error = null;
			this.status = 'signed-in';
			return true;
		} catch (e) {
			const err = e instanceof AuthError ? e : new AuthError('CODE_EXCHANGE_FAILED', errorMessage(e));
			if (err.code === 'STATE_EXPIRED') {
				let session = false;
				try {
					session = await this.ports.hasSession();
				} catch {
					session = false;
				}
				if (session) {
					this.error = null;
					this.status = 'signed-in';
					return true;
				}
			}
			console.warn('Login failed', err.code, err.detail);
			this.fail(err);
			return false;
		}
	}

	async cancel(): Promise<void> {
		this.stopTimer();
		try {
			await this.ports.closeWindows();
		} catch {
			// a window that will not close changes nothing here
		}
		try {
			await this.ports.settings().store.del('pendingAuth');
		} catch (e) {
			console.error('Pending sign-in not cleared', e);
		}
		this.status = 'idle';
		this.error = null;
	}

	windowClosed() {
		if (this.status === 'awaiting') void this.cancel();
	}

	reset() {
		this.stopTimer();
		this.status = 'idle';
		this.error = null;
	}
}
