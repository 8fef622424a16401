// The one service that raises system notifications, only inside the desktop shell and only while
// the user is not looking at the application.

const KEY = 'tavlo:desktop-notifications';

export interface NotifyShell {
	inShell: () => boolean;
	isPermissionGranted: () => Promise<boolean>;
	show: (title: string, body: string) => void | Promise<void>;
}

function readOn(): boolean {
	try {
		return localStorage.getItem(KEY) !== 'off';
	} catch {
		return true;
	}
}

export class DesktopNotifications {
	on = typeof localStorage !== 'undefined' ? readOn() : true;
	shell: NotifyShell = { inShell: () => false, isPermissionGranted: async () => false, show: () => {} };

	set(on: boolean) {
		this.on = on;
		try {
			localStorage.setItem(KEY, on ? 'on' : 'off');
		} catch {
			/* holds for this run */
		}
		if (on) void this.allowed(true);
	}

	async allowed(ask = false): Promise<boolean> {
		if (!this.shell.inShell()) return false;
		const perm = typeof Notification !== 'undefined' ? Notification.permission : 'default';
		const granted = perm === 'default' ? await this.shell.isPermissionGranted() : perm === 'granted';
		if (granted) return true;
		if (ask && typeof Notification !== 'undefined') return (await Notification.requestPermission()) === 'granted';
		return false;
	}

	async send(title: string, body: string): Promise<void> {
		if (!this.on || !this.shell.inShell()) return;
		if (typeof document !== 'undefined' && !document.hidden && document.hasFocus()) return;
		try {
			if (await this.allowed(true)) await this.shell.show(title, body);
		} catch (e) {
			console.warn('Desktop notification failed', e);
		}
	}
}

export const desktopNotifications = new DesktopNotifications();
