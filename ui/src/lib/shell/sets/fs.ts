// File access: `plugin:fs|...`, inside the application's own folders (and what the user picked in
// the open dialog). File contents travel as raw bytes, never as JSON arrays.
import { headerText, invoke, invokeRaw } from '../index';

export const BaseDirectory = {
	AppData: 'appData',
	AppLocalData: 'appLocalData',
	AppConfig: 'appConfig',
	AppCache: 'appCache',
	AppLog: 'appLog',
	Download: 'download',
	Home: 'home',
} as const;
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export interface BaseOptions {
	baseDir?: BaseDirectory;
}
export interface WriteOptions extends BaseOptions {
	append?: boolean;
	create?: boolean;
	createNew?: boolean;
}
export interface OpenOptions extends BaseOptions {
	read?: boolean;
	write?: boolean;
	append?: boolean;
	truncate?: boolean;
	create?: boolean;
	createNew?: boolean;
}
export interface FileInfo {
	isFile: boolean;
	isDirectory: boolean;
	isSymlink: boolean;
	size: number;
	mtime: number | null;
	atime: number | null;
	birthtime: number | null;
	readonly: boolean;
}
export interface DirEntry {
	name: string;
	isDirectory: boolean;
	isFile: boolean;
	isSymlink: boolean;
}
export enum SeekMode {
	Start = 0,
	Current = 1,
	End = 2,
}

const decoder = new TextDecoder();
const encoder = new TextEncoder();

function writeFlags(o?: WriteOptions) {
	return { append: o?.append ?? false, create: o?.create ?? true, createNew: o?.createNew ?? false };
}

export const exists = (path: string, options?: BaseOptions) =>
	invoke<boolean>('plugin:fs|exists', { path, baseDir: options?.baseDir });

export const readFile = (path: string, options?: BaseOptions) =>
	invoke<Uint8Array>('plugin:fs|read_file', { path, baseDir: options?.baseDir });

export async function readTextFile(path: string, options?: BaseOptions): Promise<string> {
	const bytes = await invoke<Uint8Array>('plugin:fs|read_text_file', { path, baseDir: options?.baseDir });
	return decoder.decode(bytes);
}

function rawTarget(command: string, path: string, data: Uint8Array | Blob, options?: WriteOptions) {
	const headers: Record<string, string> = {
		'x-path': headerText(path),
		'x-options': headerText(JSON.stringify(writeFlags(options))),
	};
	if (options?.baseDir) headers['x-base-dir'] = options.baseDir;
	return invokeRaw<void>(command, data, headers);
}

export const writeFile = (path: string, data: Uint8Array | Blob, options?: WriteOptions) =>
	rawTarget('plugin:fs|write_file', path, data, options);

export const writeTextFile = (path: string, data: string, options?: WriteOptions) =>
	rawTarget('plugin:fs|write_text_file', path, encoder.encode(data), options);

export const mkdir = (path: string, options?: BaseOptions & { recursive?: boolean }) =>
	invoke<void>('plugin:fs|mkdir', { path, baseDir: options?.baseDir, options: { recursive: options?.recursive ?? false } });

export const remove = (path: string, options?: BaseOptions & { recursive?: boolean }) =>
	invoke<void>('plugin:fs|remove', { path, baseDir: options?.baseDir, options: { recursive: options?.recursive ?? false } });

export const rename = (
	oldPath: string,
	newPath: string,
	options?: { oldPathBaseDir?: BaseDirectory; newPathBaseDir?: BaseDirectory },
) => invoke<void>('plugin:fs|rename', { oldPath, newPath, options: options ?? {} });

export const copyFile = (
	fromPath: string,
	toPath: string,
	options?: { fromPathBaseDir?: BaseDirectory; toPathBaseDir?: BaseDirectory },
) => invoke<void>('plugin:fs|copy_file', { fromPath, toPath, options: options ?? {} });

export const readDir = (path: string, options?: BaseOptions) =>
	invoke<DirEntry[]>('plugin:fs|read_dir', { path, baseDir: options?.baseDir });

export const stat = (path: string, options?: BaseOptions) =>
	invoke<FileInfo>('plugin:fs|stat', { path, baseDir: options?.baseDir });

export const lstat = (path: string, options?: BaseOptions) =>
	invoke<FileInfo>('plugin:fs|lstat', { path, baseDir: options?.baseDir });

export const truncate = (path: string, len = 0, options?: BaseOptions) =>
	invoke<void>('plugin:fs|truncate', { path, len, baseDir: options?.baseDir });

/** An open file, held by the native side until close. */
export class FileHandle {
	constructor(readonly rid: number) {}

	/** Up to `length` bytes from the current position; empty at the end of the file. */
	read(length: number): Promise<Uint8Array> {
		return invoke<Uint8Array>('plugin:fs|read', { rid: this.rid, len: length });
	}

	/** Writes all the bytes; resolves to their number. */
	write(data: Uint8Array | Blob): Promise<number> {
		return invokeRaw<number>('plugin:fs|write', data, { 'x-rid': String(this.rid) });
	}

	seek(offset: number, whence: SeekMode = SeekMode.Start): Promise<number> {
		return invoke<number>('plugin:fs|seek', { rid: this.rid, offset, whence });
	}

	stat(): Promise<FileInfo> {
		return invoke<FileInfo>('plugin:fs|fstat', { rid: this.rid });
	}

	truncate(len = 0): Promise<void> {
		return invoke<void>('plugin:fs|ftruncate', { rid: this.rid, len });
	}

	close(): Promise<void> {
		return invoke<void>('plugin:resources|close', { rid: this.rid });
	}
}

export async function open(path: string, options?: OpenOptions): Promise<FileHandle> {
	const { baseDir, ...flags } = options ?? {};
	return new FileHandle(await invoke<number>('plugin:fs|open', { path, baseDir, options: flags }));
}

export async function create(path: string, options?: BaseOptions): Promise<FileHandle> {
	return new FileHandle(await invoke<number>('plugin:fs|create', { path, baseDir: options?.baseDir }));
}
