import { i as invoke } from "./session.js";
const getVersion = () => invoke("plugin:app|version");
const getName = () => invoke("plugin:app|name");
const getIdentifier = () => invoke("plugin:app|identifier");
const getShellVersion = () => invoke("plugin:app|shell_version");
export {
  getIdentifier,
  getName,
  getShellVersion,
  getVersion
};
