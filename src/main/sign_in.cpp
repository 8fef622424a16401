#include "main/sign_in.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace tavlo::core {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return "";
}

bool forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '%':
      return true;
  }
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool sign_in_label(const std::string& label) { return label.size() >= 7 && label.starts_with("sign-in"); }

}  // namespace

std::expected<ParsedUrl, std::string> parse_absolute_url(std::string_view in) {
  // Leading and trailing C0 controls and spaces are ignored, tabs and newlines dropped.
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string text;
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

  std::size_t i = 0;
  if (text.empty() || !is_alpha(text[0])) return std::unexpected("relative URL without a base");
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.'))
    ++i;
  if (i >= text.size() || text[i] != ':') return std::unexpected("relative URL without a base");
  ParsedUrl out;
  out.scheme = text.substr(0, i);
  for (auto& c : out.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view rest = std::string_view(text).substr(i + 1);
  if (!is_special(out.scheme)) {
    out.serialized = out.scheme + ":" + std::string(rest);
    return out;
  }
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const auto auth_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  std::string userinfo;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = std::string(authority.substr(0, at + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority, port;
  if (host.starts_with("[")) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::unexpected("invalid IPv6 address");
      port = host.substr(close + 2);
    }
    host = host.substr(0, close + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::unexpected("empty host");
  std::string h(host);
  if (!h.starts_with("[")) {
    for (auto& c : h) {
      if (forbidden_host_char(c)) return std::unexpected("invalid domain character");
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  std::string p(port);
  for (char c : p)
    if (!is_digit(c)) return std::unexpected("invalid port number");
  if (!p.empty()) {
    while (p.size() > 1 && p.front() == '0') p.erase(0, 1);
    if (p.size() > 5 || std::stoul(p) > 65535) return std::unexpected("invalid port number");
    if (p == default_port(out.scheme)) p.clear();
  }
  std::string path(tail);
  for (auto& c : path) {
    if (c == '#' || c == '?') break;
    if (c == '\\') c = '/';
  }
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  out.serialized = out.scheme + "://" + userinfo + h + (p.empty() ? "" : ":" + p) + path;
  return out;
}

SignInFit fit_sign_in_window(const shell::PhysicalRect& area, double s,
                             std::optional<std::pair<double, double>> frame, double W, double H) {
  double fw = 16, fh = 48;
  if (frame) {
    fw = std::max(frame->first, 0.0) / s;
    fh = std::max(frame->second, 0.0) / s;
  }
  auto fit = [&](double requested, double area_size, double allowance) {
    const double v = std::min(requested, area_size / s - allowance);
    return std::isnan(v) ? requested : v;
  };
  SignInFit out;
  out.width = fit(W, area.width, fw);
  out.height = fit(H, area.height, fh);
  const auto outer_w = static_cast<std::int64_t>(std::round(s * (fw + out.width)));
  const auto outer_h = static_cast<std::int64_t>(std::round(s * (fh + out.height)));
  out.x = static_cast<std::int32_t>(area.x + std::max<std::int64_t>(std::int64_t(area.width) - outer_w, 0) / 2);
  out.y = static_cast<std::int32_t>(area.y + std::max<std::int64_t>(std::int64_t(area.height) - outer_h, 0) / 2);
  return out;
}

boost::asio::awaitable<void> fit_sign_in_window(shell::App& app, std::string label, double width, double height) {
  std::optional<shell::Monitor> monitor;
  if (app.has_window("main")) {
    auto m = co_await app.async_current_monitor("main");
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
  auto parsed = parse_absolute_url(url);
  if (!parsed) co_return std::unexpected(parsed.error());
  if (parsed->scheme != "https") co_return std::unexpected(fmt::format("Not a web address: {}", url));
  shell::App& app = call.app;
  const std::uint64_t n = SIGN_IN_SEQ.fetch_add(1) + 1;
  co_await close_sign_in_windows(app);

  const std::string label = fmt::format("sign-in-{}", n);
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
    if (target->scheme == scheme) {
      // The callback: hand it over once, refuse the navigation, and close the window.
      if (!handled->exchange(true)) app.emit("auth-window-callback", target->serialized);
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
  co_await fit_sign_in_window(app, label, 520, 760);
  (void)co_await app.async_show_window(label);
  (void)co_await app.async_focus_window(label);
  co_return std::expected<void, std::string>();
}

boost::asio::awaitable<std::expected<void, std::string>> sign_in_window_close(cmd::Call& call) {
  SIGN_IN_SEQ.fetch_add(1);
  co_await close_sign_in_windows(call.app);
  co_return std::expected<void, std::string>();
}

}  // namespace tavlo::core
