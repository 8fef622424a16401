// The one door from the review to the block's Claude-on-site run. The web-project screens own the run
// itself; they register it here, and until they do a hand-off fails with the run's own first refusal.

import type { ClaudeState, ReviewNote } from './model';
import type { ReviewTarget } from './session.svelte';

export interface ClaudeHandoff {
	/** Hands one note with the reviewer's instruction to the block's run; fails with the reason it cannot. */
	send(target: ReviewTarget, note: ReviewNote, steer: string): Promise<void>;
	/** What the run knows of a note: whether it is working on it, and its answer. */
	stateOf(target: ReviewTarget, id: string): ClaudeState | null;
	/** Follows the run; calls back with true once the run has ended. Gives the function that stops following. */
	watch(target: ReviewTarget, onChange: (finished: boolean) => void): () => void;
}

let current: ClaudeHandoff | null = null;

export function registerClaudeHandoff(handoff: ClaudeHandoff | null) {
	current = handoff;
}

export function claudeHandoff(): ClaudeHandoff | null {
	return current;
}
