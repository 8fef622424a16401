// The icon of each file kind, the one table the file screens pick from.
import type { Component } from 'svelte';
import File from '@lucide/svelte/icons/file';
import FileArchive from '@lucide/svelte/icons/file-archive';
import FileImage from '@lucide/svelte/icons/file-image';
import FileMusic from '@lucide/svelte/icons/file-music';
import FilePlay from '@lucide/svelte/icons/file-play';
import FileSpreadsheet from '@lucide/svelte/icons/file-spreadsheet';
import FileText from '@lucide/svelte/icons/file-text';
import { fileIconKind, type FileIconKind } from './kinds';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const FILE_ICONS: Record<FileIconKind, Component<any>> = {
	image: FileImage,
	video: FilePlay,
	audio: FileMusic,
	archive: FileArchive,
	sheet: FileSpreadsheet,
	text: FileText,
	other: File
};

export function fileIcon(name: string, type?: string | null) {
	return FILE_ICONS[fileIconKind(name, type)];
}
