// Finding a Chromium-family browser on this machine: the one lookup of the web view and the review browser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlo::devtools {

struct FoundBrowser {
  std::string name;             // "Google Chrome", "Microsoft Edge", "Brave" or "Chromium"
  std::filesystem::path path;   // the executable
};

// Where to look. `root` prefixes the fixed install locations (tests point it at a folder of their own);
// `path` is the search path of the names on PATH (none: the process's PATH).
struct BrowserSearch {
  std::filesystem::path root = "/";
  std::optional<std::string> path;
};

// Chrome, then Edge, then Brave, then Chromium: each at its install location, then by its names on PATH.
// A candidate counts only when it names an existing regular file.
std::optional<FoundBrowser> find_browser(const BrowserSearch& search = {});

}  // namespace tavlo::devtools
