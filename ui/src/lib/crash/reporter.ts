import type { HttpFetch } from '$lib/api/http';

const IGNORE = [/ResizeObserver loop/i, /AbortError/i, /^TypeError: (Failed to fetch|Load failed|NetworkError)/i, /tavlo-api answered 401/i];
const SAME_MESSAGE_MS = 600_000;
const MAX_REPORTS = 20;

export interface ReporterOptions {
	enabled: () => boolean;
	http: HttpFetch;
	endpoint: string;
	accessToken: () => Promise<string | null>;
	version: () => Promise<string>;
	os: () => Promise<string>;
	location: () => { pathname: string; search: string };
	now?: () => number;
}

export function createReporter(o: ReporterOptions) {
	const sentAt = new Map<string, number>();
	const inFlight = new Set<Promise<void>>();
	let count = 0;
	let info: Promise<{ version: string; os: string }> | null = null;
	const now = o.now ?? Date.now;

	const platformInfo = () =>
		(info ??= Promise.all([o.version().catch(() => ''), o.os().catch(() => '')]).then(([version, os]) => ({ version, os })));

	async function send(source: string, message: string, stack?: string) {
		let token: string | null = null;
		try {
			token = await o.accessToken();
		} catch {
			token = null;
		}
		const { version, os } = await platformInfo();
		const loc = o.location();
		const query = new URLSearchParams(loc.search);
		const company = query.get('as') ?? query.get('company') ?? undefined;
		const body: Record<string, unknown> = { source, message, version, os, route: loc.pathname };
		if (stack) body.stack = stack;
		if (company !== undefined) body.company = company;
		const headers: Record<string, string> = { 'Content-Type': 'application/json' };
		if (token) headers.Authorization = `Bearer ${token}`;
		await o.http(o.endpoint, { method: 'POST', headers, body: JSON.stringify(body) });
	}

	/** Sends one report, or drops it; never throws, never retries. */
	function reportError(source: string, message: string, stack?: string): void {
		try {
			if (!o.enabled() || !message || IGNORE.some((r) => r.test(message))) return;
			const last = sentAt.get(message);
			if ((last !== undefined && now() - last < SAME_MESSAGE_MS) || count >= MAX_REPORTS) return;
			sentAt.set(message, now());
			count++;
			const p = send(source, message, stack).catch(() => undefined);
			inFlight.add(p);
			void p.finally(() => inFlight.delete(p));
		} catch {
			// reporting is best effort
		}
	}

	function describe(reason: unknown): { message: string; stack?: string } {
		if (reason instanceof Error) return { message: `${reason.name}: ${reason.message}`, stack: reason.stack };
		return { message: String(reason) };
	}

	/** The native crash report of the previous run: first line the message, the rest the stack. */
	function reportNative(text: string, source: string) {
		const lines = text.split(/\r?\n/);
		const message = lines[0] ?? '';
		const rest = lines.slice(1).join('\n');
		reportError(source, message, rest || undefined);
	}

	/** Resolves when every report handed over so far has been sent or lost. */
	async function settled(): Promise<void> {
		while (inFlight.size) await Promise.all([...inFlight]);
	}

	return { reportError, describe, reportNative, settled };
}
