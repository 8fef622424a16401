import { i as invoke } from "./session.js";
const isPermissionGranted = () => invoke("plugin:notification|is_permission_granted");
const requestPermission = () => invoke("plugin:notification|request_permission");
function sendNotification(options) {
  const o = typeof options === "string" ? { title: options } : options;
  return invoke("plugin:notification|notify", { options: o });
}
export {
  isPermissionGranted,
  requestPermission,
  sendNotification
};
