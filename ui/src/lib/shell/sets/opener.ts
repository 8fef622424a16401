// The opener: http, https, mailto and tel addresses; files in Downloads; a file in the file manager.
import { invoke } from '../index';

export const openUrl = (url: string | URL) => invoke<void>('plugin:opener|open_url', { url: String(url) });
export const openPath = (path: string) => invoke<void>('plugin:opener|open_path', { path });
export const revealItemInDir = (path: string | string[]) =>
	invoke<void>('plugin:opener|reveal_item_in_dir', Array.isArray(path) ? { paths: path } : { path });
