// The window geometry kept between runs in ".window-state.json" of the application data directory:
// {"<label>": {"x":..,"y":..,"width":..,"height":..,"maximized":..,"fullscreen":..}}, physical pixels,
// outer position and inner size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace tavlo::shell {

struct WindowState {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool maximized = false, fullscreen = false;
};

inline constexpr const char* kWindowStateFile = ".window-state.json";

// A missing or unreadable file, and entries that do not read as a state, give nothing.
std::map<std::string, WindowState> load_window_state(const std::filesystem::path& file);
// Written to a temporary file beside it and renamed over it, so a crash never leaves half a file.
std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   const std::map<std::string, WindowState>& states);

}  // namespace tavlo::shell
