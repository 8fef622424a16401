// The local preview of one project: drives preview_start and preview_stop and follows the preview's
// messages. One controller per project session, so a project made again under a freed name starts clean.
import { Channel, invoke as shellInvoke } from '$lib/shell';
import { REQUIREMENTS_FILE, type Invoke } from './files';
import { onProjectTrashed, type ProjectSession } from './store.svelte';
import { errorMessage } from '$lib/utils/error';

export type PreviewStatus = 'idle' | 'installing' | 'starting' | 'running' | 'stopped' | 'error';
const MAX_LINES = 80;
const PREVIEW_TYPES = new Set(['astro', 'lumaro_astro', 'sveltekit', 'shopify', 'void']);

export interface PreviewDeps {
	invoke: Invoke;
	channel: (onMessage: (message: unknown) => void) => unknown;
	readFile: (path: string, rel: string) => Promise<string | null>;
}

export function defaultPreviewDeps(): PreviewDeps {
	return {
		invoke: shellInvoke,
		channel: (fn) => new Channel<unknown>(fn),
		readFile: (path, rel) => shellInvoke<string | null>('project_read', { path, rel }),
	};
}

/** The bare domain of a store as requirements.json gives it, or null. */
export function storeDomain(text: string | null): string | null {
	try {
		const v = JSON.parse(text ?? '{}');
		if (typeof v?.store !== 'string') return null;
		const d = v.store.trim().replace(/^https?:\/\//, '').replace(/\/.*$/s, '');
		return d || null;
	} catch {
		return null;
	}
}

export class PreviewController {
	status = $state<PreviewStatus>('idle');
	url = $state<string | null>(null);
	lines = $state<string[]>([]);
	error = $state<string | null>(null);

	constructor(
		readonly session: Pick<ProjectSession, 'path' | 'project'>,
		private readonly deps: PreviewDeps = defaultPreviewDeps(),
	) {}

	get available(): boolean {
		return PREVIEW_TYPES.has(this.session.project.type);
	}

	get active(): boolean {
		return this.status === 'installing' || this.status === 'starting' || this.status === 'running';
	}

	async start(): Promise<void> {
		if (this.active) return;
		const type = this.session.project.type;
		let store: string | null = null;
		if (type === 'shopify') {
			let text: string | null = null;
			try {
				text = await this.deps.readFile(this.session.path, REQUIREMENTS_FILE);
			} catch {
				text = '';
			}
			store = storeDomain(text ?? '{}');
		}
		this.status = 'starting';
		this.url = null;
		this.error = null;
		this.lines = [];
		const events = this.deps.channel((m) => this.handle(m));
		const args: Record<string, unknown> = { path: this.session.path, kind: type === 'shopify' ? 'shopify' : 'node', events };
		if (store) args.store = store;
		try {
			await this.deps.invoke('preview_start', args);
		} catch (e) {
			this.status = 'error';
			this.error = errorMessage(e);
		}
	}

	async stop(): Promise<void> {
		this.status = 'stopped';
		this.url = null;
		await this.deps.invoke('preview_stop', { path: this.session.path }).catch(() => {});
	}

	handle(message: unknown): void {
		let m: Record<string, unknown>;
		try {
			m = typeof message === 'string' ? JSON.parse(message) : (message as Record<string, unknown>);
		} catch {
			return;
		}
		if (!m || typeof m !== 'object') return;
		switch (m.type) {
			case 'step':
				this.status = m.step === 'install' ? 'installing' : 'starting';
				break;
			case 'url':
				this.url = typeof m.url === 'string' ? m.url : null;
				this.status = 'running';
				break;
			case 'line': {
				const next = [...this.lines, String(m.text ?? '')];
				this.lines = next.length > MAX_LINES ? next.slice(next.length - MAX_LINES) : next;
				break;
			}
			case 'exit':
				if (m.stopped === true) this.status = 'stopped';
				else if (this.status !== 'stopped') {
					if (m.code === 0 || m.code === null) this.status = 'stopped';
					else {
						this.status = 'error';
						this.error = this.lines.at(-1) ?? `exit ${m.code}`;
					}
				}
				this.url = null;
				break;
		}
	}
}

const controllers = new Map<ProjectSession, PreviewController>();

export function previewControllerFor(session: ProjectSession): PreviewController {
	let c = controllers.get(session);
	if (!c) {
		c = new PreviewController(session);
		controllers.set(session, c);
	}
	return c;
}

onProjectTrashed((session) => {
	const c = controllers.get(session);
	controllers.delete(session);
	if (c?.active) void c.stop();
});
