export { default as FileViewer } from './FileViewer.svelte';
export { default as FileThumbnail } from './FileThumbnail.svelte';
export { default as AudienceBadge } from './AudienceBadge.svelte';
export {
	MAX_UPLOAD_BYTES,
	viewerKind,
	splitBySize,
	formatSize,
	fileIconKind,
	extensionOf,
	thumbnailType,
	type OpenFile,
	type ViewerKind,
	type FileIconKind,
} from './kinds';
export { csvSheet, parseDelimited, detectSeparator, columnLetters, type Sheet } from './sheets';
export { FILE_ICONS, fileIcon } from './icons';
