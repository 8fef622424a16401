// OS information: `plugin:os|platform`.
import { invoke } from '../index';

let platformName: Promise<string> | null = null;

export function platform(): Promise<string> {
	return (platformName ??= invoke<string>('plugin:os|platform'));
}

/** The shell grants no OS-version query; the version is unknown (empty) in this shell. */
export function version(): string {
	return '';
}
