// What a user typed into a block and has not sent yet, kept for the session by company, module
// instance, block and part: leaving the block (another section, another module, home) and coming
// back finds it as it was. The drafts live in the page's memory only, never in storage: a credential
// typed and not sent must not outlive the page, and signing out leaves the page.
const drafts = new Map<string, unknown>();

export const blockDrafts = {
	key: (company: string, instance: string, block: string, part: string) => `${company}/${instance}/${block}/${part}`,
	get<T>(key: string): T | null {
		return drafts.has(key) ? (structuredClone(drafts.get(key)) as T) : null;
	},
	/** Keeps `value` under `key`, or forgets the key when the value holds nothing worth keeping. */
	keep(key: string, value: unknown, empty: boolean) {
		if (empty) drafts.delete(key);
		else drafts.set(key, structuredClone(value));
	},
};
