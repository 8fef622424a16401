// Window commands. Each takes the target window's `label` (the calling window when missing).
#include <fmt/format.h>

#include <mutex>
#include <set>

#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

std::string target(const Request& req) {
  const json& a = args_of(req);
  if (auto l = opt_string(a, "label"); l && !l->empty()) return *l;
  return req.window;
}

json rect_pos(const PhysicalRect& r) { return {{"x", r.x}, {"y", r.y}}; }
json rect_size(const PhysicalRect& r) { return {{"width", r.width}, {"height", r.height}}; }

json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", rect_pos(m.area)},
          {"size", rect_size(m.area)},
          {"workArea", {{"position", rect_pos(m.work_area)}, {"size", rect_size(m.work_area)}}},
          {"scaleFactor", m.scale}};
}

template <class T>
std::expected<Reply, std::string> done(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return ok();
}

// A size argument: {"width", "height"} or {"Logical": {...}} (logical pixels), {"Physical": {...}}
// (converted with the window's scale).
std::expected<std::pair<double, double>, std::string> size_arg(App& app, const std::string& label, const json& v) {
  auto read = [](const json& o) -> std::optional<std::pair<double, double>> {
    if (!o.is_object() || !o.contains("width") || !o.contains("height") || !o["width"].is_number() ||
        !o["height"].is_number())
      return std::nullopt;
    return std::pair{o["width"].get<double>(), o["height"].get<double>()};
  };
  if (v.is_object() && v.contains("Physical")) {
    auto s = read(v["Physical"]);
    if (!s) return std::unexpected(std::string("set_size: invalid size"));
    auto flags = app.window_flags(label);
    double scale = flags && flags->scale > 0 ? flags->scale : 1.0;
    return std::pair{s->first / scale, s->second / scale};
  }
  auto s = read(v.is_object() && v.contains("Logical") ? v["Logical"] : v);
  if (!s) return std::unexpected(std::string("set_size: invalid size"));
  return *s;
}

class WindowSet : public TableSet {
 public:
  WindowSet() : TableSet("window") {
    on("get_all_windows", [](App& app, const Request&) { return ok(app.window_labels()); });
    on("available_monitors", [](App& app, const Request&) -> std::expected<Reply, std::string> {
      auto ms = app.available_monitors();
      if (!ms) return std::unexpected(ms.error());
      json out = json::array();
      for (const auto& m : *ms) out.push_back(monitor_json(m));
      return ok(std::move(out));
    });
    on("current_monitor", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto m = app.current_monitor(target(req));
      if (!m) return std::unexpected(m.error());
      return ok(*m ? monitor_json(**m) : json(nullptr));
    });
    on("primary_monitor", [](App& app, const Request&) -> std::expected<Reply, std::string> {
      auto m = app.primary_monitor();
      if (!m) return std::unexpected(m.error());
      return ok(*m ? monitor_json(**m) : json(nullptr));
    });
    on("monitor_from_point", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      double x = a.value("x", 0.0), y = a.value("y", 0.0);
      auto ms = app.available_monitors();
      if (!ms) return std::unexpected(ms.error());
      for (const auto& m : *ms)
        if (x >= m.area.x && y >= m.area.y && x < m.area.x + static_cast<double>(m.area.width) &&
            y < m.area.y + static_cast<double>(m.area.height))
          return ok(monitor_json(m));
      return ok(nullptr);
    });
    on("inner_position", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto r = app.inner_rect(target(req));
      if (!r) return std::unexpected(r.error());
      return ok(rect_pos(*r));
    });
    on("outer_position", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto r = app.outer_rect(target(req));
      if (!r) return std::unexpected(r.error());
      return ok(rect_pos(*r));
    });
    on("inner_size", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto r = app.inner_rect(target(req));
      if (!r) return std::unexpected(r.error());
      return ok(rect_size(*r));
    });
    on("outer_size", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      auto r = app.outer_rect(target(req));
      if (!r) return std::unexpected(r.error());
      return ok(rect_size(*r));
    });
    auto flag = [](std::function<json(const WindowFlags&)> pick) {
      return [pick](App& app, const Request& req) -> std::expected<Reply, std::string> {
        auto f = app.window_flags(target(req));
        if (!f) return std::unexpected(f.error());
        return ok(pick(*f));
      };
    };
    on("is_visible", flag([](const WindowFlags& f) { return f.visible; }));
    on("is_focused", flag([](const WindowFlags& f) { return f.focused; }));
    on("is_fullscreen", flag([](const WindowFlags& f) { return f.fullscreen; }));
    on("is_maximized", flag([](const WindowFlags& f) { return f.maximized; }));
    on("is_minimized", flag([](const WindowFlags& f) { return f.minimized; }));
    on("is_resizable", flag([](const WindowFlags& f) { return f.resizable; }));
    on("is_always_on_top", flag([](const WindowFlags& f) { return f.always_on_top; }));
    on("is_decorated", flag([](const WindowFlags& f) { return f.decorated; }));
    on("title", flag([](const WindowFlags& f) { return f.title; }));
    on("scale_factor", flag([](const WindowFlags& f) { return f.scale; }));
    // Every window of this application can be closed, maximised, minimised and is enabled.
    on("is_closable", flag([](const WindowFlags&) { return true; }));
    on("is_maximizable", flag([](const WindowFlags&) { return true; }));
    on("is_minimizable", flag([](const WindowFlags&) { return true; }));
    on("is_enabled", flag([](const WindowFlags&) { return true; }));
    on("theme", flag([](const WindowFlags&) { return "light"; }));
    on("center", [](App& app, const Request& req) { return done(app.center_window(target(req))); });
    on("close", [](App& app, const Request& req) { return done(app.close_window(target(req))); });
    on("destroy", [](App& app, const Request& req) {
      std::string label = target(req);
      auto r = app.destroy_window(label);
      if (r) forget_window_listeners(label);
      return done(r);
    });
    on("set_focus", [](App& app, const Request& req) { return done(app.focus_window(target(req))); });
    on("internal_toggle_maximize", [](App& app, const Request& req) { return done(app.toggle_maximize(target(req))); });
    auto bool_setter = [](std::string command, std::function<std::expected<void, std::string>(App&, const std::string&, bool)> fn) {
      return [command, fn](App& app, const Request& req) -> std::expected<Reply, std::string> {
        const json& a = args_of(req);
        auto it = a.find("value");
        if (it == a.end() || !it->is_boolean()) return std::unexpected(fmt::format("{}: missing required key value", command));
        return done(fn(app, target(req), it->get<bool>()));
      };
    };
    on("set_always_on_top", bool_setter("set_always_on_top", [](App& a, const std::string& l, bool v) { return a.set_always_on_top(l, v); }));
    on("set_fullscreen", bool_setter("set_fullscreen", [](App& a, const std::string& l, bool v) { return a.set_fullscreen(l, v); }));
    on("set_resizable", bool_setter("set_resizable", [](App& a, const std::string& l, bool v) { return a.set_resizable(l, v); }));
    on("set_size", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      std::string label = target(req);
      auto s = size_arg(app, label, args_of(req).value("value", json()));
      if (!s) return std::unexpected(s.error());
      return done(app.set_inner_size(label, s->first, s->second));
    });
    // Windows are moved by the page's drag regions (CSS app-region) in this shell; the command is
    // answered honestly rather than pretending to start a drag.
    on("start_dragging", [](App&, const Request&) -> std::expected<Reply, std::string> {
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
