// The host's windows as the desktop sees them: Debian's chromium in real windows on Xvfb under openbox,
// read back from the X server with Xlib. Staying on top, a fixed size, and the monitors of the screen
// (two made with xrandr on one Xvfb screen); without a display the commands still answer.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/desktop_windows.hpp"
#include "platform/process.hpp"
#include "shell/host.hpp"
#include "shell/temp_dir.hpp"
#include "support/desktop.hpp"
#include "support/host_fixture.hpp"
#include "support/processes.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavlo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test's own view of the X server.
class XView {
 public:
  explicit XView(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~XView() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // The managed window titled `title` (the browser may add its own name after " - "), waiting for it;
  // 0 when none came.
  Window titled(const std::string& title, std::chrono::milliseconds wait = 10s) {
    auto until = std::chrono::steady_clock::now() + wait;
    do {
      for (unsigned long w : longs(DefaultRootWindow(d_), "_NET_CLIENT_LIST", XA_WINDOW))
        if (auto t = text(w, "_NET_WM_NAME"); t == title || t.starts_with(title + " - ")) return w;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return 0;
  }
  bool above(Window w) {
    auto atoms = longs(w, "_NET_WM_STATE", XA_ATOM);
    return std::ranges::find(atoms, XInternAtom(d_, "_NET_WM_STATE_ABOVE", False)) != atoms.end();
  }
  // Waits until the window manager's state of `w` says `on`.
  bool above_becomes(Window w, bool on) {
    for (int i = 0; i < 100; ++i) {
      if (above(w) == on) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  struct Hints {
    bool has_min = false, has_max = false;
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  };
  Hints hints(Window w) {
    Hints h;
    XSizeHints* s = XAllocSizeHints();
    long supplied = 0;
    if (XGetWMNormalHints(d_, w, s, &supplied)) {
      h.has_min = s->flags & PMinSize;
      h.has_max = s->flags & PMaxSize;
      h.min_w = s->min_width, h.min_h = s->min_height, h.max_w = s->max_width, h.max_h = s->max_height;
    }
    XFree(s);
    return h;
  }
  // The managed window whose title is exactly `title` in both of its title properties; 0 when none
  // came within `wait`.
  Window exactly_titled(const std::string& title, std::chrono::milliseconds wait = 10s) {
    auto until = std::chrono::steady_clock::now() + wait;
    do {
      for (unsigned long w : clients())
        if (text(w, "_NET_WM_NAME") == title && text(w, "WM_NAME") == title) return w;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return 0;
  }
  std::vector<unsigned long> clients() { return longs(DefaultRootWindow(d_), "_NET_CLIENT_LIST", XA_WINDOW); }
  std::string title(Window w) { return text(w, "_NET_WM_NAME"); }
  // The class hint (WM_CLASS): {instance, class}.
  std::pair<std::string, std::string> class_hint(Window w) {
    XClassHint h{};
    std::pair<std::string, std::string> out;
    if (XGetClassHint(d_, w, &h)) {
      out = {h.res_name ? h.res_name : "", h.res_class ? h.res_class : ""};
      XFree(h.res_name);
      XFree(h.res_class);
    }
    return out;
  }
  // The group leader the window names (WM_CLIENT_LEADER); 0 when it names none.
  Window client_leader(Window w) {
    auto leader = longs(w, "WM_CLIENT_LEADER", XA_WINDOW);
    return leader.empty() ? 0 : leader.front();
  }
  // Asks the window manager for `width` x `height` as a client would, and answers the size of the first
  // configure notice that follows (what the window manager granted); {0, 0} when none came.
  std::pair<unsigned, unsigned> request_size(Window w, unsigned width, unsigned height) {
    XSelectInput(d_, w, StructureNotifyMask);
    XSync(d_, False);
    XResizeWindow(d_, w, width, height);
    XFlush(d_);
    auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == ConfigureNotify && e.xconfigure.window == w) {
          XSelectInput(d_, w, NoEventMask);
          return {static_cast<unsigned>(e.xconfigure.width), static_cast<unsigned>(e.xconfigure.height)};
        }
      }
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 100);
    }
    return {0, 0};
  }
  std::pair<unsigned, unsigned> size(Window w) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(d_, w, &root, &x, &y, &width, &height, &border, &depth);
    return {width, height};
  }

 private:
  std::vector<unsigned long> longs(Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success && data && format == 32) {
      auto* items = reinterpret_cast<unsigned long*>(data);
      out.assign(items, items + count);
    }
    if (data) XFree(data);
    return out;
  }
  std::string text(Window w, const char* name) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 4096, False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) == Success && data && format == 8)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }
  ::Display* d_ = nullptr;
};

