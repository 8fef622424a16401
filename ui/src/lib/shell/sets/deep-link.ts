// Deep links: the URL that started the application and the URLs that later starts hand over.
import { invoke, listen } from '../index';

export const getCurrent = () => invoke<string[] | null>('plugin:deep-link|get_current');

export function onOpenUrl(handler: (urls: string[]) => void): Promise<() => void> {
	return listen<string[]>('deep-link://new-url', (e) => handler(Array.isArray(e.payload) ? e.payload : []));
}
