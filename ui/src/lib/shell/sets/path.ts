// Paths: `plugin:path|...`.
import { invoke } from '../index';

export type BaseDirectory =
	| 'appData' | 'appLocalData' | 'appConfig' | 'appCache' | 'appLog'
	| 'download' | 'document' | 'home' | 'temp' | 'desktop' | 'picture' | 'video' | 'audio';

const dir = (directory: BaseDirectory, path?: string) =>
	invoke<string>('plugin:path|resolve_directory', { directory, path });

export const appDataDir = () => dir('appData');
export const appConfigDir = () => dir('appConfig');
export const appCacheDir = () => dir('appCache');
export const appLogDir = () => dir('appLog');
export const downloadDir = () => dir('download');
export const documentDir = () => dir('document');
export const homeDir = () => dir('home');
export const tempDir = () => dir('temp');
export const resolveDirectory = dir;

export const join = (...paths: string[]) => invoke<string>('plugin:path|join', { paths });
export const resolve = (...paths: string[]) => invoke<string>('plugin:path|resolve', { paths });
export const normalize = (path: string) => invoke<string>('plugin:path|normalize', { path });
export const dirname = (path: string) => invoke<string>('plugin:path|dirname', { path });
export const basename = (path: string, ext?: string) => invoke<string>('plugin:path|basename', { path, ext });
export const extname = (path: string) => invoke<string>('plugin:path|extname', { path });
export const isAbsolute = (path: string) => invoke<boolean>('plugin:path|is_absolute', { path });
export const sep = () => '/';
