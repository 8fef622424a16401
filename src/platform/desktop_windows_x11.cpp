// X11 backend of desktop_windows.hpp: EWMH window state through the window manager, ICCCM size hints,
// RandR monitors and the EWMH work area.
#include "platform/desktop_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace tavlo::platform::desktop {
namespace {

using namespace std::chrono_literals;

// A window that vanished between two requests is an answer, not a reason to end the process (Xlib's
// default handler exits).
int ignore_errors(::Display*, XErrorEvent*) { return 0; }

// The default deleter would free the Display without closing it. Whatever belongs to the
// connection, such as the resource string desktop_scale reads, dies with this pointer.
struct CloseDisplay {
  void operator()(::Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<::Display, CloseDisplay>;

// An unset or empty DISPLAY counts as no display. XInitThreads has to run before any other Xlib
// call, and the error handler is global to the process, so both are set once, ahead of the first
// connection. With that handler a failed request shows up as a zero return value, which the
// callers here test.
std::expected<DisplayPtr, std::string> open_display() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(ignore_errors);
  });
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return std::unexpected(std::string("no X display"));
  DisplayPtr d(XOpenDisplay(name));
  if (!d) return std::unexpected("the X display " + std::string(name) + " cannot be opened");
  return d;
}

struct FreeX {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

// The items of a 32-bit property (longs, as Xlib hands them out), empty when it is missing.
std::vector<unsigned long> long_property(::Display* d, Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) != Success)
    return out;
  std::unique_ptr<unsigned char, FreeX> keep(data);
  // A property of another type leaves `actual` different from `type`; its content must not be read
  // as longs, so it counts as missing.
  if (!data || format != 32 || actual != type) return out;
  auto* items = reinterpret_cast<unsigned long*>(data);
  out.assign(items, items + count);
  return out;
}

// The bytes of an 8-bit property, empty when it is missing or has another format. Any type is
// accepted because titles come as STRING, UTF8_STRING and others. The length counts 4-byte units:
// 65536 of them allow 262144 bytes, and a longer text is cut there.
std::string text_property(::Display* d, Window w, Atom property) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 65536, False, AnyPropertyType, &actual, &format, &count, &after,
                         &data) != Success)
    return {};
  std::unique_ptr<unsigned char, FreeX> keep(data);
  if (!data || format != 8) return {};
  return std::string(reinterpret_cast<char*>(data), count);
}

// Matches `part` as a run of bytes, case included. _NET_WM_NAME is tried first, then the older
// WM_NAME, since a window may set just one of them.
bool titled(::Display* d, Window w, std::string_view part) {
  for (Atom p : {atom(d, "_NET_WM_NAME"), static_cast<Atom>(XA_WM_NAME)})
    if (text_property(d, w, p).find(part) != std::string::npos) return true;
  return false;
}

// Without a window manager's client list the top-level windows are searched in the tree (a
// reparenting manager puts them one level down).
Window search_tree(::Display* d, Window w, std::string_view part, int depth) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  std::unique_ptr<Window, FreeX> keep(children);
  for (unsigned int i = 0; i < n; ++i)
    if (titled(d, children[i], part)) return children[i];
  // Siblings are all compared before any of them is entered. Called on the root with depth 2, the
  // search covers three levels: the children, their children and theirs.
  if (depth > 0)
    for (unsigned int i = 0; i < n; ++i)
      if (Window found = search_tree(d, children[i], part, depth - 1)) return found;
  return 0;
}

// The tree is searched also when the client list exists but no title in it matches, unlike in
// shown_windows, which leaves the tree alone as soon as the list has an entry.
Window find_titled(::Display* d, std::string_view part) {
  Window root = DefaultRootWindow(d);
  for (unsigned long w : long_property(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW))
    if (titled(d, w, part)) return w;
  return search_tree(d, root, part, 2);
}