// Every page names itself after its path; the main one reports once it runs.
const char* kPageScript = R"JS(
addEventListener('DOMContentLoaded', () =>
  document.body.insertAdjacentHTML('beforeend', '<h1 style="font: 40px sans-serif">Page ' + location.pathname + '</h1>'));
document.title = 'Window test ' + location.pathname;
const t = window.__TAVLO__;
if (location.pathname === '/')
  fetch(t.ipc + '/invoke/report', {method: 'POST', headers: {'x-tavlo-token': t.token, 'content-type': 'application/json'},
                                    body: JSON.stringify({title: document.title})});
)JS";

Manifest window_manifest() {
  Manifest m = test::page_manifest("test.tavlo.window-x11");
  m.main_window.width = 900;
  m.main_window.height = 600;
  m.main_window.min_width = 500;
  m.main_window.min_height = 400;
  return m;
}

class WindowX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::TestDesktop::tools_present() || !fs::exists("/usr/bin/xrandr")) return;
    desktop_ = new test::TestDesktop();
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    if (!desktop_) GTEST_SKIP() << "needs chromium, Xvfb, openbox and xrandr";
    ASSERT_TRUE(desktop_->ok()) << "Xvfb or openbox did not start";
  }
  void TearDown() override {
    if (host_) host_->stop();
    host_.reset();
  }

  // The real host with its main window on the display, loaded.
  App& start() {
    host_ = std::make_unique<test::PageHost>(test::page_host_settings(dir_ / "data", false));
    auto started = host_->start(manifest_, test::page_assets("<!doctype html><title>Tavlo</title><script src=/page.js></script>",
                                                             {{"/page.js", {"text/javascript", kPageScript}}}));
    EXPECT_TRUE(started.has_value()) << started.error();
    auto report = host_->wait_report(30s);
    EXPECT_TRUE(report.has_value()) << "the page did not load";
    return host_->app();
  }

  static test::TestDesktop* desktop_;
  test::ScratchDir dir_;
  Manifest manifest_ = window_manifest();
  std::unique_ptr<test::PageHost> host_;
};
test::TestDesktop* WindowX11Test::desktop_ = nullptr;

TEST_F(WindowX11Test, AlwaysOnTopIsTheWindowManagersStateAndThePageKeepsItsTitle) {
  App& app = start();
  XView x(desktop_->name());
  ASSERT_TRUE(x.ok());
  Window main = x.titled("Window test /");
  ASSERT_NE(main, 0u) << "no window titled after the page";
  EXPECT_FALSE(x.above(main));

  ASSERT_TRUE(app.set_always_on_top("main", true));
  EXPECT_TRUE(x.above_becomes(main, true)) << "_NET_WM_STATE never got _NET_WM_STATE_ABOVE";
  auto flags = app.window_flags("main");
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->always_on_top);
  // Finding the window borrowed the title for a moment; the page has its own back.
  EXPECT_EQ(flags->title, "Window test /");
  EXPECT_EQ(x.titled("Window test /", 2s), main);

  ASSERT_TRUE(app.set_always_on_top("main", false));
  EXPECT_TRUE(x.above_becomes(main, false)) << "_NET_WM_STATE_ABOVE stayed";
  EXPECT_FALSE(app.window_flags("main")->always_on_top);
  // Again on, with the window already known.
  ASSERT_TRUE(app.set_always_on_top("main", true));
  EXPECT_TRUE(x.above_becomes(main, true));
}

TEST_F(WindowX11Test, AFixedSizeIsTheWindowsOwnSizeAndResizableAgainKeepsTheMinimum) {
  App& app = start();
  XView x(desktop_->name());
  ASSERT_TRUE(x.ok());
  Window main = x.titled("Window test /");
  ASSERT_NE(main, 0u);

  ASSERT_TRUE(app.set_resizable("main", false));
  // The browser writes the window's size hints after the command has answered: wait for them.
  auto hints = x.hints(main);
  ASSERT_TRUE(test::eventually([&] { return (hints = x.hints(main)).has_min && hints.has_max; }, 10s));
  auto [w, h] = x.size(main);
  EXPECT_EQ(hints.min_w, hints.max_w);
  EXPECT_EQ(hints.min_h, hints.max_h);
  EXPECT_EQ(static_cast<unsigned>(hints.max_w), w);
  EXPECT_EQ(static_cast<unsigned>(hints.max_h), h);
  EXPECT_FALSE(app.window_flags("main")->resizable);

  ASSERT_TRUE(app.set_resizable("main", true));
  EXPECT_TRUE(test::eventually([&] { return !(hints = x.hints(main)).has_max; }, 10s));
  // The window's minimum (500 x 400 of content) stays with the window manager: at least that much.
  ASSERT_TRUE(hints.has_min);
  EXPECT_GE(hints.min_w, 500);
  EXPECT_GE(hints.min_h, 400);
  EXPECT_LT(hints.min_w, 600);
  EXPECT_LT(hints.min_h, 500);
  EXPECT_TRUE(app.window_flags("main")->resizable);
}

