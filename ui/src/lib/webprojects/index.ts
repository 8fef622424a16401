export { default as SiteBuilderView } from './SiteBuilderView.svelte';
export { default as ProjectIcon } from './ProjectIcon.svelte';
export { default as ReviewClaudePanel } from './ReviewClaudePanel.svelte';
export { projectStoreFor, ProjectStore, ProjectSession } from './store.svelte';
export { reviewClaudeRunFor, ReviewClaudeRun } from './review-run.svelte';
export { iterateNotesFor, IterateNotes } from './iterate.svelte';
export * from './review-files';
export * from './claude-handoff';
