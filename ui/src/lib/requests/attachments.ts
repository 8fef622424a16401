import { MAX_UPLOAD_BYTES } from '$lib/blocks/files/entries';

export const MAX_ATTACHMENTS = 10;

/** Adds chosen or pasted files: each too-large one is refused, the list keeps its first ten. */
export function addFiles<T extends { size: number; name: string }>(current: T[], incoming: T[], refuse: (f: T) => void): T[] {
	const accepted: T[] = [];
	for (const f of incoming) {
		if (f.size > MAX_UPLOAD_BYTES) refuse(f);
		else accepted.push(f);
	}
	return [...current, ...accepted].slice(0, MAX_ATTACHMENTS);
}

export function mergeThread<T extends { id: string }>(list: T[] | null, thread: T): T[] {
	const l = list ?? [];
	return l.some((x) => x.id === thread.id) ? l.map((x) => (x.id === thread.id ? thread : x)) : [thread, ...l];
}
