import { i as invoke } from "./session.js";
const exit = (code = 0) => invoke("plugin:process|exit", { code });
const relaunch = () => invoke("plugin:process|restart");
export {
  exit,
  relaunch
};
