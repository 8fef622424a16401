// The open dialog: `plugin:dialog|open`. What the user picks joins the file-access scope for the run.
import { invoke } from '../index';

export interface DialogFilter {
	name: string;
	extensions: string[];
}
export interface OpenDialogOptions {
	title?: string;
	defaultPath?: string;
	directory?: boolean;
	multiple?: boolean;
	filters?: DialogFilter[];
}

export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
	return invoke<string | string[] | null>('plugin:dialog|open', { options });
}