// Every window is an application window: the page's viewport fills the desktop's window (no tab strip,
// address bar or toolbar of the browser above it), the desktop's title is the page's own title, and its
// class hint is the application's.
TEST_F(WindowX11Test, EveryWindowIsAnApplicationWindowWithThePagesTitle) {
  // The remote page tells its server once it has painted, so that the screenshot shows it.
  std::promise<void> painted;
  test::LoopbackServer remote(test::one_request_each([&](const test::StringRequest& req) {
    test::StringResponse res{boost::beast::http::status::ok, 11};
    if (req.target() == "/painted") {
      painted.set_value();
      return res;
    }
    res.set(boost::beast::http::field::content_type, "text/html");
    res.body() = "<!doctype html><title>Shop sign-in</title><h1 style=\"font: 40px sans-serif\">Sign in</h1>"
                 "<script>requestAnimationFrame(() => setTimeout(() => fetch('/painted')))</script>";
    return res;
  }));
  auto painted_future = painted.get_future();
  App& app = start();
  XView x(desktop_->name());
  ASSERT_TRUE(x.ok());
  WindowOptions call;
  call.label = "call";
  call.url = "/call";
  call.title = "Tavlo";
  call.width = 640;
  call.height = 420;
  call.min_width = 360;
  call.min_height = 220;
  ASSERT_TRUE(app.create_window(call));
  WindowOptions sign_in;
  sign_in.label = "sign-in-1";
  sign_in.url = fmt::format("http://127.0.0.1:{}/login", remote.port());
  sign_in.remote = true;
  sign_in.title = "Accedi";
  sign_in.width = 520;
  sign_in.height = 600;
  sign_in.navigation_filter = [](const std::string&) { return true; };
  ASSERT_TRUE(app.create_window(sign_in));

  const std::pair<const char*, const char*> windows[] = {
      {"main", "Window test /"}, {"call", "Window test /call"}, {"sign-in-1", "Shop sign-in"}};
  for (auto [label, title] : windows) {
    SCOPED_TRACE(label);
    Window w = x.exactly_titled(title);
    ASSERT_NE(w, 0u) << "no window titled exactly \"" << title << "\"";
    // The application's class hint on every window, and on the group leader where it names one
    // (Chromium's application windows name none): the desktop matches them to the application's entry
    // (StartupWMClass) and groups them.
    const std::pair<std::string, std::string> tavlo{"tavlo", "Tavlo"};
    EXPECT_EQ(x.class_hint(w), tavlo);
    if (Window leader = x.client_leader(w)) EXPECT_EQ(x.class_hint(leader), tavlo) << "the group leader";
    std::pair<unsigned, unsigned> viewport, client;
    // The page lays itself out after the window's last resize: the two agree once it has.
    bool same = test::eventually([&] {
      auto inner = app.inner_rect(label);
      if (!inner) return false;
      viewport = {inner->width, inner->height};
      client = x.size(w);
      return viewport == client;
    });
    EXPECT_TRUE(same) << "the desktop's window is " << client.first << " x " << client.second
                      << ", the page's viewport " << viewport.first << " x " << viewport.second;
  }
  // No other window: nothing the application did not ask for.
  EXPECT_EQ(x.clients().size(), 3u);
  fs::path shots = fs::path(TAVLO_BINARY_DIR) / "test-artifacts";
  fs::create_directories(shots);
  EXPECT_EQ(painted_future.wait_for(10s), std::future_status::ready);
  auto shot = desktop_->screenshot(shots / "application-windows.png");
  EXPECT_TRUE(shot) << shot.error();
}

