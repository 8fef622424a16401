// Window commands. Each takes the target window's `label` (the calling window when missing).
#include <fmt/format.h>

#include <utility>

#include <boost/asio/awaitable.hpp>

#include <mutex>
#include <set>

#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

std::string target(const Request& req) {
  const json& a = args_of(req);
  // An empty label is treated like a missing one, so both fall back to the window that sent the
  // request.
  if (auto l = opt_string(a, "label"); l && !l->empty()) return *l;
  return req.window;
}

json rect_pos(const PhysicalRect& r) { return {{"x", r.x}, {"y", r.y}}; }
json rect_size(const PhysicalRect& r) { return {{"width", r.width}, {"height", r.height}}; }

// Monitors reuse the two rectangle helpers of the window queries, so positions and sizes have the
// same JSON shape in both. "workArea" nests its own position and size beside those of the full
// area.
json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", rect_pos(m.area)},
          {"size", rect_size(m.area)},
          {"workArea", {{"position", rect_pos(m.work_area)}, {"size", rect_size(m.work_area)}}},
          {"scaleFactor", m.scale}};
}

template <class T>
std::expected<Reply, std::string> done(const std::expected<T, std::string>& r) {
  // Only success or the error text is passed on. A value inside the result is dropped, which lets
  // one helper serve calls with different result types, void included.
  if (!r) return std::unexpected(r.error());
  return ok();
}

using Answer = boost::asio::awaitable<std::expected<Reply, std::string>>;

// A size argument: {"width", "height"} or {"Logical": {...}} (logical pixels), {"Physical": {...}}
// (converted with the window's scale).
boost::asio::awaitable<std::expected<std::pair<double, double>, std::string>> size_arg(App& app, std::string label, json v) {
  // Both numbers must be present and numeric, integer or not. The contains tests come first
  // because reading a missing key of a const json object with [] is undefined.
  auto read = [](const json& o) -> std::optional<std::pair<double, double>> {
    if (!o.is_object() || !o.contains("width") || !o.contains("height") || !o["width"].is_number() ||
        !o["height"].is_number())
      return std::nullopt;
    return std::pair{o["width"].get<double>(), o["height"].get<double>()};
  };
  // "Physical" is looked for first, so it wins when an object holds both forms.
  if (v.is_object() && v.contains("Physical")) {
    auto s = read(v["Physical"]);
    if (!s) co_return std::unexpected(std::string("set_size: invalid size"));
    auto flags = co_await app.async_window_flags(label);
    // A failed query or a scale that is not positive counts as 1, which also keeps the division
    // below from dividing by zero. With a scale of 2, a physical 1600 by 1200 becomes 800 by 600.
    double scale = flags && flags->scale > 0 ? flags->scale : 1.0;
    co_return std::pair{s->first / scale, s->second / scale};
  }
  // Without a wrapper the value itself is read as logical pixels. A value that is no object, such
  // as null, fails in read and gives the invalid size error.
  auto s = read(v.is_object() && v.contains("Logical") ? v["Logical"] : v);
  if (!s) co_return std::unexpected(std::string("set_size: invalid size"));
  co_return *s;
}

