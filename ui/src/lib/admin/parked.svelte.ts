// The references the staff parked ("waiting on the client"), one set for the whole interface: read
// once, changed at once, and put back when the server refuses.

export interface ParkApi {
	waitingParked(): Promise<string[]>;
	park(company: string, ref: string, parked?: boolean): Promise<unknown>;
}

export class ParkedItems {
	refs = $state<ReadonlySet<string>>(new Set());
	private pending: Promise<void> | null = null;
	private loaded = false;

	constructor(private readonly api: () => ParkApi) {}

	/** Asks the server once (or again when forced); callers meanwhile share the same request. */
	load(force = false): Promise<void> {
		if (this.pending) return this.pending;
		if (this.loaded && !force) return Promise.resolve();
		this.pending = this.api()
			.waitingParked()
			.then((list) => {
				this.refs = new Set(Array.isArray(list) ? list.filter((r) => typeof r === 'string') : []);
				this.loaded = true;
			})
			.catch(() => {
				// the set stays as it was; the next load asks again
			})
			.finally(() => {
				this.pending = null;
			});
		return this.pending;
	}

	has(ref: string): boolean {
		return this.refs.has(ref);
	}

	async set(company: string, ref: string, parked: boolean): Promise<void> {
		const before = this.refs;
		const next = new Set(before);
		if (parked) next.add(ref);
		else next.delete(ref);
		this.refs = next;
		try {
			await this.api().park(company, ref, parked);
		} catch (e) {
			this.refs = before;
			throw e;
		}
	}
}
