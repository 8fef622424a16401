// Events between windows: `plugin:event|...`. Delivery to the page goes through the foundation's
// push queue; these are its functions under the usual names.
export { emit, emitTo, listen, once } from '../index';
export type { ShellEvent } from '../index';