// The minimum size is the window manager's: a smaller size is never granted, not even for a moment.
TEST_F(WindowX11Test, TheWindowManagerNeverGrantsLessThanTheMinimum) {
  App& app = start();
  XView x(desktop_->name());
  ASSERT_TRUE(x.ok());
  Window main = x.titled("Window test /");
  ASSERT_NE(main, 0u);
  // The shell sets the minimum once it has found the browser's window, which comes titled a moment earlier;
  // until then the shell itself puts a window that shrank below its minimum back.
  XView::Hints hints;
  test::eventually([&] { return (hints = x.hints(main)).has_min; }, 15s);
  ASSERT_TRUE(hints.has_min) << "the window asks the window manager for no minimum";
  EXPECT_EQ(hints.min_w, 500);
  EXPECT_EQ(hints.min_h, 400);
  EXPECT_FALSE(hints.has_max);
  auto [w, h] = x.request_size(main, 300, 200);
  EXPECT_GE(w, 500u);
  EXPECT_GE(h, 400u);
  // At its minimum the page has exactly the minimum viewport.
  EXPECT_TRUE(test::eventually([&] {
    auto inner = app.inner_rect("main");
    return inner && inner->width == 500 && inner->height == 400;
  })) << "the page's viewport is " << app.inner_rect("main")->width << " x " << app.inner_rect("main")->height;
  // A resize through the browser keeps the minimum too.
  ASSERT_TRUE(app.set_inner_size("main", 700, 500));
  EXPECT_TRUE(test::eventually([&] { return x.size(main) == std::pair<unsigned, unsigned>{700, 500}; }));
  hints = x.hints(main);
  EXPECT_EQ(hints.min_w, 500);
  EXPECT_EQ(hints.min_h, 400);
}

// An incoming call's window: on top and of a fixed size from the start; answering lets it go and grow.
TEST_F(WindowX11Test, AWindowOpenedOnTopAndFixedIsSoUntilAnsweredThenGrows) {
  App& app = start();
  XView x(desktop_->name());
  ASSERT_TRUE(x.ok());
  WindowOptions o;
  o.label = "call";
  o.url = "/call";
  o.title = "Tavlo";
  o.width = 380;
  o.height = 240;
  o.min_width = 360;
  o.min_height = 220;
  o.always_on_top = true;
  o.resizable = false;
  ASSERT_TRUE(app.create_window(o));
  Window call = x.titled("Window test /call");
  ASSERT_NE(call, 0u) << "the call window never showed its page";
  EXPECT_TRUE(x.above_becomes(call, true));
  auto hints = x.hints(call);
  ASSERT_TRUE(hints.has_min && hints.has_max);
  EXPECT_EQ(hints.min_w, hints.max_w);
  EXPECT_EQ(hints.min_h, hints.max_h);
  auto [w0, h0] = x.size(call);
  EXPECT_EQ(static_cast<unsigned>(hints.max_w), w0);
  EXPECT_EQ(static_cast<unsigned>(hints.max_h), h0);
  auto flags = app.window_flags("call");
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->always_on_top);
  EXPECT_FALSE(flags->resizable);
  // The main window was left as it was.
  Window main = x.titled("Window test /");
  ASSERT_NE(main, 0u);
  EXPECT_FALSE(x.above(main));
  EXPECT_FALSE(x.hints(main).has_max);

  // Answered.
  ASSERT_TRUE(app.set_always_on_top("call", false));
  ASSERT_TRUE(app.set_resizable("call", true));
  ASSERT_TRUE(app.set_inner_size("call", 980, 660));
  EXPECT_TRUE(x.above_becomes(call, false));
  bool grown = false;
  for (int i = 0; i < 100 && !grown; ++i) {
    auto [w, h] = x.size(call);
    grown = w >= 980 && h >= 660;
    if (!grown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(grown) << "the window kept " << x.size(call).first << " x " << x.size(call).second;
  EXPECT_FALSE(x.hints(call).has_max);
}

TEST_F(WindowX11Test, EveryMonitorOfTheScreenWithThePrimaryFirst) {
  // Two side by side; the right one is primary, so that the order is not the server's.
  ASSERT_TRUE(desktop_->run("/usr/bin/xrandr", {"--setmonitor", "left", "800/211x1000/264+0+0", "screen"}));
  ASSERT_TRUE(desktop_->run("/usr/bin/xrandr", {"--setmonitor", "*right", "800/211x1000/264+800+0", "none"}));
  App& app = start();

  auto all = app.available_monitors();
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 2u);
  auto is = [](const Monitor& m, const char* name, std::int32_t x) {
    EXPECT_EQ(m.name, name);
    EXPECT_EQ(m.area.x, x);
    EXPECT_EQ(m.area.y, 0);
    EXPECT_EQ(m.area.width, 800u);
    EXPECT_EQ(m.area.height, 1000u);
    // openbox reserves nothing: the work area is the monitor's part of the screen.
    EXPECT_EQ(m.work_area.x, x);
    EXPECT_EQ(m.work_area.y, 0);
    EXPECT_EQ(m.work_area.width, 800u);
    EXPECT_EQ(m.work_area.height, 1000u);
    EXPECT_DOUBLE_EQ(m.scale, 1.0);
  };
  is((*all)[0], "right", 800);
  is((*all)[1], "left", 0);
  auto primary = app.primary_monitor();
  ASSERT_TRUE(primary && *primary);
  EXPECT_EQ((**primary).name, "right");

  // The window's monitor is the one it lies on.
  auto on = [&](std::int32_t x) -> std::string {
    if (!app.set_outer_position("main", x, 50)) return "not moved";
    for (int i = 0; i < 100; ++i) {
      auto r = app.outer_rect("main");
      if (r && std::abs(r->x - x) <= 2) break;
      std::this_thread::sleep_for(50ms);
    }
    auto m = app.current_monitor("main");
    return m && *m ? (**m).name : "none";
  };
  EXPECT_EQ(on(820), "right");
  EXPECT_EQ(on(10), "left");

  ASSERT_TRUE(desktop_->run("/usr/bin/xrandr", {"--delmonitor", "left"}));
  ASSERT_TRUE(desktop_->run("/usr/bin/xrandr", {"--delmonitor", "right"}));
}

