// Which tutorials exist and which the user has dismissed or watched. The list is read once per run
// (a failed read is retried at most every 30 s); each module's manifest is looked up once per language,
// falling back to the Italian video when the interface language has none.
import { getJson, sendJson } from '$lib/workspace/http';
import { path, seg } from '$lib/utils/path';
import { localeStore } from '$lib/i18n';
import { httpFetch } from '$lib/api/http';

export type TutorialState = 'dismissed' | 'watched';

export interface TutorialManifest {
	mp4: string;
	poster: string;
	title?: string;
	duration?: number;
	av1?: string;
	vtt?: string;
	chapters?: string;
	dir: string;
}

export interface TutorialsPort {
	list(): Promise<{ base: string | null; seen: Record<string, TutorialState> }>;
	mark(module: string, state: TutorialState): Promise<unknown>;
	fetch(url: string): Promise<Response>;
	locale(): string;
	now(): number;
}

const RETRY_MS = 30_000;

export const clientTutorialsPort: TutorialsPort = {
	list: () => getJson('/tutorials'),
	mark: (module, state) => sendJson('PUT', path`/tutorials/${module}`, { state }),
	// inside the shell through its HTTP set, whose scope holds any https address (the page's own policy
	// lets it fetch from the product's hosts only); in a browser, the page's fetch
	fetch: (url) => httpFetch(url, { cache: 'no-store' }),
	locale: () => localeStore.locale,
	now: () => Date.now(),
};

export class TutorialsStore {
	base = $state<string | null>(null);
	seen = $state<Record<string, TutorialState>>({});
	playing = $state<string | null>(null);
	current = $state<string | null>(null);
	manifests = $state<Record<string, TutorialManifest | null>>({});
	private requested = new Set<string>();
	private loading: Promise<boolean> | null = null;
	private loaded = false;
	private failedAt = -Infinity;

	constructor(private port: TutorialsPort) {}

	load(): Promise<boolean> {
		if (this.loaded) return Promise.resolve(true);
		if (this.loading) return this.loading;
		if (this.port.now() - this.failedAt < RETRY_MS) return Promise.resolve(false);
		this.loading = this.port.list().then(
			(r) => {
				this.base = r.base ?? null;
				this.seen = { ...(r.seen ?? {}) };
				this.loaded = true;
				this.loading = null;
				return true;
			},
			() => {
				this.failedAt = this.port.now();
				this.loading = null;
				return false;
			},
		);
		return this.loading;
	}

	/** The module's manifest in the interface language (or the Italian one), or null; the first call looks. */
	of(module: string): TutorialManifest | null {
		const key = `${module}:${this.port.locale()}`;
		if (!this.requested.has(key)) {
			this.requested.add(key);
			void this.lookup(module, key);
		}
		return this.manifests[key] ?? null;
	}

	isNew(module: string): boolean {
		return !this.seen[module];
	}

	/** A watched tutorial is never set back to dismissed; failures of the report are ignored. */
	mark(module: string, state: TutorialState): void {
		if (this.seen[module] === 'watched') return;
		this.seen = { ...this.seen, [module]: state };
		this.port.mark(module, state).catch(() => {});
	}

	play(module: string): void {
		this.playing = module;
	}

	private async lookup(module: string, key: string) {
		if (!(await this.load())) {
			this.requested.delete(key);
			return;
		}
		if (!this.base) return;
		const root = this.base.replace(/\/+$/, '');
		const languages = [...new Set([key.slice(module.length + 1), 'it'])];
		for (const lang of languages) {
			try {
				const dir = `${root}/${seg(module)}/${seg(lang)}`;
				const r = await this.port.fetch(`${dir}/latest.json`);
				if (!r.ok) continue;
				const m = await r.json();
				if (!m || typeof m.mp4 !== 'string' || typeof m.poster !== 'string') continue;
				this.manifests = { ...this.manifests, [key]: { ...m, dir } };
				return;
			} catch {
				/* the next language */
			}
		}
		this.manifests = { ...this.manifests, [key]: null };
	}
}

export const tutorialsStore = new TutorialsStore(clientTutorialsPort);

export const mediaUrl = (m: TutorialManifest, name: string) => `${m.dir}/${name}`;
