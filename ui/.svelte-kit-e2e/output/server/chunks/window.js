import { i as invoke, l as listen, w as windowLabel } from "./session.js";
class LogicalSize {
  constructor(width, height) {
    this.width = width;
    this.height = height;
  }
  width;
  height;
  type = "Logical";
  toJSON() {
    return { Logical: { width: this.width, height: this.height } };
  }
}
class PhysicalSize {
  constructor(width, height) {
    this.width = width;
    this.height = height;
  }
  width;
  height;
  type = "Physical";
  toJSON() {
    return { Physical: { width: this.width, height: this.height } };
  }
}
const CLOSE_REQUESTED = "window://close-requested";
class Window {
  constructor(label) {
    this.label = label;
  }
  label;
  call(command, args = {}) {
    return invoke(`plugin:window|${command}`, { label: this.label, ...args });
  }
  center = () => this.call("center");
  close = () => this.call("close");
  destroy = () => this.call("destroy");
  setFocus = () => this.call("set_focus");
  setAlwaysOnTop = (value) => this.call("set_always_on_top", { value });
  setFullscreen = (value) => this.call("set_fullscreen", { value });
  setResizable = (value) => this.call("set_resizable", { value });
  setSize = (value) => this.call("set_size", { value });
  startDragging = () => this.call("start_dragging");
  toggleMaximize = () => this.call("internal_toggle_maximize");
  innerSize = () => this.call("inner_size");
  outerSize = () => this.call("outer_size");
  innerPosition = () => this.call("inner_position");
  outerPosition = () => this.call("outer_position");
  scaleFactor = () => this.call("scale_factor");
  title = () => this.call("title");
  isFullscreen = () => this.call("is_fullscreen");
  isFocused = () => this.call("is_focused");
  isVisible = () => this.call("is_visible");
  isMaximized = () => this.call("is_maximized");
  isMinimized = () => this.call("is_minimized");
  isResizable = () => this.call("is_resizable");
  isAlwaysOnTop = () => this.call("is_always_on_top");
  currentMonitor = () => this.call("current_monitor");
  /**
   * The window's close request. While a handler is registered the page decides: the window closes
   * after the handlers ran unless one of them called preventDefault.
   */
  async onCloseRequested(handler) {
    const id = await invoke("plugin:event|listen", { event: CLOSE_REQUESTED, target: this.label });
    const stop = await listen(CLOSE_REQUESTED, async () => {
      let prevented = false;
      await handler({ preventDefault: () => prevented = true, isPreventDefault: () => prevented });
      if (!prevented) await this.destroy();
    });
    return () => {
      stop();
      invoke("plugin:event|unlisten", { event: CLOSE_REQUESTED, eventId: id }).catch(() => {
      });
    };
  }
}
function getCurrentWindow() {
  return new Window(windowLabel() ?? "main");
}
const getAllWindows = async () => (await invoke("plugin:window|get_all_windows")).map((label) => new Window(label));
const primaryMonitor = () => invoke("plugin:window|primary_monitor");
const availableMonitors = () => invoke("plugin:window|available_monitors");
const currentMonitor = () => getCurrentWindow().currentMonitor();
export {
  LogicalSize,
  PhysicalSize,
  Window,
  availableMonitors,
  currentMonitor,
  getAllWindows,
  getCurrentWindow,
  primaryMonitor
};
