#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace tavlo::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::expected<fs::path, std::string> xdg(const char* var, const char* fallback) {
  if (auto p = absolute_env(var)) return *p;
  auto home = home_dir();
  if (!home) return home;
  return *home / fallback;
}

}  // namespace

std::expected<fs::path, std::string> home_dir() {
  if (auto p = absolute_env("HOME")) return *p;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
    return fs::path(out->pw_dir);
  return std::unexpected(std::string("the home folder is unknown"));
}

std::expected<fs::path, std::string> data_home() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::expected<fs::path, std::string> config_home() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::expected<fs::path, std::string> cache_home() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::expected<fs::path, std::string> state_home() { return xdg("XDG_STATE_HOME", ".local/state"); }

std::expected<fs::path, std::string> app_data_dir(std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." || identifier == "..")
    return std::unexpected(std::string("invalid application identifier"));
  auto base = data_home();
  if (!base) return base;
  return *base / std::string(identifier);
}

std::expected<fs::path, std::string> downloads_dir() {
  auto home = home_dir();
  if (!home) return home;
  if (auto config = config_home()) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
      auto start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
      std::string value = line.substr(start + key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.rfind("$HOME", 0) == 0) value = home->string() + value.substr(5);
      while (value.size() > 1 && value.back() == '/') value.pop_back();
      fs::path p(value);
      // "$HOME/" alone means the folder is switched off; absolute paths only.
      if (p.is_absolute() && p.lexically_normal() != home->lexically_normal()) return p;
    }
  }
  return *home / "Downloads";
}

fs::path temp_dir() {
  if (auto p = absolute_env("TMPDIR")) return *p;
  return "/tmp";
}

fs::path runtime_dir() {
  if (auto p = absolute_env("XDG_RUNTIME_DIR")) {
    std::error_code ec;
    if (fs::is_directory(*p, ec)) return *p;
  }
  return temp_dir();
}

}  // namespace tavlo::platform
