// Addresses the user menu's dialogs show or open. The store pages and Claude's connectors page are
// settings of the build; the connector lives on the API server's origin, outside /app.
import { API_BASE } from '$lib/api/config';
import { openUrl } from '$lib/utils/open';

const env = import.meta.env ?? {};

export const PHONE_APP_LINKS = {
	appStore: env.VITE_TAVLO_APP_STORE_URL || 'https://apps.apple.com/app/tavlo/id6740000000',
	googlePlay: env.VITE_TAVLO_GOOGLE_PLAY_URL || 'https://play.google.com/store/apps/details?id=studio.tavlo',
};

export const CLAUDE_CONNECTORS_PAGE: string = env.VITE_TAVLO_CLAUDE_CONNECTORS_URL || 'https://claude.ai/settings/connectors';

export function connectorAddress(apiBase: string = API_BASE): string {
	return `${new URL(apiBase).origin}/client-mcp`;
}
export const CONNECTOR_ADDRESS = connectorAddress();

/** The system browser inside the shell, a new tab without an opener outside it; failures are ignored. */
export async function openExternal(address: string): Promise<void> {
	try {
		await openUrl(address);
	} catch {
		/* nothing to tell the user: the address stays on screen */
	}
}