// Headless there is no desktop: the commands answer from the flags and the page's screen.
// The start finds the main window as the one window its browser's process shows: windows of other
// processes, unmapped ones and a second one of the same process never pass for it.
TEST_F(WindowX11Test, TheOnlyWindowAProcessShowsIsFoundByItsProcess) {
  ::Display* d = XOpenDisplay(desktop_->name().c_str());
  ASSERT_NE(d, nullptr);
  const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
  auto make = [&](long pid, bool map) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xffffff);
    XChangeProperty(d, w, wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    if (map) XMapWindow(d, w);
    XSync(d, False);
    return w;
  };
  const long one = 4000001, two = 4000002, hidden = 4000003;
  Window only = make(one, true);
  make(two, true);
  make(two, true);
  make(hidden, false);
  make(hidden + 1, true);  // another process's window beside the hidden one
  XView x(desktop_->name());
  ASSERT_TRUE(x.ok());
  ASSERT_TRUE(test::eventually([&] { return x.clients().size() >= 4; }, 10s)) << "the window manager took "
                                                                                << x.clients().size() << " windows";

  auto found = platform::desktop::find_only_window_of(one, 5s);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, static_cast<platform::desktop::NativeWindow>(only));
  auto several = platform::desktop::find_only_window_of(two, 300ms);
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error(), "process 4000002 shows 2 windows");
  const auto t0 = std::chrono::steady_clock::now();
  auto none = platform::desktop::find_only_window_of(hidden, 300ms);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "process 4000003 shows no window");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms) << "it waits for the window to be shown";
  EXPECT_FALSE(platform::desktop::find_only_window_of(0, 0ms));

  // A window shown while the search waits is found.
  auto later = std::async(std::launch::async, [&] { return platform::desktop::find_only_window_of(4000005, 10s); });
  std::this_thread::sleep_for(200ms);
  Window shown_late = make(4000005, true);
  auto got = later.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, static_cast<platform::desktop::NativeWindow>(shown_late));
  XCloseDisplay(d);
}

TEST(WindowWithoutDisplay, FlagsAreKeptAndThePagesScreenIsTheMonitor) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "needs chromium";
  const char* old = std::getenv("DISPLAY");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("DISPLAY");
  test::ScratchDir dir;
  {
    test::PageHost host(test::page_host_settings(dir / "data", true));
    ASSERT_TRUE(host.start(window_manifest(), test::page_assets("<!doctype html><title>Tavlo</title><script src=/page.js></script>",
                                                                {{"/page.js", {"text/javascript", kPageScript}}})));
    ASSERT_TRUE(host.wait_report(30s).has_value());
    App& app = host.app();
    EXPECT_TRUE(app.set_always_on_top("main", true));
    EXPECT_TRUE(app.set_resizable("main", false));
    auto flags = app.window_flags("main");
    ASSERT_TRUE(flags);
    EXPECT_TRUE(flags->always_on_top);
    EXPECT_FALSE(flags->resizable);
    EXPECT_EQ(flags->title, "Window test /");
    auto all = app.available_monitors();
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 1u);
    EXPECT_GT((*all)[0].area.width, 0u);
    auto current = app.current_monitor("main");
    ASSERT_TRUE(current && *current);
    EXPECT_EQ((**current).area.width, (*all)[0].area.width);
    host.stop();
  }
  if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
}

}  // namespace
}  // namespace tavlo::shell
