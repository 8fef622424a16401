// The script every application page gets before its own scripts. The shell calls this function with the
// application's origin, the page's frozen configuration (null for a window without commands) and the
// window's title.
(origin, cfg, title) => {
  if (location.origin !== origin) return;
  const def = (name, value) => Object.defineProperty(window, name, { value, enumerable: false, configurable: false, writable: false });
  if (cfg) def("__TAVLO__", cfg);
  let queue = [], handler = null;
  def("__tavloDeliver", (batch) => {
    if (!handler) { queue.push(batch); return; }
    try { handler(batch); } catch (e) { console.error(e); }
  });
  def("__tavloListen", (fn) => {
    handler = fn;
    const pending = queue; queue = [];
    for (const b of pending) { try { fn(b); } catch (e) { console.error(e); } }
  });
  // Zoom hot keys are off: Ctrl (Cmd) with "+", "-", "=" or "0", and Ctrl with the wheel (a touchpad's
  // pinch arrives so too), leave the page's zoom as it is; the interface is laid out for its own size.
  addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && ["+", "-", "=", "_", "0"].includes(e.key)) e.preventDefault();
  }, true);
  addEventListener("wheel", (e) => { if (e.ctrlKey) e.preventDefault(); }, { capture: true, passive: false });
  if (title && window === window.top) document.addEventListener("DOMContentLoaded", () => { if (!document.title) document.title = title; });
  if (window === window.top) {
    // A user's close of the window (title bar, Alt+F4, Ctrl+W) has to become a close request that the
    // application may hold back: the page asks the browser to confirm leaving and the shell answers
    // that question itself. The page's own navigations leave without asking.
    let leaving = false;
    if (window.navigation) navigation.addEventListener("navigate", (e) => {
      if (e.destination.sameDocument || e.downloadRequest !== null) return;
      leaving = true;
      setTimeout(() => { leaving = false; }, 0);
    });
    addEventListener("beforeunload", (e) => {
      if (leaving) return;
      e.preventDefault();
      e.returnValue = "";
    });
  }
}
