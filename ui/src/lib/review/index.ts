// The interface's single review-browser session, storing notes in the feedback block by default.
import { BlockNotesBackend } from './backend';
import { ReviewBrowserSession } from './session.svelte';

export const reviewSession = ReviewBrowserSession.withDefaultBackend((target) => new BlockNotesBackend(target));
export { ReviewBrowserSession, type ReviewTarget, type ReviewCommands } from './session.svelte';
export { BlockNotesBackend } from './backend';
export { registerClaudeHandoff, type ClaudeHandoff } from './handoff';
export * from './model';