// The top-level windows of the desktop that a person sees: the manager's client list, or without a
// manager the mapped windows of the tree (a reparenting manager puts them one level down).
void mapped_tree(::Display* d, Window w, int depth, std::vector<Window>& out) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  std::unique_ptr<Window, FreeX> keep(children);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    // IsViewable needs the window and all its ancestors mapped; the class test drops input-only
    // windows, which draw nothing. A frame and the client inside it can both be added, so the
    // caller has to tell them apart, as find_only_window_of does by pid.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput)
      out.push_back(children[i]);
    if (depth > 0) mapped_tree(d, children[i], depth - 1, out);
  }
}

std::vector<Window> shown_windows(::Display* d) {
  Window root = DefaultRootWindow(d);
  auto clients = long_property(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW);
  if (!clients.empty()) return {clients.begin(), clients.end()};
  std::vector<Window> out;
  mapped_tree(d, root, 2, out);
  return out;
}

bool exists(::Display* d, NativeWindow w) {
  XWindowAttributes a;
  return w && XGetWindowAttributes(d, static_cast<Window>(w), &a) != 0;
}

// Overlap of two rectangles, all zero when they share no pixel. The sums use 64 bits because x
// plus width can pass the 32-bit range. Monitor {1920, 0, 1920, 1080} and work area {0, 32, 3840,
// 1048} give x 1920 to 3840 and y 32 to 1080, so {1920, 32, 1920, 1048}.
Area intersect(const Area& a, const Area& b) {
  std::int64_t x0 = std::max<std::int64_t>(a.x, b.x), y0 = std::max<std::int64_t>(a.y, b.y);
  std::int64_t x1 = std::min<std::int64_t>(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
  std::int64_t y1 = std::min<std::int64_t>(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
          static_cast<std::uint32_t>(y1 - y0)};
}

}  // namespace

bool available() { return open_display().has_value(); }

std::expected<NativeWindow, std::string> find_window_titled(std::string_view title_part,
                                                            std::chrono::milliseconds wait) {
  // An empty text is contained in every title and would return an arbitrary window.
  if (title_part.empty()) return std::unexpected(std::string("no title to look for"));
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (Window w = find_titled(d->get(), title_part)) return static_cast<NativeWindow>(w);
    // Tested after the search, so a wait of zero still looks once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  return std::unexpected("no window of the display is titled " + std::string(title_part));
}

