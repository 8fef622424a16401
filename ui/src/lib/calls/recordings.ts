// Recordings a previous run left in the data folder's calls/ folder: their manifests.
import { isDesktop, loadSet } from '$lib/shell';

interface FsSet {
	exists?: (path: string, options?: unknown) => Promise<boolean>;
	readDir?: (path: string, options?: unknown) => Promise<{ name: string; isFile?: boolean }[]>;
	BaseDirectory?: Record<string, unknown>;
}

/**
 * The manifests under calls/, sorted. The folder exists only once a recording was made: it is looked
 * for first, so that the watcher's check every few seconds does not ask to read a folder that is not
 * there (and get a failure each time).
 */
export async function listPendingRecordings(): Promise<string[]> {
	if (!isDesktop()) return [];
	try {
		const fs = await loadSet<FsSet>('fs');
		if (!fs?.readDir) return [];
		const options = { baseDir: fs.BaseDirectory?.AppData };
		if (fs.exists && !(await fs.exists('calls', options))) return [];
		const entries = await fs.readDir('calls', options);
		return entries
			.filter((e) => e.name.endsWith('.json'))
			.map((e) => `calls/${e.name}`)
			.sort();
	} catch {
		return [];
	}
}
