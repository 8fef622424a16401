import { i as invoke, b as invokeRaw, h as headerText } from "./session.js";
const BaseDirectory = {
  AppData: "appData",
  AppLocalData: "appLocalData",
  AppConfig: "appConfig",
  AppCache: "appCache",
  AppLog: "appLog",
  Download: "download",
  Home: "home"
};
var SeekMode = /* @__PURE__ */ ((SeekMode2) => {
  SeekMode2[SeekMode2["Start"] = 0] = "Start";
  SeekMode2[SeekMode2["Current"] = 1] = "Current";
  SeekMode2[SeekMode2["End"] = 2] = "End";
  return SeekMode2;
})(SeekMode || {});
const decoder = new TextDecoder();
const encoder = new TextEncoder();
function writeFlags(o) {
  return { append: o?.append ?? false, create: o?.create ?? true, createNew: o?.createNew ?? false };
}
const exists = (path, options) => invoke("plugin:fs|exists", { path, baseDir: options?.baseDir });
const readFile = (path, options) => invoke("plugin:fs|read_file", { path, baseDir: options?.baseDir });
async function readTextFile(path, options) {
  const bytes = await invoke("plugin:fs|read_text_file", { path, baseDir: options?.baseDir });
  return decoder.decode(bytes);
}
function rawTarget(command, path, data, options) {
  const headers = {
    "x-path": headerText(path),
    "x-options": headerText(JSON.stringify(writeFlags(options)))
  };
  if (options?.baseDir) headers["x-base-dir"] = options.baseDir;
  return invokeRaw(command, data, headers);
}
const writeFile = (path, data, options) => rawTarget("plugin:fs|write_file", path, data, options);
const writeTextFile = (path, data, options) => rawTarget("plugin:fs|write_text_file", path, encoder.encode(data), options);
const mkdir = (path, options) => invoke("plugin:fs|mkdir", { path, baseDir: options?.baseDir, options: { recursive: options?.recursive ?? false } });
const remove = (path, options) => invoke("plugin:fs|remove", { path, baseDir: options?.baseDir, options: { recursive: options?.recursive ?? false } });
const rename = (oldPath, newPath, options) => invoke("plugin:fs|rename", { oldPath, newPath, options: options ?? {} });
const copyFile = (fromPath, toPath, options) => invoke("plugin:fs|copy_file", { fromPath, toPath, options: options ?? {} });
const readDir = (path, options) => invoke("plugin:fs|read_dir", { path, baseDir: options?.baseDir });
const stat = (path, options) => invoke("plugin:fs|stat", { path, baseDir: options?.baseDir });
const lstat = (path, options) => invoke("plugin:fs|lstat", { path, baseDir: options?.baseDir });
const truncate = (path, len = 0, options) => invoke("plugin:fs|truncate", { path, len, baseDir: options?.baseDir });
class FileHandle {
  constructor(rid) {
    this.rid = rid;
  }
  rid;
  /** Up to `length` bytes from the current position; empty at the end of the file. */
  read(length) {
    return invoke("plugin:fs|read", { rid: this.rid, len: length });
  }
  /** Writes all the bytes; resolves to their number. */
  write(data) {
    return invokeRaw("plugin:fs|write", data, { "x-rid": String(this.rid) });
  }
  seek(offset, whence = 0) {
    return invoke("plugin:fs|seek", { rid: this.rid, offset, whence });
  }
  stat() {
    return invoke("plugin:fs|fstat", { rid: this.rid });
  }
  truncate(len = 0) {
    return invoke("plugin:fs|ftruncate", { rid: this.rid, len });
  }
  close() {
    return invoke("plugin:resources|close", { rid: this.rid });
  }
}
async function open(path, options) {
  const { baseDir, ...flags } = options ?? {};
  return new FileHandle(await invoke("plugin:fs|open", { path, baseDir, options: flags }));
}
async function create(path, options) {
  return new FileHandle(await invoke("plugin:fs|create", { path, baseDir: options?.baseDir }));
}
export {
  BaseDirectory,
  FileHandle,
  SeekMode,
  copyFile,
  create,
  exists,
  lstat,
  mkdir,
  open,
  readDir,
  readFile,
  readTextFile,
  remove,
  rename,
  stat,
  truncate,
  writeFile,
  writeTextFile
};
