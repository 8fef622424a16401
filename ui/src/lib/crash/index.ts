import { API_BASE } from '$lib/api/config';
import { httpFetch } from '$lib/api/http';
import { tokens } from '$lib/auth/session';
import { invoke, isDesktop, loadSet } from '$lib/shell';
import { createReporter } from './reporter';

/** The word the API server expects in `source` for the native crash report. */
export const NATIVE_SOURCE: string = import.meta.env.VITE_TAVLO_NATIVE_SOURCE || 'rust';

const reporter = createReporter({
	enabled: isDesktop,
	http: httpFetch,
	endpoint: `${API_BASE}/app/errors`,
	accessToken: () => tokens.getAccessToken(),
	version: async () => {
		const app = await loadSet<{ getVersion?: () => Promise<string> }>('app');
		return app?.getVersion ? await app.getVersion() : String(await invoke('plugin:app|version'));
	},
	os: async () => {
		const os = await loadSet<{ platform?: () => string | Promise<string>; version?: () => string | Promise<string> }>('os');
		if (!os?.platform || !os.version) return '';
		return `${await os.platform()} ${await os.version()}`.trim();
	},
	location: () => ({ pathname: location.pathname, search: location.search }),
});

export const reportError = reporter.reportError;

let started = false;

export function startCrashReporter() {
	if (started || typeof window === 'undefined') return;
	started = true;
	window.addEventListener('error', (event) => {
		if (event.error instanceof Error) {
			const d = reporter.describe(event.error);
			reportError('web', d.message, d.stack);
		} else {
			const stack = event.filename ? `at ${event.filename}:${event.lineno}:${event.colno}` : undefined;
			reportError('web', event.message, stack);
		}
	});
	window.addEventListener('unhandledrejection', (event) => {
		const d = reporter.describe(event.reason);
		reportError('web', d.message, d.stack);
	});
	if (isDesktop()) {
		invoke<string | null>('take_crash_report')
			.then((text) => {
				if (typeof text === 'string' && text) reporter.reportNative(text, NATIVE_SOURCE);
			})
			.catch(() => undefined);
	}
}
