// The page's one account service and sign-in controller, wired to the desktop shell's commands or,
// in a plain browser, to local stand-ins (tokens in memory, a popup for the sign-in page).
import { createApiClient } from '$lib/api/client';
import { API_BASE } from '$lib/api/config';
import { httpFetch } from '$lib/api/http';
import { invoke, isDesktop } from '$lib/shell';
import { openStore } from '$lib/settings';
import { AccountService } from './account';
import {
	ACCOUNT_API_ENDPOINT,
	AUTHORIZE_ENDPOINT,
	CLIENT_ID,
	METAFIELD_NAMESPACE,
	REDIRECT_SCHEME,
	REDIRECT_URI,
	TOKEN_ENDPOINT,
} from './config';
import { SignInController } from './controller.svelte';
import type { SignInSettings } from './signin';
import { TokenManager, webLock, type SecretStore } from './tokens';

function credentialSecrets(): SecretStore {
	return {
		get: () => invoke<string | null>('token_secret_get'),
		set: async (value) => {
			await invoke('token_secret_set', { value });
		},
		delete: async () => {
			await invoke('token_secret_delete');
		},
	};
}

// Outside the shell there is no credential store: the tokens live for the page load only.
function memorySecrets(): SecretStore {
	let value: string | null = null;
	return {
		get: async () => value,
		set: async (v) => {
			value = v;
		},
		delete: async () => {
			value = null;
		},
	};
}

export const accountStore = openStore('account.json');

export const tokens = new TokenManager({
	store: accountStore,
	secrets: isDesktop() ? credentialSecrets() : memorySecrets(),
	http: httpFetch,
	tokenEndpoint: TOKEN_ENDPOINT,
	clientId: CLIENT_ID,
	lock: webLock('tavlo-token-refresh'),
});

export const api = createApiClient({ tokens, http: httpFetch, base: API_BASE });

export const accountService = new AccountService({
	store: accountStore,
	tokens,
	http: httpFetch,
	accountEndpoint: ACCOUNT_API_ENDPOINT,
	namespace: METAFIELD_NAMESPACE,
	clientId: CLIENT_ID,
	fetchModules: api.fetchModules,
});

/** The redirect address: the application's scheme, or this page's /login in a plain browser. */
export function redirectUri(): string {
	if (isDesktop() || typeof location === 'undefined') return REDIRECT_URI;
	return `${location.origin}/login`;
}

function signInSettings(): SignInSettings {
	return {
		authorizeEndpoint: AUTHORIZE_ENDPOINT,
		tokenEndpoint: TOKEN_ENDPOINT,
		clientId: CLIENT_ID,
		redirectUri: redirectUri(),
		http: httpFetch,
		store: accountStore,
	};
}

async function openWindow(url: string) {
	if (isDesktop()) {
		await invoke('sign_in_window', { url, scheme: REDIRECT_SCHEME });
		return;
	}
	const popup = window.open(url, 'tavlo-sign-in', 'popup,width=480,height=720');
	if (!popup) throw new Error('the sign-in popup was blocked');
}

async function closeWindows() {
	if (isDesktop()) await invoke('sign_in_window_close', {});
}

export const signInController = new SignInController({
	settings: signInSettings,
	openWindow,
	closeWindows,
	saveToken: (record) => accountService.saveToken(record),
	hasSession: () => tokens.hasSession(),
});