// The window commands wait on the browser: each is a coroutine on the runtime (TableSet::on_co).
class WindowSet : public TableSet {
 public:
  // Handlers that answer at once use on; those that await the App use on_co and take the Request
  // by value, so it lives in the coroutine frame across each suspension. A reference parameter
  // could dangle once the handler has suspended.
  WindowSet() : TableSet("window") {
    on("get_all_windows", [](App& app, const Request&) { return ok(app.window_labels()); });
    on_co("available_monitors", [](App& app, Request) -> Answer {
      auto ms = co_await app.async_available_monitors();
      if (!ms) co_return std::unexpected(ms.error());
      json out = json::array();
      for (const auto& m : *ms) out.push_back(monitor_json(m));
      co_return ok(std::move(out));
    });
    on_co("current_monitor", [](App& app, Request req) -> Answer {
      auto m = co_await app.async_current_monitor(target(req));
      if (!m) co_return std::unexpected(m.error());
      // Two levels are unwrapped: the outer result tells whether the query worked, the inner one
      // whether there is a monitor. No monitor is a successful answer of null, not an error.
      co_return ok(*m ? monitor_json(**m) : json(nullptr));
    });
    on_co("primary_monitor", [](App& app, Request) -> Answer {
      auto m = co_await app.async_primary_monitor();
      if (!m) co_return std::unexpected(m.error());
      co_return ok(*m ? monitor_json(**m) : json(nullptr));
    });
    on_co("monitor_from_point", [](App& app, Request req) -> Answer {
      const json& a = args_of(req);
      // A missing coordinate counts as 0. Both are copied out as numbers before the coroutine
      // suspends.
      double x = a.value("x", 0.0), y = a.value("y", 0.0);
      auto ms = co_await app.async_available_monitors();
      if (!ms) co_return std::unexpected(ms.error());
      // Left and top edges belong to a monitor, right and bottom edges do not. With one monitor at
      // x 0 and width 1920 and a neighbour starting at 1920, the point x = 1920 falls to the
      // neighbour alone. Where areas overlap, the first in the list wins.
      for (const auto& m : *ms)
        if (x >= m.area.x && y >= m.area.y && x < m.area.x + static_cast<double>(m.area.width) &&
            y < m.area.y + static_cast<double>(m.area.height))
          co_return ok(monitor_json(m));
      // A point outside the area of every monitor is answered with null and not with an error.
      co_return ok(nullptr);
    });
    on_co("inner_position", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_inner_rect(target(req));
      if (!r) co_return std::unexpected(r.error());
      co_return ok(rect_pos(*r));
    });
    on_co("outer_position", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_outer_rect(target(req));
      if (!r) co_return std::unexpected(r.error());
      co_return ok(rect_pos(*r));
    });
    on_co("inner_size", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_inner_rect(target(req));
      if (!r) co_return std::unexpected(r.error());
      co_return ok(rect_size(*r));
    });
    on_co("outer_size", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_outer_rect(target(req));
      if (!r) co_return std::unexpected(r.error());
      co_return ok(rect_size(*r));
    });
    using Pick = std::function<json(const WindowFlags&)>;
    // Builds a handler that fetches the window's flags and lets pick choose one value from them.
    // The captured pick belongs to the closure, not to the coroutine frame, and is used after the
    // await, so the closure must stay alive until the coroutine has finished.
    auto flag = [](Pick pick) -> Co {
      return [pick](App& app, Request req) -> Answer {
        auto f = co_await app.async_window_flags(target(req));
        if (!f) co_return std::unexpected(f.error());
        co_return ok(pick(*f));
      };
    };
    on_co("is_visible", flag([](const WindowFlags& f) { return f.visible; }));
    on_co("is_focused", flag([](const WindowFlags& f) { return f.focused; }));
    on_co("is_fullscreen", flag([](const WindowFlags& f) { return f.fullscreen; }));
    on_co("is_maximized", flag([](const WindowFlags& f) { return f.maximized; }));
    on_co("is_minimized", flag([](const WindowFlags& f) { return f.minimized; }));
    on_co("is_resizable", flag([](const WindowFlags& f) { return f.resizable; }));
    on_co("is_always_on_top", flag([](const WindowFlags& f) { return f.always_on_top; }));
    on_co("is_decorated", flag([](const WindowFlags& f) { return f.decorated; }));
    // Pick returns json, so text and numbers go through the same helper as the booleans.
    on_co("title", flag([](const WindowFlags& f) { return f.title; }));
    on_co("scale_factor", flag([](const WindowFlags& f) { return f.scale; }));
    // Every window of this application can be closed, maximised, minimised and is enabled.
    on_co("is_closable", flag([](const WindowFlags&) { return true; }));
    // The flags are still fetched for these fixed answers, so a failed query gives the page an
    // error instead of true.
    on_co("is_maximizable", flag([](const WindowFlags&) { return true; }));
    on_co("is_minimizable", flag([](const WindowFlags&) { return true; }));
    on_co("is_enabled", flag([](const WindowFlags&) { return true; }));
    // The theme is a constant and does not depend on the flags or on the desktop's setting.
    on_co("theme", flag([](const WindowFlags&) { return "light"; }));
    on_co("center", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_center_window(target(req));
      co_return done(r);
    });
    on_co("close", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_close_window(target(req));
      co_return done(r);
    });
    on_co("destroy", [](App& app, Request req) -> Answer {
      // The label is kept in a local because it is needed again after the await, to drop the
      // listeners.
      std::string label = target(req);
      auto r = co_await app.async_destroy_window(label);
      // Listeners are forgotten only after the window was destroyed. If that fails, the window may
      // still be there and keeps receiving its events.
      if (r) forget_window_listeners(label);
      co_return done(r);
    });
    on_co("set_focus", [](App& app, Request req) -> Answer {
      auto r = co_await app.async_focus_window(target(req));
      co_return done(r);
    });
    on_co("internal_toggle_maximize",
          [](App& app, Request req) -> Answer {
      auto r = co_await app.async_toggle_maximize(target(req));
      co_return done(r);
    });
    using Setter = std::function<boost::asio::awaitable<std::expected<void, std::string>>(App&, std::string, bool)>;
    // Builds a handler for commands with one boolean "value". The command name is passed in only
    // for the error text. As with flag, the captures are used while the coroutine runs, so the
    // closure has to outlive it.
    auto bool_setter = [](std::string command, Setter fn) -> Co {
      return [command, fn](App& app, Request req) -> Answer {
        const json& a = args_of(req);
        auto it = a.find("value");
        // A value of another type, such as 1 or "true", is refused with the same message as a
        // missing one, before the window is touched.
        if (it == a.end() || !it->is_boolean())
          co_return std::unexpected(fmt::format("{}: missing required key value", command));
        const bool value = it->get<bool>();
        auto r = co_await fn(app, target(req), value);
        co_return done(r);
      };
    };
    // The small lambda is no coroutine itself: it hands back the App's awaitable, which
    // bool_setter then awaits. The label is its own copy and can be moved on.
    on_co("set_always_on_top", bool_setter("set_always_on_top", [](App& a, std::string l, bool v) { return a.async_set_always_on_top(std::move(l), v); }));
    on_co("set_fullscreen", bool_setter("set_fullscreen", [](App& a, std::string l, bool v) { return a.async_set_fullscreen(std::move(l), v); }));
    on_co("set_resizable", bool_setter("set_resizable", [](App& a, std::string l, bool v) { return a.async_set_resizable(std::move(l), v); }));
    on_co("set_size", [](App& app, Request req) -> Answer {
      std::string label = target(req);
      // A missing "value" becomes null, which size_arg refuses. What comes back is in logical
      // pixels whichever form the page sent, and the label is passed by copy because the resize
      // below needs it too.
      auto s = co_await size_arg(app, label, args_of(req).value("value", json()));
      if (!s) co_return std::unexpected(s.error());
      auto r = co_await app.async_set_inner_size(label, s->first, s->second);
      co_return done(r);
    });
    // Windows are moved by the page's drag regions (CSS app-region) in this shell; the command is
    // answered honestly rather than pretending to start a drag.
    on("start_dragging", [](App&, const Request&) -> std::expected<Reply, std::string> {
      // Answering with an error lets the page's call fail visibly; a success here would suggest
      // that a drag had begun.
      return std::unexpected(std::string("start_dragging: windows are dragged by their drag regions in this shell"));
    });
    on("cursor_position", [](App&, const Request&) -> std::expected<Reply, std::string> {
      return std::unexpected(std::string("cursor_position: not available in this shell"));
    });
    // Mobile-only queries.
    on("activity_name", [](App&, const Request&) -> std::expected<Reply, std::string> {
      return std::unexpected(std::string("activity_name: not available on this platform"));
    });
    on("scene_identifier", [](App&, const Request&) -> std::expected<Reply, std::string> {
      return std::unexpected(std::string("scene_identifier: not available on this platform"));
    });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_window_set() { return std::make_unique<WindowSet>(); }

}  // namespace tavlo::shell::plugins
