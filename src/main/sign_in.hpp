// The sign-in window: the web shop's sign-in page in a window of its own, with no access to any
// command. Its navigation filter catches the redirect to the callback scheme and hands that address
// to the interface ("auth-window-callback"); a window closed by the user while it is the current one
// reports "auth-window-closed".
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "command/command.hpp"

namespace tavlo::core {

// Counts sign_in_window and sign_in_window_close calls; a window is current while it equals its number.
inline std::atomic<std::uint64_t> SIGN_IN_SEQ{0};

struct AbsoluteUrl {
  std::string scheme;      // lower case
  std::string serialized;  // the address as written back
};
// An absolute URL: a scheme, and for http, https, ws, wss and ftp a host with an optional port.
std::expected<AbsoluteUrl, std::string> parse_absolute_url(std::string_view text);

struct SignInFit {
  double width = 0, height = 0;  // inner size, logical pixels
  std::int32_t x = 0, y = 0;     // outer position, physical pixels
};
// Fits a window of requested inner size W x H (logical) into a work area (physical pixels, scale s).
// `frame` is (outer - inner) in physical pixels per axis, or none when the sizes cannot be read.
SignInFit fit_sign_in_window(const shell::PhysicalRect& work_area, double scale,
                             std::optional<std::pair<double, double>> frame, double width, double height);

// Applies the fit to the window `label`, on the monitor of "main" or else the primary monitor.
boost::asio::awaitable<void> fit_sign_in_window(shell::App& app, std::string label, double width, double height);

// Asks every window whose label begins with "sign-in" to close.
boost::asio::awaitable<void> close_sign_in_windows(shell::App& app);

boost::asio::awaitable<std::expected<void, std::string>> sign_in_window(cmd::Call& call, std::string url,
                                                                        std::string scheme);
boost::asio::awaitable<std::expected<void, std::string>> sign_in_window_close(cmd::Call& call);

}  // namespace tavlo::core
