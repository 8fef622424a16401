// The fixed lists that the archive's screens and the files block share.
export const archivioModels = ['haiku', 'sonnet', 'opus'] as const;
export const documentExtensions = ['pdf', 'docx', 'md', 'txt', 'png', 'jpg', 'jpeg', 'webp'];
export const mediaExtensions = ['mp3', 'm4a', 'wav', 'ogg', 'flac', 'aiff', 'mp4', 'mov'];

/** Lower-cased extension after the last dot of a file name; empty when there is none. */
export function fileExtension(name: string): string {
	const dot = name.lastIndexOf('.');
	return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** Files the modules may hand to the archive: documents always, recordings and videos too. */
export function archivable(name: string): boolean {
	const ext = fileExtension(name);
	return documentExtensions.includes(ext) || mediaExtensions.includes(ext);
}
