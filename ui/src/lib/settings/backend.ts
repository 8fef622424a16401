// The file operations the settings store needs, on paths relative to the application data folder.
export interface FileBackend {
	/** The platform's path separator. */
	readonly sep: string;
	exists(path: string): Promise<boolean>;
	readText(path: string): Promise<string>;
	/** The file's bytes, where the backend has them apart from its text. */
	readBytes?(path: string): Promise<Uint8Array>;
	/** createNew: fail when the file already exists. */
	writeText(path: string, text: string, options?: { createNew?: boolean }): Promise<void>;
	rename(from: string, to: string): Promise<void>;
	remove(path: string): Promise<void>;
	mkdirAll(path: string): Promise<void>;
}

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
