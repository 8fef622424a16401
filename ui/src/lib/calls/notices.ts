// The notice line above a call's tiles: who declined or did not answer, and who can be rung again.
import type { Notice, Participant } from './session.svelte';

/**
 * The last notice, without the people who are in the call by now (a person rung again who answered,
 * or joined from the app); none when nobody of it is left.
 */
export function shownNotice(notices: readonly Notice[], people: readonly Pick<Participant, 'id'>[]): Notice | null {
	const last = notices.at(-1);
	if (!last) return null;
	const present = new Set(people.map((p) => p.id));
	const ids = last.ids.filter((id) => !present.has(id));
	return ids.length ? { ...last, ids } : null;
}
