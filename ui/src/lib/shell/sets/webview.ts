// Web-view windows: `plugin:webview|...`. A window made here shows an application page, never one
// from the web.
import { invoke } from '../index';
import { Window } from './window';

export interface WebviewWindowOptions {
	url?: string;
	title?: string;
	width?: number;
	height?: number;
	minWidth?: number;
	minHeight?: number;
	maxWidth?: number;
	maxHeight?: number;
	x?: number;
	y?: number;
	center?: boolean;
	focus?: boolean;
	visible?: boolean;
	resizable?: boolean;
	alwaysOnTop?: boolean;
	dataStoreIdentifier?: unknown;
	backgroundThrottling?: string;
	dragDropEnabled?: boolean;
}

export async function createWebviewWindow(label: string, options: WebviewWindowOptions = {}): Promise<Window> {
	await invoke<void>('plugin:webview|create_webview_window', { options: { ...options, label } });
	return new Window(label);
}

export const getAllWebviews = () =>
	invoke<{ label: string; windowLabel: string }[]>('plugin:webview|get_all_webviews');
