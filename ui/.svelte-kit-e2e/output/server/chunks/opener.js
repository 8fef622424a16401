import { i as invoke } from "./session.js";
const openUrl = (url) => invoke("plugin:opener|open_url", { url: String(url) });
const openPath = (path) => invoke("plugin:opener|open_path", { path });
const revealItemInDir = (path) => invoke("plugin:opener|reveal_item_in_dir", Array.isArray(path) ? { paths: path } : { path });
export {
  openPath,
  openUrl,
  revealItemInDir
};
