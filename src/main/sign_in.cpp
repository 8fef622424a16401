/*
 * Opens a remote https page in its own window and watches its navigations for an address with the
 * callback scheme. sign_in_window numbers the attempt, closes earlier windows, creates the new one
 * with the filter, then fits and shows it. The filter and the destroyed handler share a flag, so a
 * window that delivered its callback does not also report being closed, and SIGN_IN_SEQ silences
 * windows that a later call replaced. The start address and the filtered ones go through the same
 * parser.
 */
#include "main/sign_in.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cmath>
#include <fmt/format.h>
#include <memory>

#include "base/url.hpp"

namespace tavlo::core {
namespace {

bool sign_in_label(const std::string& label) { return label.size() >= 7 && label.starts_with("sign-in"); }

std::string error_text(base::UrlError e) {
  switch (e) {
    case base::UrlError::NotAbsolute: return "relative URL without a base";
    case base::UrlError::ControlByte: return "invalid URL character";
    case base::UrlError::EmptyHost: return "empty host";
    case base::UrlError::InvalidHost: return "invalid domain character";
    case base::UrlError::InvalidIpv4: return "invalid IPv4 address";
    case base::UrlError::InvalidIpv6: return "invalid IPv6 address";
    case base::UrlError::InvalidPort: return "invalid port number";
  }
  return "invalid URL";
}

}  // namespace

std::expected<AbsoluteUrl, std::string> parse_absolute_url(std::string_view in) {
  auto url = base::parse_url(in);
  if (!url) return std::unexpected(error_text(url.error()));
  AbsoluteUrl out;
  out.scheme = url->scheme;
  if (!url->hierarchical) {
    out.serialized = url->scheme + ":" + url->opaque;
    return out;
  }
  // The sign-in page is named as written: a percent escape in its host is refused, not decoded.
  if (url->raw_host.find('%') != std::string::npos) return std::unexpected("invalid domain character");
  out.serialized = url->scheme + "://";
  if (url->userinfo) out.serialized += *url->userinfo + "@";
  out.serialized += url->host;
  // The scheme's default port is left out: for https, 443 disappears while 8443 is written as
  // ":8443".
  if (url->port && *url->port != base::default_port(url->scheme)) out.serialized += ":" + std::to_string(*url->port);
  out.serialized += url->path;
  if (url->query) out.serialized += "?" + *url->query;
  if (url->fragment) out.serialized += "#" + *url->fragment;
  return out;
}

SignInFit fit_sign_in_window(const shell::PhysicalRect& area, double s,
                             std::optional<std::pair<double, double>> frame, double W, double H) {
  // Allowances in logical pixels for a window that could not be measured. A measured frame is
  // divided by the scale: 64 physical pixels at scale 2 count as 32.
  double fw = 16, fh = 48;
  if (frame) {
    fw = std::max(frame->first, 0.0) / s;
    fh = std::max(frame->second, 0.0) / s;
  }
  auto fit = [&](double requested, double area_size, double allowance) {
    // With an area of 1920 x 1080 at scale 1.5, no frame and a request of 520 x 760, the width
    // stays 520 and the height becomes 1080 / 1.5 - 48 = 672. The outer size is then 804 x 1080,
    // which puts the window 558 pixels in and 0 down.
    const double v = std::min(requested, area_size / s - allowance);
    return std::isnan(v) ? requested : v;
  };
  SignInFit out;
  out.width = fit(W, area.width, fw);
  out.height = fit(H, area.height, fh);
  const auto outer_w = static_cast<std::int64_t>(std::round(s * (fw + out.width)));
  const auto outer_h = static_cast<std::int64_t>(std::round(s * (fh + out.height)));
  // Signed 64-bit arithmetic lets the difference fall below zero; it is then raised to 0, so a
  // window too large starts at the area's own edge.
  out.x = static_cast<std::int32_t>(area.x + std::max<std::int64_t>(std::int64_t(area.width) - outer_w, 0) / 2);
  out.y = static_cast<std::int32_t>(area.y + std::max<std::int64_t>(std::int64_t(area.height) - outer_h, 0) / 2);
  return out;
}

boost::asio::awaitable<void> fit_sign_in_window(shell::App& app, std::string label, double width, double height) {
  std::optional<shell::Monitor> monitor;
  if (app.has_window("main")) {
    auto m = co_await app.async_current_monitor("main");
    // The call can fail or succeed without a monitor; both cases go on to the primary one.
    if (m && *m) monitor = **m;
  }
  if (!monitor) {
    auto m = co_await app.async_primary_monitor();
    if (m && *m) monitor = **m;
  }
  if (!monitor) co_return;
  std::optional<std::pair<double, double>> frame;
  auto inner = co_await app.async_inner_rect(label);
  auto outer = co_await app.async_outer_rect(label);
  if (inner && outer)
    frame = std::pair{double(outer->width) - double(inner->width), double(outer->height) - double(inner->height)};
  const auto fit = fit_sign_in_window(monitor->work_area, monitor->scale, frame, width, height);
  (void)co_await app.async_set_inner_size(label, fit.width, fit.height);
  (void)co_await app.async_set_outer_position(label, fit.x, fit.y);
}

boost::asio::awaitable<void> close_sign_in_windows(shell::App& app) {
  for (const auto& label : app.window_labels())
    if (sign_in_label(label)) (void)co_await app.async_close_window(label);
}

boost::asio::awaitable<std::expected<void, std::string>> sign_in_window(cmd::Call& call, std::string url,
                                                                        std::string scheme) {
  // Both address checks come before the counter moves, so a refused address leaves an open sign-in
  // window current.
  auto parsed = parse_absolute_url(url);
  if (!parsed) co_return std::unexpected(parsed.error());
  if (parsed->scheme != "https") co_return std::unexpected(fmt::format("Not a web address: {}", url));
  shell::App& app = call.app;
  // fetch_add gives the old count, so with 4 stored this call becomes number 5. It must run before
  // the closing below: the destroyed handlers of older windows then see a number that is not
  // theirs and stay silent.
  const std::uint64_t n = SIGN_IN_SEQ.fetch_add(1) + 1;
  co_await close_sign_in_windows(app);

  const std::string label = fmt::format("sign-in-{}", n);
  // Shared ownership, because the filter and the event handler outlive this coroutine.
  auto handled = std::make_shared<std::atomic<bool>>(false);
  shell::WindowOptions options;
  options.label = label;
  options.url = parsed->serialized;
  options.remote = true;
  options.title = "Accedi";
  options.width = 520;
  options.height = 760;
  options.navigation_filter = [&app, scheme, label, handled](const std::string& address) {
    auto target = parse_absolute_url(address);
    if (!target) return false;
    // The comparison is exact and the parsed scheme is lower case, so `scheme` has to be passed in
    // lower case.
    if (target->scheme == scheme) {
      // The callback: hand it over once, refuse the navigation, and close the window.
      if (!handled->exchange(true)) app.emit("auth-window-callback", target->serialized);
      // The filter has to return its answer directly and cannot await, so the closing is spawned
      // on the runtime.
      if (app.has_window(label))
        boost::asio::co_spawn(app.runtime(), app.async_close_window(label), boost::asio::detached);
      return false;
    }
    return target->scheme == "https";
  };
  auto created = co_await app.async_create_window(std::move(options));
  if (!created) co_return std::unexpected(created.error());

  app.on_window_event(label, [&app, n, handled](shell::WindowEvent event) {
    if (event != shell::WindowEvent::Destroyed) return;
    if (!handled->load() && SIGN_IN_SEQ.load() == n) app.emit("auth-window-closed", nullptr);
  });
  // The size repeats options.width and options.height above; the two places must change together.
  co_await fit_sign_in_window(app, label, 520, 760);
  (void)co_await app.async_show_window(label);
  (void)co_await app.async_focus_window(label);
  co_return std::expected<void, std::string>();
}

boost::asio::awaitable<std::expected<void, std::string>> sign_in_window_close(cmd::Call& call) {
  // Raised before the closing, so that a window closed by this command no longer counts as current
  // and sends no "auth-window-closed".
  SIGN_IN_SEQ.fetch_add(1);
  co_await close_sign_in_windows(call.app);
  co_return std::expected<void, std::string>();
}

}  // namespace tavlo::core
