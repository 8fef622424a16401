// Has Claude Code tag each ready document without a summary, one at a time. A generation number tells
// the failures that a cancel caused (the id may be queued again) from real ones (never tried again).
export interface AutotagPorts {
	autotag: (document: string, language: string, keep: string[], terms: string[]) => Promise<boolean>;
	autotagStop: () => Promise<unknown>;
	/** Claude Code installed and signed in. */
	claudeReady: () => boolean;
	/** The current terms load; resolves when it has ended either way. */
	termsLoaded: () => Promise<unknown>;
	termsReady: () => boolean;
	terms: () => string[];
	tags: (id: string) => string[] | undefined;
	language: () => string;
	/** A document got its tags: the screen reads that document again. */
	tagged: (id: string) => Promise<unknown>;
}

export class AutotagQueue {
	private queued = new Set<string>();
	private waiting: string[] = [];
	private running = false;
	private generation = 0;

	constructor(private readonly p: AutotagPorts) {}

	get pending(): readonly string[] {
		return this.waiting;
	}

	queue(id: string): void {
		if (this.queued.has(id) || !this.p.claudeReady()) return;
		this.queued.add(id);
		this.waiting.push(id);
		void this.run();
	}

	async run(): Promise<void> {
		if (this.running) return;
		this.running = true;
		try {
			await this.p.termsLoaded();
			if (!this.p.termsReady()) return;
			while (this.waiting.length > 0) {
				const id = this.waiting.shift()!;
				if (!this.p.termsReady()) {
					this.waiting.unshift(id);
					return;
				}
				const generation = this.generation;
				let wrote = false;
				try {
					wrote = await this.p.autotag(id, this.p.language(), this.p.tags(id) ?? [], this.p.terms());
				} catch (e) {
					if (generation === this.generation) console.error('archivio: tags not written for', id, e);
					else this.queued.delete(id);
				}
				// Each document shows its tags as soon as they are written, not once the whole queue is done.
				if (wrote === true) await this.p.tagged(id).catch(() => {});
			}
		} finally {
			this.running = false;
		}
	}

	cancel(): void {
		this.generation++;
		for (const id of this.waiting) this.queued.delete(id);
		this.waiting = [];
		if (this.running) this.p.autotagStop().catch(() => {});
	}
}
