// Notes of a feedback block: each note is an item of the block, its screenshots the item's attachments,
// an action an item change that the server applies.

import { blocksApi } from '$lib/blocks/api';
import { localeStore } from '$lib/i18n/store.svelte';
import { claudeHandoff } from './handoff';
import type { ClaudeState, NoteAction, ReviewNote, ReviewNotesBackend } from './model';
import type { ReviewTarget } from './session.svelte';

export class BlockNotesBackend implements ReviewNotesBackend {
	constructor(private readonly target: ReviewTarget, private readonly api = blocksApi) {}

	async create(fields: Record<string, unknown>): Promise<string> {
		const { companyId: c, instance: i, block: b } = this.target;
		const item = await this.api.create(c, i, b, fields);
		return item.id;
	}

	async attach(id: string, name: 'window' | 'element', png: Uint8Array): Promise<void> {
		const { companyId: c, instance: i, block: b } = this.target;
		await this.api.attach(c, i, b, id, name, png as BufferSource, 'image/png');
	}

	async act(id: string, action: NoteAction, text: string): Promise<void> {
		const { companyId: c, instance: i, block: b } = this.target;
		await this.api.update(c, i, b, id, { data: { action, text } });
	}

	async claude(note: ReviewNote, steer: string): Promise<void> {
		const run = claudeHandoff();
		if (!run) throw new Error(localeStore.t.claude?.noFolderOverlay ?? localeStore.t.feedback.ended);
		await run.send(this.target, note, steer);
	}

	claudeOf(id: string): ClaudeState | null {
		return claudeHandoff()?.stateOf(this.target, id) ?? null;
	}

	watch(onChange: (finished: boolean) => void): () => void {
		return claudeHandoff()?.watch(this.target, onChange) ?? (() => {});
	}
}
