export type ViewerKind = 'pdf' | 'docx' | 'sheet' | 'image' | 'audio' | 'video' | 'markdown' | 'text' | 'none';

export interface OpenFile {
	id: string;
	name: string;
	type: string;
	size?: number;
	v?: number;
}

export const MAX_UPLOAD_BYTES = 52_428_800;
export const MAX_OFFICE_BYTES = 20_971_520;
export const MAX_TEXT_BYTES = 2_000_000;
export const MAX_SHEET_ROWS = 1000;
export const MAX_CSV_ROWS = 1001;
export const MAX_SHEET_COLS = 100;
export const MAX_SHEET_CELLS = 50_000;
export const MAX_THUMBNAIL_BYTES = 8_388_608;

export const EXT_MIME: Record<string, string> = {
	pdf: 'application/pdf',
	png: 'image/png',
	jpg: 'image/jpeg',
	jpeg: 'image/jpeg',
	gif: 'image/gif',
	webp: 'image/webp',
	avif: 'image/avif',
	bmp: 'image/bmp',
	svg: 'image/svg+xml',
	mp3: 'audio/mpeg',
	m4a: 'audio/mp4',
	wav: 'audio/wav',
	ogg: 'audio/ogg',
	aac: 'audio/aac',
	flac: 'audio/flac',
	mp4: 'video/mp4',
	m4v: 'video/mp4',
	mov: 'video/quicktime',
	webm: 'video/webm',
};

const SHEET_EXT = new Set(['xlsx', 'xlsm', 'xlsb', 'xls', 'ods', 'csv', 'tsv']);
const TEXT_EXT = new Set(['txt', 'json', 'xml', 'log', 'yml', 'yaml', 'ini', 'sql', 'html', 'htm', 'css', 'js', 'ts']);
const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const SHEET_TYPES = new Set([
	'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
	'application/vnd.ms-excel.sheet.macroenabled.12',
	'application/vnd.ms-excel.sheet.binary.macroenabled.12',
	'application/vnd.oasis.opendocument.spreadsheet',
]);

/** The extension after the last dot, lower-cased; empty when the name has none. */
export function extensionOf(name: string): string {
	const i = name.lastIndexOf('.');
	return i < 0 ? '' : name.slice(i + 1).toLowerCase();
}

export function viewerKind(name: string, type: string | undefined | null): ViewerKind {
	const ext = extensionOf(name);
	const t = (type ?? '').toLowerCase();
	const extType = EXT_MIME[ext] ?? '';
	if (ext === 'pdf' || t === 'application/pdf') return 'pdf';
	if (ext === 'docx') return 'docx';
	if (SHEET_EXT.has(ext)) return 'sheet';
	for (const kind of ['image', 'audio', 'video'] as const) {
		if (t.startsWith(`${kind}/`) || extType.startsWith(`${kind}/`)) return kind;
	}
	if (ext === 'md' || ext === 'markdown') return 'markdown';
	if (TEXT_EXT.has(ext) || t.startsWith('text/')) return 'text';
	if (!ext || !(ext in EXT_MIME)) {
		if (t === DOCX_TYPE) return 'docx';
		if (SHEET_TYPES.has(t) || (t === 'application/vnd.ms-excel' && ext !== 'csv')) return 'sheet';
	}
	return 'none';
}

export function splitBySize<T extends { name: string; size: number }>(files: T[]): { ok: T[]; tooBig: string[] } {
	const ok: T[] = [];
	const tooBig: string[] = [];
	for (const f of files) {
		if (f.size <= MAX_UPLOAD_BYTES) ok.push(f);
		else tooBig.push(f.name);
	}
	return { ok, tooBig };
}

/** A count written with the locale's thousands separator, even at four digits (1,234 and 1.234). */
export function formatCount(n: number, locale: 'it' | 'en'): string {
	return new Intl.NumberFormat(locale === 'it' ? 'it-IT' : 'en-GB', { useGrouping: 'always', maximumFractionDigits: 0 }).format(n);
}

export function formatSize(bytes: number, locale: 'it' | 'en'): string {
	const units = ['B', 'KB', 'MB', 'GB'];
	let value = bytes;
	let unit = 0;
	while (value >= 1024 && unit < units.length - 1) {
		value /= 1024;
		unit++;
	}
	const digits = unit === 0 || value >= 10 ? 0 : 1;
	const text = new Intl.NumberFormat(locale === 'it' ? 'it-IT' : 'en-GB', {
		minimumFractionDigits: digits,
		maximumFractionDigits: digits,
	}).format(value);
	return `${text} ${units[unit]}`;
}

/**
 * A size in megabytes of `per` bytes each, without its unit, in the locale's way of writing numbers
 * (a decimal comma in Italian): one decimal, or `decimals` when given.
 */
export function formatMegabytes(bytes: number, locale: 'it' | 'en', { per = 1_000_000, decimals = 1 }: { per?: number; decimals?: number } = {}): string {
	return new Intl.NumberFormat(locale === 'it' ? 'it-IT' : 'en-GB', {
		minimumFractionDigits: decimals,
		maximumFractionDigits: decimals,
	}).format(bytes / per);
}

export type FileIconKind = 'image' | 'video' | 'audio' | 'archive' | 'sheet' | 'text' | 'other';

export function fileIconKind(name: string, type?: string | null): FileIconKind {
	const t = (type ?? '').toLowerCase();
	for (const kind of ['image', 'video', 'audio'] as const) if (t.startsWith(`${kind}/`)) return kind;
	const ext = extensionOf(name);
	if (['zip', 'rar', '7z', 'gz', 'tar'].includes(ext)) return 'archive';
	if (['csv', 'xls', 'xlsx', 'numbers'].includes(ext)) return 'sheet';
	if (['pdf', 'doc', 'docx', 'txt', 'md', 'rtf', 'pages'].includes(ext)) return 'text';
	return 'other';
}

const THUMB_EXT: Record<string, string> = {
	png: 'image/png',
	jpg: 'image/jpeg',
	jpeg: 'image/jpeg',
	webp: 'image/webp',
	gif: 'image/gif',
	avif: 'image/avif',
	svg: 'image/svg+xml',
};

/** The image type a thumbnail is drawn with, or null when no thumbnail is allowed. */
export function thumbnailType(id: string, name: string, type: string | undefined | null, size: number | undefined | null): string | null {
	const t = THUMB_EXT[extensionOf(name)] ?? ((type ?? '').toLowerCase().startsWith('image/') ? (type as string) : null);
	if (!t) return null;
	if (size != null && size > MAX_THUMBNAIL_BYTES) return null;
	if (id.startsWith('tmp-')) return null;
	return t;
}
