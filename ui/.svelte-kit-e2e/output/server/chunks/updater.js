import { C as Channel, i as invoke } from "./session.js";
class Update {
  rid;
  currentVersion;
  version;
  date;
  body;
  rawJson;
  constructor(r) {
    this.rid = r.rid;
    this.currentVersion = r.currentVersion;
    this.version = r.version;
    this.date = r.date;
    this.body = r.body;
    this.rawJson = r.rawJson;
  }
  async withEvents(command, onEvent) {
    const channel = new Channel((e) => onEvent?.(e));
    try {
      await invoke(command, { rid: this.rid, onEvent: channel });
    } finally {
      setTimeout(() => channel.close(), 2e3);
    }
  }
  download(onEvent) {
    return this.withEvents("plugin:updater|download", onEvent);
  }
  install() {
    return invoke("plugin:updater|install", { rid: this.rid });
  }
  downloadAndInstall(onEvent) {
    return this.withEvents("plugin:updater|download_and_install", onEvent);
  }
  close() {
    return invoke("plugin:resources|close", { rid: this.rid });
  }
}
async function check() {
  const r = await invoke("plugin:updater|check");
  return r ? new Update(r) : null;
}
export {
  Update,
  check
};
