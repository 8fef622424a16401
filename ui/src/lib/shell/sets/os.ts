// OS information: `plugin:os|platform`. The shell grants no query of the OS version, so this module
// has no `version`, and whoever needs both treats the OS as unknown.
import { invoke } from '../index';

let platformName: Promise<string> | null = null;

export function platform(): Promise<string> {
	return (platformName ??= invoke<string>('plugin:os|platform'));
}
