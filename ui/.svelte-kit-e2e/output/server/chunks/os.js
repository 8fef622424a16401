import { i as invoke } from "./session.js";
let platformName = null;
function platform() {
  return platformName ??= invoke("plugin:os|platform");
}
export {
  platform
};
