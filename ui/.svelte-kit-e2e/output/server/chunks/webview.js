import { i as invoke } from "./session.js";
import { Window } from "./window.js";
async function createWebviewWindow(label, options = {}) {
  await invoke("plugin:webview|create_webview_window", { options: { ...options, label } });
  return new Window(label);
}
const getAllWebviews = () => invoke("plugin:webview|get_all_webviews");
export {
  createWebviewWindow,
  getAllWebviews
};
