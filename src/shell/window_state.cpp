/*
 * Keeps the position, size and mode of windows in a JSON file, as one object keyed by window
 * label. Loading is lenient: an unreadable file gives an empty map, and an entry with unusable
 * geometry is skipped while the others still load. Saving writes the whole map anew, so labels
 * missing from it disappear from the file.
 */
#include "shell/window_state.hpp"

#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"

namespace tavlo::shell {
namespace fs = std::filesystem;
using json = nlohmann::json;

std::map<std::string, WindowState> load_window_state(const fs::path& file) {
  std::map<std::string, WindowState> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions off, broken JSON yields a discarded value, which fails the object test below.
  json j = json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) return out;
  for (auto& [label, v] : j.items()) {
    if (!v.is_object()) continue;
    auto num = [&](const char* k) -> std::optional<std::int64_t> {
      auto it = v.find(k);
      if (it == v.end() || !it->is_number_integer()) return std::nullopt;
      return it->get<std::int64_t>();
    };
    auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
    // The limits come before the narrowing casts, so these cannot change a value. A width of
    // 100000 passes; 0 or 100001 drops the entry.
    if (!x || !y || !w || !h || *w <= 0 || *h <= 0 || *w > 100000 || *h > 100000) continue;
    if (std::abs(*x) > 1000000 || std::abs(*y) > 1000000) continue;
    WindowState s;
    s.x = static_cast<std::int32_t>(*x);
    s.y = static_cast<std::int32_t>(*y);
    s.width = static_cast<std::uint32_t>(*w);
    s.height = static_cast<std::uint32_t>(*h);
    s.maximized = v.value("maximized", false);
    s.fullscreen = v.value("fullscreen", false);
    out[label] = s;
  }
  return out;
}

std::expected<void, std::string> save_window_state(const fs::path& file,
                                                   const std::map<std::string, WindowState>& states) {
  // Starting from an object makes an empty map save as {} and not as null.
  json j = json::object();
  for (auto& [label, s] : states)
    j[label] = {{"x", s.x}, {"y", s.y}, {"width", s.width}, {"height", s.height},
                {"maximized", s.maximized}, {"fullscreen", s.fullscreen}};
  std::error_code ec;
  // The error code is not examined; a failure to write is reported by the replacement below.
  fs::create_directories(file.parent_path(), ec);
  if (auto w = platform::replace_file(file, j.dump(2)); !w)
    return std::unexpected(fmt::format("cannot replace {}: {}", file.string(), w.error().message()));
  return {};
}

}  // namespace tavlo::shell
