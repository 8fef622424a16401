/*
 * Answers the application's commands for a review browser by sending it DevTools protocol calls.
 * iterate_start opens a session and iterate_stop takes it away and closes it; the page commands
 * between them look up the current session and fail when there is none. Replies are JSON whose
 * shape is checked before use, and errors go back as strings. The viewport command is the longest
 * path: it clears the earlier override, sizes the real window, waits for a steady layout and
 * emulates what is still missing.
 */
#include "iterate/commands.hpp"

#include <cmath>
#include <limits>

#include "iterate/session.hpp"

namespace tavlo::iterate {
using browser::ReviewSession;
using namespace std::chrono_literals;

namespace {

namespace asio = boost::asio;
using Session = std::shared_ptr<ReviewSession>;

struct Metrics {
  double inner_width = 0, inner_height = 0, outer_width = 0;
  bool operator==(const Metrics&) const = default;
};

// Only a failed call is an error. A value that is absent or not a number stays 0, which
// device_metrics_override later takes as "unknown".
asio::awaitable<std::expected<Metrics, std::string>> read_page_metrics(Session s) {
  json params = json{{"expression", "[innerWidth, innerHeight, outerWidth]"}, {"returnByValue", true}};
  auto r = co_await s->async_call("Runtime.evaluate", std::move(params), true);
  if (!r) co_return std::unexpected(r.error());
  Metrics m;
  const json* value = nullptr;
  if (r->is_object() && r->contains("result") && (*r)["result"].is_object() && (*r)["result"].contains("value"))
    value = &(*r)["result"]["value"];
  if (value && value->is_array()) {
    double* out[] = {&m.inner_width, &m.inner_height, &m.outer_width};
    for (std::size_t i = 0; i < 3; ++i)
      if (i < value->size() && (*value)[i].is_number()) *out[i] = (*value)[i].get<double>();
  }
  co_return m;
}

// Any failure becomes null, so callers can read members through member_or_null without a separate
// error path.
asio::awaitable<json> read_window_bounds(Session s, json window_id) {
  json params = json{{"windowId", window_id}};
  auto r = co_await s->async_call("Browser.getWindowBounds", std::move(params), false);
  if (!r || !r->is_object() || !r->contains("bounds")) co_return nullptr;
  co_return (*r)["bounds"];
}

// Reading a missing key of a const json with [] is undefined, hence the check first.
json member_or_null(const json& v, const char* key) {
  return v.is_object() && v.contains(key) ? v[key] : json();
}

// Best effort: failures are not reported, because iterate_viewport measures the page afterwards
// and emulates the width the window did not reach.
asio::awaitable<void> size_window(Session s, std::uint32_t outer_width) {
  auto w = co_await s->async_call("Browser.getWindowForTarget", json::object(), true);
  if (!w) co_return;
  json window_id = member_or_null(*w, "windowId");
  json bounds = member_or_null(*w, "bounds");
  auto state = member_or_null(bounds, "windowState");
  // A maximised, minimised or full-screen window does not take a width, so it goes back to normal
  // first.
  if (!(state.is_string() && state == "normal")) {
    json normal = json{{"windowId", window_id}, {"bounds", {{"windowState", "normal"}}}};
    (void)co_await s->async_call("Browser.setWindowBounds", std::move(normal), false);
    // The state changes some time after the call returns. This polls up to 20 times, 100 ms apart,
    // then goes on whatever the state.
    for (int i = 0; i < 20; ++i) {
      co_await platform::pause(100ms);
      auto bounds_now = co_await read_window_bounds(s, window_id);
      auto b = member_or_null(bounds_now, "windowState");
      if (b.is_string() && b == "normal") break;
    }
  }
  json wide = json{{"windowId", window_id}, {"bounds", {{"width", outer_width}}}};
  (void)co_await s->async_call("Browser.setWindowBounds", std::move(wide), false);
  // Gives the window system time to apply the width before it is read back.
  co_await platform::pause(150ms);
  auto now = co_await read_window_bounds(s, window_id);
  if (now.is_null()) co_return;
  auto width = member_or_null(now, "width");
  double got = width.is_number() ? width.get<double>() : 0;
  // If the width is off by more than a pixel, or could not be read (taken as 0), the request is
  // repeated once with the whole rectangle, keeping the position and height just read.
  if (std::abs(got - double(outer_width)) > 1) {
    json placed = json{{"windowId", window_id},
                       {"bounds",
                        {{"left", member_or_null(now, "left")},
                         {"top", member_or_null(now, "top")},
                         {"height", member_or_null(now, "height")},
                         {"width", outer_width}}}};
    (void)co_await s->async_call("Browser.setWindowBounds", std::move(placed), false);
    co_await platform::pause(150ms);
  }
}

}  // namespace

// Returns the smallest override that gives the page its width. A page within one pixel of it needs
// none, unless mobile behaviour is wanted.
std::optional<json> device_metrics_override(std::uint32_t width, bool mobile, double inner_width) {
  const bool matches = inner_width <= 0 || std::abs(inner_width - double(width)) <= 1;
  if (matches && !mobile) return std::nullopt;
  // A 0 means "do not override", so this switches on mobile behaviour and leaves the real size
  // alone.
  if (matches) return json{{"width", 0}, {"height", 0}, {"deviceScaleFactor", 0}, {"mobile", true}};
  // A page 500 wide that should be 390 gets width 390, while height and pixel ratio stay real.
  return json{{"width", width}, {"height", 0}, {"deviceScaleFactor", 0}, {"mobile", mobile}};
}

std::expected<json, std::string> browser_status(cmd::Call&) {
  return browser::browser_status_value(review_settings().search);
}

asio::awaitable<std::expected<void, std::string>> iterate_start(cmd::Call& call, std::string site, std::string url,
                                                                 std::string overlay, shell::Channel events) {
  // The strings are parameters by value, so they live in this coroutine's frame for as long as the
  // start is suspended.
  co_return co_await start_review_session(call.app, site, url, overlay, std::move(events));
}

asio::awaitable<std::expected<void, std::string>> iterate_stop(cmd::Call&, std::optional<shell::Channel> events) {
  auto session = take_review_session(events ? &*events : nullptr);
  // With no session taken there is nothing to close, and the command still succeeds.
  if (session) co_await close_browser(session);
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> iterate_front(cmd::Call&) {
  auto s = current_review_session();
  if (!s) co_return std::unexpected(s.error());
  if (auto r = co_await (*s)->async_call("Page.bringToFront", json::object(), true); !r)
    co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<void, std::string>> iterate_navigate(cmd::Call&, std::string url) {
  // Checked before the session is looked up, so a refused address is reported even when no browser
  // is open.
  if (auto ok = check_review_url(url); !ok) co_return std::unexpected(ok.error());
  auto s = current_review_session();
  if (!s) co_return std::unexpected(s.error());
  (void)co_await (*s)->async_call("Page.bringToFront", json::object(), true);
  // The result of bringing the page to the front is dropped: unlike in iterate_front, a failure
  // there does not stop the navigation.
  json target = json{{"url", url}};
  if (auto r = co_await (*s)->async_call("Page.navigate", std::move(target), true); !r)
    co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

asio::awaitable<std::expected<json, std::string>> iterate_eval(cmd::Call&, std::string expression,
                                                               std::optional<std::int64_t> context) {
  auto s = current_review_session();
  if (!s) co_return std::unexpected(s.error());
  // returnByValue asks for the JSON value instead of a remote handle; awaitPromise makes a promise
  // yield its settled value.
  json params{{"expression", std::move(expression)}, {"returnByValue", true}, {"awaitPromise", true}};
  if (context) params["contextId"] = *context;
  auto r = co_await (*s)->async_call("Runtime.evaluate", std::move(params), true);
  if (!r) co_return std::unexpected(r.error());
  if (!r->is_object()) co_return json();
  // Looked at before the result, because a script that throws is still a successful call and its
  // reply carries a result too. The message is the exception's description, else the general text,
  // else a fixed sentence.
  if (auto d = r->find("exceptionDetails"); d != r->end()) {
    if (d->is_object()) {
      if (auto e = d->find("exception"); e != d->end() && e->is_object())
        if (auto desc = e->find("description"); desc != e->end() && desc->is_string())
          co_return std::unexpected(desc->get<std::string>());
      if (auto t = d->find("text"); t != d->end() && t->is_string()) co_return std::unexpected(t->get<std::string>());
    }
    co_return std::unexpected(std::string("the page threw"));
  }
  if (auto res = r->find("result"); res != r->end() && res->is_object())
    if (auto v = res->find("value"); v != res->end()) co_return *v;
  // An expression that yields undefined has no "value" member and so comes back as null.
  co_return json();
}

asio::awaitable<std::expected<std::string, std::string>> iterate_screenshot(cmd::Call&, std::optional<Clip> clip) {
  auto s = current_review_session();
  if (!s) co_return std::unexpected(s.error());
  json params{{"format", "png"}};
  if (clip) {
    // Also refuses NaN: a comparison with it is false.
    if (!(clip->width >= 1) || !(clip->height >= 1))
      co_return std::unexpected(std::string("Nothing to capture there."));
    params["clip"] = {{"x", clip->x}, {"y", clip->y}, {"width", clip->width}, {"height", clip->height}, {"scale", 1}};
  }
  auto r = co_await (*s)->async_call("Page.captureScreenshot", std::move(params), true);
  if (!r) co_return std::unexpected(r.error());
  // The image stays the base64 text the protocol delivers; it is not decoded here.
  if (r->is_object())
    if (auto d = r->find("data"); d != r->end() && d->is_string()) co_return d->get<std::string>();
  co_return std::unexpected(std::string("The browser returned no image."));
}

asio::awaitable<std::expected<void, std::string>> iterate_viewport(cmd::Call&, std::uint32_t width, bool mobile) {
  auto got = current_review_session();
  if (!got) co_return std::unexpected(got.error());
  // A shared pointer of its own keeps the session object alive across all the waits below.
  auto s = *got;
  // Must come first: under an earlier override innerWidth would report the emulated width, and the
  // measurements below would be wrong.
  if (auto r = co_await s->async_call("Emulation.clearDeviceMetricsOverride", json::object(), true); !r)
    co_return std::unexpected(r.error());
  auto m = co_await read_page_metrics(s);
  if (!m) co_return std::unexpected(m.error());
  // The window's frame is the outer minus the inner width: 1456 - 1440 = 16, so a page of 390
  // needs a window of 406. A negative difference counts as 0.
  double frame = std::max(0.0, m->outer_width - m->inner_width);
  // Limited to the 32-bit range because converting a larger double to the integer would be
  // undefined.
  frame = std::min(std::floor(frame), double(std::numeric_limits<std::uint32_t>::max()));
  const std::uint32_t target = width == 0 ? 1440u : width + static_cast<std::uint32_t>(frame);  // wraps like u32
  co_await size_window(s, target);
  // Width 0 means "back to normal": the override is gone, the window is set to 1440, and nothing
  // is emulated, whatever `mobile` says.
  if (width == 0) co_return std::expected<void, std::string>();
  auto last = co_await read_page_metrics(s);
  if (!last) co_return std::unexpected(last.error());
  // The page lays itself out again after the window has changed. Up to ten readings, 100 ms apart,
  // are taken until two in a row are equal; after that the last one is used as it is.
  for (int i = 0; i < 10; ++i) {
    co_await platform::pause(100ms);
    auto next = co_await read_page_metrics(s);
    if (!next) co_return std::unexpected(next.error());
    const bool steady = *next == *last;
    last = next;
    if (steady) break;
  }
  // If the window could not shrink below 500 for a wanted 390, last->inner_width is 500 and the
  // override supplies the rest.
  auto params = device_metrics_override(width, mobile, last->inner_width);
  if (!params) co_return std::expected<void, std::string>();
  if (auto r = co_await s->async_call("Emulation.setDeviceMetricsOverride", std::move(*params), true); !r)
    co_return std::unexpected(r.error());
  co_return std::expected<void, std::string>();
}

// The names in braces are the argument names of each command, in the order of its handler's
// parameters after cmd::Call&; change both together.
std::vector<cmd::CommandEntry> iterate_commands() {
  using cmd::async_command;
  using cmd::command;
  using cmd::Runs;
  constexpr std::string_view m = "iterate";
  return {
      command("browser_status", Runs::Main, {}, &browser_status, m),
      async_command("iterate_start", Runs::Task, {"site", "url", "overlay", "events"}, &iterate_start, m),
      async_command("iterate_stop", Runs::Task, {"events"}, &iterate_stop, m),
      async_command("iterate_front", Runs::Task, {}, &iterate_front, m),
      async_command("iterate_navigate", Runs::Task, {"url"}, &iterate_navigate, m),
      async_command("iterate_eval", Runs::Task, {"expression", "context"}, &iterate_eval, m),
      async_command("iterate_screenshot", Runs::Task, {"clip"}, &iterate_screenshot, m),
      async_command("iterate_viewport", Runs::Task, {"width", "mobile"}, &iterate_viewport, m),
  };
}

cmd::Module iterate_module() { return {"iterate", iterate_commands(), &close_review_session}; }

}  // namespace tavlo::iterate
