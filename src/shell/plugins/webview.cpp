// Web-view windows: the call window and its kind. A window made here always shows an application
// page; an address from the web is refused, so page script cannot open a remote page in a window
// that reaches the shell's command sets.
#include <fmt/format.h>

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// A colon ends a scheme only when it comes before the first slash. "mailto:x" has one, "pages/a:b"
// has none because its slash comes first, and "index.html?t=1:2" counts as having one since it
// contains no slash.
bool has_scheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  auto slash = url.find('/');
  return slash == std::string::npos || colon < slash;
}

bool valid_label(const std::string& l) {
  if (l.empty()) return false;
  // The loop variable is unsigned because std::isalnum is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (unsigned char c : l)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

std::optional<double> num(const json& o, std::string_view key) { return opt_number(o, key); }

class WebviewSet : public TableSet {
 public:
  WebviewSet() : TableSet("webview") {
    on_co("create_webview_window", [](App& app, Request req) -> boost::asio::awaitable<std::expected<Reply, std::string>> {
      const json& a = args_of(req);
      // The settings may sit in an "options" object or directly among the arguments; an "options"
      // of another type is passed over and the arguments themselves are read.
      const json& o = a.contains("options") && a["options"].is_object() ? a["options"] : a;
      WindowOptions w;
      w.label = o.value("label", std::string());
      if (!valid_label(w.label))
        co_return std::unexpected(fmt::format("create_webview_window: invalid window label {}", w.label));
      w.url = o.value("url", std::string("index.html"));
      // "//host/page" has no colon before its slash, so has_scheme lets it through, yet a browser
      // would resolve it to another host; hence the second test.
      if (has_scheme(w.url) || w.url.starts_with("//"))
        co_return std::unexpected(fmt::format(
            "create_webview_window: only the application's own pages may open here, not {}", w.url));
      w.remote = false;
      w.title = o.value("title", std::string());
      // Width and height are overwritten only when given, so the defaults of WindowOptions stand
      // otherwise. The limits below are optional themselves and stay empty when missing.
      if (auto v = num(o, "width")) w.width = *v;
      if (auto v = num(o, "height")) w.height = *v;
      w.min_width = num(o, "minWidth");
      w.min_height = num(o, "minHeight");
      w.max_width = num(o, "maxWidth");
      w.max_height = num(o, "maxHeight");
      // A centred window takes no position: x and y from the page are ignored when "center" is
      // true.
      if (!o.value("center", false)) {
        w.x = num(o, "x");
        w.y = num(o, "y");
      }
      w.resizable = o.value("resizable", true);
      w.visible = o.value("visible", true);
      w.focus = o.value("focus", true);
      w.always_on_top = o.value("alwaysOnTop", false);
      auto r = co_await app.async_create_window(std::move(w));
      if (!r) co_return std::unexpected(r.error());
      co_return ok();
    });
    on("get_all_webviews", [](App& app, const Request&) {
      json out = json::array();
      // Each window is reported as one web view that carries the window's own label.
      for (const auto& l : app.window_labels()) out.push_back({{"label", l}, {"windowLabel", l}});
      return ok(std::move(out));
    });
    on_co("webview_position", [](App& app, Request req) -> boost::asio::awaitable<std::expected<Reply, std::string>> {
      // The rectangle is fetched only so that an error for the window reaches the page; its
      // coordinates are not used, and the answer on success is the fixed origin 0, 0.
      auto r = co_await app.async_inner_rect(opt_string(args_of(req), "label").value_or(req.window));
      if (!r) co_return std::unexpected(r.error());
      co_return ok(json{{"x", 0}, {"y", 0}});
    });
    on_co("webview_size", [](App& app, Request req) -> boost::asio::awaitable<std::expected<Reply, std::string>> {
      // The web view has no size of its own here: the inner rectangle of its window is reported.
      auto r = co_await app.async_inner_rect(opt_string(args_of(req), "label").value_or(req.window));
      if (!r) co_return std::unexpected(r.error());
      co_return ok(json{{"width", r->width}, {"height", r->height}});
    });
    on("internal_toggle_devtools", [](App&, const Request&) -> std::expected<Reply, std::string> {
      return std::unexpected(std::string("internal_toggle_devtools: developer tools are not part of this build"));
    });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_webview_set() { return std::make_unique<WebviewSet>(); }

}  // namespace tavlo::shell::plugins
