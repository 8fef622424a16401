// Where the web projects meet the review browser, which lives in its own feature folder: the Iterate
// tab drives the interface's review session through the shape below, and the review's hand-off of a
// note to Claude goes to the block's review run kept here.
import { localeStore } from '$lib/i18n';
import type { ReviewNote } from './review-files';
import { reviewClaudeRunFor, type ReviewClaudeRun, type ReviewTarget } from './review-run.svelte';
import type { ClaudeState, ReviewNotesBackend as NotesBackendOf } from '$lib/review/model';

// The notes store's shape is the review's own, taken from its model as types only.
export type { ClaudeState, NoteAction } from '$lib/review/model';
export type ReviewNotesBackend = NotesBackendOf<ReviewNote>;

export interface ReviewStartOptions {
	url: string;
	load: () => Promise<ReviewNote[]>;
	colors: { color: string; ink: string };
	admin?: boolean;
	backend?: ReviewNotesBackend;
}

/** What the Iterate tab uses of the interface's review-browser session. */
export interface ReviewBrowserLike {
	status: 'closed' | 'starting' | 'open';
	target: ReviewTarget | null;
	start(target: ReviewTarget, options: ReviewStartOptions): Promise<void>;
	stop(): Promise<void>;
	refresh(): Promise<void>;
}

/** The review's door for handing one note to the block's run. */
export interface ClaudeHandoff {
	send(target: ReviewTarget, note: ReviewNote, steer: string): Promise<void>;
	stateOf(target: ReviewTarget, id: string): ClaudeState | null;
	watch(target: ReviewTarget, onChange: (finished: boolean) => void): () => void;
}

/** The door over the block runs that `runFor` gives (the interface's own, one per block). */
export const makeClaudeHandoff = (runFor: (target: ReviewTarget) => ReviewClaudeRun): ClaudeHandoff => ({
	async send(target, note, steer) {
		const run = runFor(target);
		const c = localeStore.t.claude;
		if (run.status === 'preparing' || run.status === 'running') throw new Error(c.busy);
		if (run.missing === 'folder') throw new Error(c.noFolderOverlay);
		if (run.missing === 'mcp') throw new Error(c.noWebflowMcp);
		await run.start([note], steer);
		// a run that ended in error was not sent, whether or not it says why
		if (run.status === 'error') throw new Error(run.error || 'Claude');
	},
	stateOf(target, id) {
		const run = runFor(target);
		const working = (run.status === 'preparing' && run.preparing.includes(id)) || (run.status === 'running' && run.sent.includes(id));
		return { working, answer: run.answers[id]?.message ?? null };
	},
	watch(target, onChange) {
		const run = runFor(target);
		return $effect.root(() => {
			$effect(() => {
				const busy = run.status === 'preparing' || run.status === 'running';
				void run.answers;
				onChange(!busy);
			});
		});
	},
});

export const claudeHandoff: ClaudeHandoff = makeClaudeHandoff(reviewClaudeRunFor);

type ReviewModule = { reviewSession?: ReviewBrowserLike; registerClaudeHandoff?: (h: ClaudeHandoff | null) => void };
const modules = import.meta.glob<ReviewModule>('../review/index.ts');
const loadReview = async (): Promise<ReviewModule | null> => {
	const load = modules['../review/index.ts'];
	return load ? await load() : null;
};

/** The interface's review session, once the review feature is part of the interface; null before. */
export async function reviewBrowser(): Promise<ReviewBrowserLike | null> {
	return (await loadReview())?.reviewSession ?? null;
}

/** Gives the review feature the door to the block runs; called once when the interface starts. */
export async function registerWithReview(): Promise<void> {
	(await loadReview())?.registerClaudeHandoff?.(claudeHandoff);
}

export const localBlock = (path: string) => `local:${path}`;
