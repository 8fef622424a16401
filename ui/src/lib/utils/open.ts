import { invoke, isDesktop } from '$lib/shell';

/** Opens a web address in the system's browser. */
export async function openUrl(url: string): Promise<void> {
	if (isDesktop()) await invoke('plugin:opener|open_url', { url });
	else window.open(url, '_blank', 'noopener');
}

/** Opens a file with the system's default program (the Downloads folder is allowed). */
export async function openPath(path: string): Promise<void> {
	await invoke('plugin:opener|open_path', { path });
}
