// Wires the client screens' API layer to the interface's authorised client and its view-as state.
import { apiFetch, viewAsState } from '$lib/api';
import { isDesktop, invoke } from '$lib/shell';
import { desktopNotifications } from '$lib/notifications/desktop';
import { setTransport, setViewAsProbe } from './http';

let done = false;
export function setupClientApi() {
	if (done) return;
	done = true;
	setTransport((p, init) => apiFetch(p, init));
	setViewAsProbe(() => viewAsState.company !== null);
	desktopNotifications.shell = {
		inShell: isDesktop,
		isPermissionGranted: async () => {
			try {
				return (await invoke<boolean>('plugin:notification|is_permission_granted')) === true;
			} catch {
				return false;
			}
		},
		// The system's notification service, through the shell's notification set.
		show: (title, body) => invoke('plugin:notification|notify', { options: { title, body } })
	};
}

export function companyKey(company: { id: string } | null | undefined): string {
	if (!company) return '';
	const id = String(company.id);
	return id.slice(id.lastIndexOf('/') + 1);
}

export function firstName(account: { name: string; email: string } | null): string {
	if (!account || !account.name || account.name === account.email) return '';
	return account.name.split(' ')[0] ?? '';
}
