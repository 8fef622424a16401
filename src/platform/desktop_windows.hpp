// What the desktop itself knows about the browser's windows and the screens: stacking above other
// windows, a fixed size the window manager keeps, and the monitors with their work areas. The browser's
// DevTools protocol offers none of these. X11 backend: desktop_windows_x11.cpp.
//
// Every call opens its own connection to the display, so any thread may call; each fails with a message
// (never throws) when no display is reachable, and the caller keeps its own fallback.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::platform::desktop {

// A top-level window of the desktop (an X window id on X11).
using NativeWindow = std::uint64_t;

// Physical pixels of the desktop.
struct Area {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct DesktopMonitor {
  std::string name;
  Area area;       // the whole monitor
  Area work_area;  // without the panels the window manager reserves
  bool primary = false;
};

// True when a desktop display can be reached (an X display on X11).
bool available();

// The top-level window whose title contains `title_part`, waiting up to `wait` for it to appear (a
// title set by the page reaches the desktop a moment later).
std::expected<NativeWindow, std::string> find_window_titled(std::string_view title_part,
                                                            std::chrono::milliseconds wait);

// The one window shown on the desktop by the process `pid` (its _NET_WM_PID on X11), waiting up to `wait`
// for it to be shown; a process that shows none or several gets an error.
std::expected<NativeWindow, std::string> find_only_window_of(int pid, std::chrono::milliseconds wait);

// False when `window` no longer exists.
bool window_exists(NativeWindow window);

// Asks the window manager to keep `window` above the others, or to stop doing so.
std::expected<void, std::string> set_above(NativeWindow window, bool on);
// Whether the window manager keeps `window` above the others.
std::expected<bool, std::string> is_above(NativeWindow window);

// Not resizable: the window's present size becomes its minimum and maximum. Resizable: no maximum, and
// `min_width` x `min_height` (physical pixels of the whole window) as the minimum when given.
std::expected<void, std::string> set_resizable(NativeWindow window, bool resizable,
                                               std::optional<std::uint32_t> min_width = std::nullopt,
                                               std::optional<std::uint32_t> min_height = std::nullopt);

// The size limits the window asks of the window manager; 0 where there is none.
struct SizeLimits {
  std::uint32_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};
std::expected<SizeLimits, std::string> size_limits(NativeWindow window);

// Every monitor of the desktop, the primary one first.
std::expected<std::vector<DesktopMonitor>, std::string> monitors();

// The desktop's scale factor (dots per inch / 96), 1 when it sets none.
double desktop_scale();

}  // namespace tavlo::platform::desktop
