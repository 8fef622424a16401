// Process: `plugin:process|exit` and `plugin:process|restart`.
import { invoke } from '../index';

export const exit = (code = 0) => invoke<void>('plugin:process|exit', { code });
/** Ends the application and starts the installed program again (after an update: the new version). */
export const relaunch = () => invoke<void>('plugin:process|restart');
