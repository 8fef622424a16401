import { i as invoke, l as listen } from "./session.js";
const getCurrent = () => invoke("plugin:deep-link|get_current");
function onOpenUrl(handler) {
  return listen("deep-link://new-url", (e) => handler(Array.isArray(e.payload) ? e.payload : []));
}
export {
  getCurrent,
  onOpenUrl
};
