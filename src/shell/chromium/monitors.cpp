// The desktop's monitors as the host reports them: from the X display when there is one, otherwise the
// screen as the page sees it.
#include "shell/chromium/host.hpp"

#include <cmath>

namespace tavlo::shell::chromium {

namespace {

Monitor desktop_monitor(const platform::desktop::DesktopMonitor& d, double scale) {
  Monitor m;
  m.name = d.name;
  m.area = {d.area.x, d.area.y, d.area.width, d.area.height};
  m.work_area = {d.work_area.x, d.work_area.y, d.work_area.width, d.work_area.height};
  m.scale = scale;
  return m;
}

std::int64_t overlap(const PhysicalRect& a, const PhysicalRect& b) {
  std::int64_t w = std::min<std::int64_t>(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width) -
                   std::max<std::int64_t>(a.x, b.x);
  std::int64_t h = std::min<std::int64_t>(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height) -
                   std::max<std::int64_t>(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The screen as the page sees it (where the desktop's monitors cannot be read: no X display), from the
// page's answer to `kScreenExpression`.
constexpr const char* kScreenExpression =
    "[screen.width, screen.height, screen.availLeft||0, screen.availTop||0, screen.availWidth,"
    " screen.availHeight, devicePixelRatio]";
std::expected<std::optional<Monitor>, std::string> page_screen(const std::expected<json, std::string>& m) {
  if (!m) return std::unexpected(m.error());
  if (!m->is_array() || m->size() != 7) return std::optional<Monitor>();
  double s = (*m)[6].get<double>();
  auto px = [s](const json& v) { return static_cast<std::int32_t>(std::lround(v.get<double>() * s)); };
  Monitor mon;
  mon.name = "screen";
  mon.scale = s;
  mon.area = {0, 0, static_cast<std::uint32_t>(px((*m)[0])), static_cast<std::uint32_t>(px((*m)[1]))};
  mon.work_area = {px((*m)[2]), px((*m)[3]), static_cast<std::uint32_t>(px((*m)[4])),
                   static_cast<std::uint32_t>(px((*m)[5]))};
  return std::optional<Monitor>(mon);
}

}  // namespace

asio::awaitable<std::expected<std::optional<Monitor>, std::string>> ChromiumHost::async_current_monitor(std::string label) {
  using Result = std::expected<std::optional<Monitor>, std::string>;
  auto w = need(label);
  if (!w) co_return std::unexpected(w.error());
  if (auto all = platform::desktop::monitors(); all && !all->empty()) {
    // The monitor holding most of the window; the primary one when the window is on none.
    const platform::desktop::DesktopMonitor* best = &all->front();
    auto outer = co_await async_outer_rect(label);
    if (outer) {
      std::int64_t most = 0;
      for (auto& d : *all) {
        std::int64_t o = overlap(*outer, {d.area.x, d.area.y, d.area.width, d.area.height});
        if (o > most) {
          most = o;
          best = &d;
        }
      }
    }
    co_return Result(std::optional<Monitor>(desktop_monitor(*best, (*w)->scale)));
  }
  auto m = co_await evaluate(*w, kScreenExpression);
  co_return page_screen(m);
}

asio::awaitable<std::expected<std::optional<Monitor>, std::string>> ChromiumHost::async_primary_monitor() {
  using Result = std::expected<std::optional<Monitor>, std::string>;
  auto all = co_await async_available_monitors();
  if (!all) co_return std::unexpected(all.error());
  if (all->empty()) co_return Result(std::optional<Monitor>());
  co_return Result(std::optional<Monitor>(all->front()));
}

asio::awaitable<std::expected<std::vector<Monitor>, std::string>> ChromiumHost::async_available_monitors() {
  auto w = find("main");
  if (!w) {
    auto all = app_windows();
    if (!all.empty()) w = all.front();
  }
  std::vector<Monitor> out;
  if (auto all = platform::desktop::monitors(); all && !all->empty()) {
    // The browser scales every monitor alike; its windows know by how much.
    const double scale = w ? w->scale.load() : platform::desktop::desktop_scale();
    for (auto& d : *all) out.push_back(desktop_monitor(d, scale));
    co_return out;
  }
  if (!w) co_return out;
  auto m = co_await async_current_monitor(w->label);
  if (!m) co_return std::unexpected(m.error());
  if (*m) out.push_back(**m);
  co_return out;
}
}  // namespace tavlo::shell::chromium