// Each round lists the windows afresh, and only exactly one match ends the wait early. Two windows
// are no error at once, as one may close before the deadline; the count of the last round picks
// the error text.
std::expected<NativeWindow, std::string> find_only_window_of(int pid, std::chrono::milliseconds wait) {
  if (pid <= 0) return std::unexpected(std::string("no process to look for"));
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  const Atom wm_pid = atom(d->get(), "_NET_WM_PID");
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::size_t seen = 0;
  for (;;) {
    std::vector<Window> own;
    for (Window w : shown_windows(d->get())) {
      auto p = long_property(d->get(), w, wm_pid, XA_CARDINAL);
      if (p.size() == 1 && static_cast<long>(p[0]) == pid) own.push_back(w);
    }
    if (own.size() == 1) return static_cast<NativeWindow>(own.front());
    seen = own.size();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  if (seen > 1) return std::unexpected("process " + std::to_string(pid) + " shows " + std::to_string(seen) + " windows");
  return std::unexpected("process " + std::to_string(pid) + " shows no window");
}

bool window_exists(NativeWindow window) {
  auto d = open_display();
  return d && exists(d->get(), window);
}

// Success means the request reached the server, not that the window manager granted it, so
// is_above may still report the old state right afterwards.
std::expected<void, std::string> set_above(NativeWindow window, bool on) {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  ::Display* dpy = d->get();
  if (!exists(dpy, window)) return std::unexpected(std::string("the window is gone"));
  const Window w = static_cast<Window>(window);
  const Atom state = atom(dpy, "_NET_WM_STATE"), above = atom(dpy, "_NET_WM_STATE_ABOVE");
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, w, &attrs);
  if (attrs.map_state == IsUnmapped) {
    // A window that is not mapped says what it wants in its own property; the manager reads it on mapping.
    auto atoms = long_property(dpy, w, state, XA_ATOM);
    // Removing the atom first keeps it from being listed twice when `on` is repeated. The other
    // states are written back with it, since PropModeReplace overwrites the whole list.
    std::erase(atoms, above);
    if (on) atoms.push_back(above);
    XChangeProperty(dpy, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
  } else {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    e.xclient.data.l[1] = static_cast<long>(above);
    e.xclient.data.l[2] = 0;
    e.xclient.data.l[3] = 1;  // from an application
    // EWMH has this message sent to the root window with both substructure masks, which is where
    // the manager listens; sent to `window` itself it would go to the browser.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  // Sends the queued request out and waits until the server has handled it, before `d` closes the
  // connection.
  XSync(dpy, False);
  return {};
}

std::expected<bool, std::string> is_above(NativeWindow window) {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  ::Display* dpy = d->get();
  if (!exists(dpy, window)) return std::unexpected(std::string("the window is gone"));
  auto atoms = long_property(dpy, static_cast<Window>(window), atom(dpy, "_NET_WM_STATE"), XA_ATOM);
  return std::ranges::find(atoms, atom(dpy, "_NET_WM_STATE_ABOVE")) != atoms.end();
}

std::expected<void, std::string> set_resizable(NativeWindow window, bool resizable,
                                               std::optional<std::uint32_t> min_width,
                                               std::optional<std::uint32_t> min_height) {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  ::Display* dpy = d->get();
  if (!exists(dpy, window)) return std::unexpected(std::string("the window is gone"));
  const Window w = static_cast<Window>(window);
  std::unique_ptr<XSizeHints, FreeX> hints(XAllocSizeHints());
  if (!hints) return std::unexpected(std::string("out of memory"));
  long supplied = 0;
  // The browser's own hints (position, gravity) stay; only the limits change.
  if (!XGetWMNormalHints(dpy, w, hints.get(), &supplied)) hints->flags = 0;
  if (!resizable) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth))
      return std::unexpected(std::string("the window's size is unknown"));
    // Equal minimum and maximum are how the size hints express a fixed size: a window of 800 x 600
    // gets 800 x 600 for both.
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = static_cast<int>(width);
    hints->min_height = hints->max_height = static_cast<int>(height);
  } else {
    // The flag bits decide whether a limit counts; the zeros only keep the unused fields from
    // holding an old size.
    hints->flags &= ~PMaxSize;
    hints->max_width = hints->max_height = 0;
    if (min_width || min_height) {
      hints->flags |= PMinSize;
      hints->min_width = static_cast<int>(min_width.value_or(0));
      hints->min_height = static_cast<int>(min_height.value_or(0));
    } else {
      hints->flags &= ~PMinSize;
      hints->min_width = hints->min_height = 0;
    }
  }
  XSetWMNormalHints(dpy, w, hints.get());
  XSync(dpy, False);
  return {};
}

std::expected<SizeLimits, std::string> size_limits(NativeWindow window) {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  ::Display* dpy = d->get();
  if (!exists(dpy, window)) return std::unexpected(std::string("the window is gone"));
  std::unique_ptr<XSizeHints, FreeX> hints(XAllocSizeHints());
  if (!hints) return std::unexpected(std::string("out of memory"));
  long supplied = 0;
  SizeLimits out;
  // A window without hints is a success with all limits 0, not an error.
  if (!XGetWMNormalHints(dpy, static_cast<Window>(window), hints.get(), &supplied)) return out;
  if (hints->flags & PMinSize) {
    // The hint fields are signed and come from another program; without the clamp, -1 would turn
    // into 4294967295.
    out.min_width = static_cast<std::uint32_t>(std::max(0, hints->min_width));
    out.min_height = static_cast<std::uint32_t>(std::max(0, hints->min_height));
  }
  if (hints->flags & PMaxSize) {
    out.max_width = static_cast<std::uint32_t>(std::max(0, hints->max_width));
    out.max_height = static_cast<std::uint32_t>(std::max(0, hints->max_height));
  }
  return out;
}

