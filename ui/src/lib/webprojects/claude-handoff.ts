// Where the web projects meet the review browser: the shapes both sides agree on (the note store
// behind the review session, what a note handed to Claude reports back) and the lookup of the
// interface's review session, which lives in its own feature folder.
import type { ReviewNote } from './review-files';

export type NoteAction = 'reply' | 'resolve' | 'reject' | 'reopen' | 'close' | 'verify';
export interface ClaudeState {
	working: boolean;
	answer: string | null;
}

/** The store of review notes behind the review session (a feedback block, or a project's folder). */
export interface ReviewNotesBackend {
	create(fields: Record<string, unknown>): Promise<string>;
	attach(id: string, name: 'window' | 'element', png: Uint8Array): Promise<void>;
	act(id: string, action: NoteAction, text: string): Promise<void>;
	claude?(note: ReviewNote, steer: string): Promise<void>;
	claudeOf?(id: string): ClaudeState | null;
	watch?(onChange: (finished: boolean) => void): () => void;
}

export interface ReviewTargetRef {
	companyId: string;
	instance: string;
	block: string;
}

/** What the Iterate tab needs of the review-browser session. */
export interface ReviewBrowserLike {
	status: string;
	target: ReviewTargetRef | null;
	start(options: {
		target: ReviewTargetRef;
		url: string;
		load: () => Promise<unknown>;
		colors: { primary: string; foreground: string };
		admin: boolean;
		backend: ReviewNotesBackend;
	}): Promise<void>;
	close(): Promise<void>;
	refresh(): Promise<void> | void;
}

const modules = import.meta.glob<Record<string, unknown>>('../review/index.ts');

/** The interface's review session, once its feature folder exports `reviewBrowser`; null before. */
export async function reviewBrowser(): Promise<ReviewBrowserLike | null> {
	const load = modules['../review/index.ts'];
	if (!load) return null;
	const mod = await load();
	return (mod.reviewBrowser as ReviewBrowserLike | undefined) ?? null;
}

export const localBlock = (path: string) => `local:${path}`;
