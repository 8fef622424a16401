import { i as invoke } from "./session.js";
function open(options = {}) {
  return invoke("plugin:dialog|open", { options });
}
export {
  open
};