std::expected<std::vector<DesktopMonitor>, std::string> monitors() {
  auto d = open_display();
  if (!d) return std::unexpected(d.error());
  ::Display* dpy = d->get();
  const Window root = DefaultRootWindow(dpy);
  std::vector<DesktopMonitor> out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5, so the version is tested before the call: 1.4 goes to the
  // fallback below, 1.5 and 2.0 pass. The && order also keeps the version query from running
  // without the extension.
  if (XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n);
    for (int i = 0; i < n; ++i) {
      DesktopMonitor m;
      if (char* name = info[i].name ? XGetAtomName(dpy, info[i].name) : nullptr) {
        m.name = name;
        XFree(name);
      }
      m.area = {info[i].x, info[i].y, static_cast<std::uint32_t>(std::max(0, info[i].width)),
                static_cast<std::uint32_t>(std::max(0, info[i].height))};
      m.primary = info[i].primary != 0;
      out.push_back(std::move(m));
    }
    if (info) XRRFreeMonitors(info);
  }
  // Without RandR 1.5, or when it lists no monitor, the whole screen stands in as one primary
  // monitor. `out` is therefore never empty below, which out.front() relies on.
  if (out.empty()) {
    const int screen = DefaultScreen(dpy);
    DesktopMonitor m;
    m.name = "screen";
    m.area = {0, 0, static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
              static_cast<std::uint32_t>(DisplayHeight(dpy, screen))};
    m.primary = true;
    out.push_back(std::move(m));
  }
  // The work area of the current desktop, one rectangle over all monitors, cut to each monitor.
  std::optional<Area> work;
  auto areas = long_property(dpy, root, atom(dpy, "_NET_WORKAREA"), XA_CARDINAL);
  auto current = long_property(dpy, root, atom(dpy, "_NET_CURRENT_DESKTOP"), XA_CARDINAL);
  // _NET_WORKAREA holds four numbers per desktop: x, y, width and height. Desktop 1 uses items 4
  // to 7, so at least 8 must be there; with a shorter list `work` stays unset and each monitor
  // keeps its whole area. When no current desktop is given, the first one is used.
  std::size_t desk = current.empty() ? 0 : current.front();
  if (areas.size() >= 4 * (desk + 1))
    work = Area{static_cast<std::int32_t>(areas[4 * desk]), static_cast<std::int32_t>(areas[4 * desk + 1]),
                static_cast<std::uint32_t>(areas[4 * desk + 2]), static_cast<std::uint32_t>(areas[4 * desk + 3])};
  for (auto& m : out) {
    m.work_area = m.area;
    if (work) {
      Area cut = intersect(m.area, *work);
      // A monitor the work area does not touch keeps its full area rather than an empty one.
      if (cut.width && cut.height) m.work_area = cut;
    }
  }
  // A primary must be settled before the partition moves it to the front; being stable, the
  // partition keeps the other monitors in their order.
  if (std::ranges::none_of(out, [](const DesktopMonitor& m) { return m.primary; })) out.front().primary = true;
  std::stable_partition(out.begin(), out.end(), [](const DesktopMonitor& m) { return m.primary; });
  return out;
}

// Looks for the Xft.dpi resource in the string Xlib holds for the connection, so `d` must outlive
// `text`. The first such line with a positive number wins: "Xft.dpi: 144" gives 144 / 96 = 1.5.
double desktop_scale() {
  auto d = open_display();
  if (!d) return 1.0;
  const char* resources = XResourceManagerString(d->get());
  if (!resources) return 1.0;
  std::string_view text(resources);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    constexpr std::string_view key = "Xft.dpi:";
    if (line.substr(0, key.size()) != key) continue;
    double dpi = std::strtod(std::string(line.substr(key.size())).c_str(), nullptr);
    if (dpi > 0) return dpi / 96.0;
  }
  return 1.0;
}

}  // namespace tavlo::platform::desktop
