import { i as invoke } from "./session.js";
const dir = (directory, path) => invoke("plugin:path|resolve_directory", { directory, path });
const appDataDir = () => dir("appData");
const appConfigDir = () => dir("appConfig");
const appCacheDir = () => dir("appCache");
const appLogDir = () => dir("appLog");
const downloadDir = () => dir("download");
const documentDir = () => dir("document");
const homeDir = () => dir("home");
const tempDir = () => dir("temp");
const resolveDirectory = dir;
const join = (...paths) => invoke("plugin:path|join", { paths });
const resolve = (...paths) => invoke("plugin:path|resolve", { paths });
const normalize = (path) => invoke("plugin:path|normalize", { path });
const dirname = (path) => invoke("plugin:path|dirname", { path });
const basename = (path, ext) => invoke("plugin:path|basename", { path, ext });
const extname = (path) => invoke("plugin:path|extname", { path });
const isAbsolute = (path) => invoke("plugin:path|is_absolute", { path });
const sep = () => "/";
export {
  appCacheDir,
  appConfigDir,
  appDataDir,
  appLogDir,
  basename,
  dirname,
  documentDir,
  downloadDir,
  extname,
  homeDir,
  isAbsolute,
  join,
  normalize,
  resolve,
  resolveDirectory,
  sep,
  tempDir
};
