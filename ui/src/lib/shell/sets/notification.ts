// Desktop notifications: `plugin:notification|...` (the freedesktop notification service).
import { invoke } from '../index';

export type Permission = 'granted' | 'denied' | 'default';

export const isPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');
export const requestPermission = () => invoke<Permission>('plugin:notification|request_permission');

export interface NotificationOptions {
	title: string;
	body?: string;
	icon?: string;
}

export function sendNotification(options: NotificationOptions | string): Promise<void> {
	const o = typeof options === 'string' ? { title: options } : options;
	return invoke<void>('plugin:notification|notify', { options: o });
}
