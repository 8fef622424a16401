// Application information: `plugin:app|...`.
import { invoke } from '../index';

export const getVersion = () => invoke<string>('plugin:app|version');
export const getName = () => invoke<string>('plugin:app|name');
export const getIdentifier = () => invoke<string>('plugin:app|identifier');
export const getShellVersion = () => invoke<string>('plugin:app|shell_version');
