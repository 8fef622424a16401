// Merges fresh server values into a form without losing what the user is typing.

export function sameValue(a: unknown, b: unknown): boolean {
	if (a === b) return true;
	if (a !== null && b !== null && typeof a === 'object' && typeof b === 'object') {
		return JSON.stringify(a) === JSON.stringify(b);
	}
	return false;
}

export function mergeServerChanges<T extends Record<string, unknown>>(
	local: T,
	previousServer: Record<string, unknown>,
	nextServer: Record<string, unknown>,
	saved?: Record<string, unknown> | null
): T {
	const out: Record<string, unknown> = { ...local };
	for (const key of Object.keys(nextServer)) {
		const untouched = sameValue(local[key], previousServer[key]);
		const ownSave = !!saved && key in saved && sameValue(local[key], saved[key]);
		if (untouched || ownSave) out[key] = nextServer[key];
	}
	return out as T;
}
