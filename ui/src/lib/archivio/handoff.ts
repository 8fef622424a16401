// What the files block of a module does with "Aggiungi all'archivio": it offers the action only while an
// installed engine with its models answers the status, and hands the file's bytes over with the module's
// tags and the interface's language. Errors reach the caller as they are, for its own toast.
import { archivioBridge, archiveUsable, type ArchivioBridge } from './bridge';

/** Whether the block may offer the action at all: false as well when the status call fails. */
export function archiveOffered(bridge: Pick<ArchivioBridge, 'status'> = archivioBridge): Promise<boolean> {
	return bridge.status().then(archiveUsable, () => false);
}

/** Downloads the file's bytes, then gives them to the archive; nothing reaches the archive when the download fails. */
export async function handToArchive(
	download: () => Promise<Blob | ArrayBuffer | Uint8Array>,
	name: string,
	tags: string[] | null | undefined,
	language: string,
	bridge: Pick<ArchivioBridge, 'addFile'> = archivioBridge
): Promise<void> {
	const bytes = await download();
	await bridge.addFile(bytes, name, tags ?? [], language);
}
