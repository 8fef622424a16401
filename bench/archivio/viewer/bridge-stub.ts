// The archive's bridge as the viewer sees it, answering from memory: the bench measures the viewer,
// not the engine (whose answers for a small file take a few milliseconds through the proxy).
export type { ArchivioDocument } from '$lib/archivio/bridge';
const w = window as unknown as { __pdf: Uint8Array };
export const archivioBridge = {
	viewer: async () => ({ source: '/docs/Contratto.pdf', has_file: true, canonical_text: null }),
	file: async () => w.__pdf,
	text: async () => ({ text: '' })
};
