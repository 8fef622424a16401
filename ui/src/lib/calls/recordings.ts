// Recordings a previous run left in the data folder's calls/ folder: their manifests.
import { isDesktop, loadSet } from '$lib/shell';

interface FsSet {
	readDir?: (path: string, options?: unknown) => Promise<{ name: string; isFile?: boolean }[]>;
	BaseDirectory?: Record<string, unknown>;
}

export async function listPendingRecordings(): Promise<string[]> {
	if (!isDesktop()) return [];
	try {
		const fs = await loadSet<FsSet>('fs');
		if (!fs?.readDir) return [];
		const entries = await fs.readDir('calls', { baseDir: fs.BaseDirectory?.AppData });
		return entries
			.filter((e) => e.name.endsWith('.json'))
			.map((e) => `calls/${e.name}`)
			.sort();
	} catch {
		return [];
	}
}
