// The file operations the settings store needs, on paths relative to the application data folder.
export interface FileBackend {
	/** The platform's path separator. */
	readonly sep: string;
	exists(path: string): Promise<boolean>;
	readText(path: string): Promise<string>;
	/** createNew: fail when the file already exists. */
	writeText(path: string, text: string, options?: { createNew?: boolean }): Promise<void>;
	rename(from: string, to: string): Promise<void>;
	remove(path: string): Promise<void>;
	mkdirAll(path: string): Promise<void>;
	/**
	 * A JSON file's top-level members, each value as its text, those longer than the backend sends at once
	 * only named (`text` null, with their length): where the file is read for the page by another process,
	 * so that a key the page never asks for never reaches it. Without this the store reads the whole text.
	 */
	readMembers?(path: string): Promise<MembersRead>;
	/** One member's value text, read from the file now; null when the file has no such key. */
	readMember?(path: string, key: string): Promise<string | null>;
	/**
	 * Replaces the file atomically with these members in this order: [key, text] writes the text as the
	 * member's value (already indented as its place in the file wants), [key] keeps the value the file holds.
	 */
	writeMembers?(path: string, members: ([string, string] | [string])[]): Promise<void>;
}

export type MembersRead =
	| { missing: true }
	| { invalid: true }
	| { members: ([string, string] | [string, null, number])[] };

/** Splits at "/" and "\", drops empty parts and joins with the separator. */
export function normalizePath(path: string, sep: string): string {
	return path
		.split(/[\\/]+/)
		.filter((p) => p !== '')
		.join(sep);
}

export function parentOf(path: string, sep: string): string {
	const parts = normalizePath(path, sep).split(sep);
	parts.pop();
	return parts.join(sep);
}
