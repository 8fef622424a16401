/*
 * Looks for an installed browser in a fixed order of preference and returns the first regular file
 * that matches, or nothing.
 */
#include "devtools/find_browser.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace tavlo::devtools {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<FoundBrowser> find_browser(const BrowserSearch& search) {
  struct Row {
    const char* name;
    const char* installed;
    std::vector<const char*> names;
  };
  static const std::vector<Row> rows = {
      {"Google Chrome", "opt/google/chrome/chrome", {"google-chrome", "google-chrome-stable"}},
      {"Microsoft Edge", "opt/microsoft/msedge/msedge", {"microsoft-edge", "microsoft-edge-stable"}},
      {"Brave", "opt/brave.com/brave/brave", {"brave-browser", "brave-browser-stable", "brave"}},
      {"Chromium", "usr/bin/chromium", {"chromium", "chromium-browser"}},
  };
  std::vector<fs::path> dirs;
  std::string path_text;
  if (search.path) {
    path_text = *search.path;
  } else if (const char* p = std::getenv("PATH")) {
    path_text = p;
  }
  // With "/usr/bin:bin", "/usr/bin" is kept, the relative "bin" is dropped, and start becomes 13,
  // past the size of 12, which ends the loop. Empty entries are dropped too, as they aren't
  // absolute.
  for (std::size_t start = 0; start <= path_text.size();) {
    auto end = path_text.find(':', start);
    if (end == std::string::npos) end = path_text.size();
    fs::path dir = path_text.substr(start, end - start);
    if (dir.is_absolute()) dirs.push_back(dir);
    start = end + 1;
  }
  for (const auto& row : rows) {
    // The install locations have no leading slash because joining an absolute path would discard
    // search.root.
    if (auto p = search.root / row.installed; is_file(p)) return FoundBrowser{row.name, p};
    for (const char* name : row.names)
      for (const auto& dir : dirs)
        if (auto p = dir / name; is_file(p)) return FoundBrowser{row.name, p};
  }
  return std::nullopt;
}

}  // namespace tavlo::devtools
