/*
 * Looks for the CLI in an ordered list of folders and describes the environment its processes
 * start with. The search reads PATH, HOME and npm's configuration afresh on each call, so a CLI
 * installed in one of those folders while the application runs is found by the next lookup. The
 * path found is then handed to claude_command, which applies the shared environment rule. The
 * configuration is one value for the whole process, guarded by a mutex and copied in and out.
 */
#include "claude/cli.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "claude/text.hpp"
#include "shell/build_settings.hpp"

namespace tavlo::claude {
namespace fs = std::filesystem;

namespace {
std::mutex settings_mu;
// Callers hold settings_mu for as long as they use the returned reference. The defaults are built
// on first use, so a later change of the environment variable has no effect.
Settings& settings_slot() {
  static Settings s = [] {
    Settings d;
    // The built-in API host, unless the environment names another origin (the local demo server).
    const char* origin = std::getenv("TAVLO_API_ORIGIN");
    d.api_origin = origin && *origin ? std::string(origin) : std::string("https://") + tavlo::settings::api_host;
    while (d.api_origin.ends_with('/')) d.api_origin.pop_back();
    return d;
  }();
  return s;
}

// The environment wins over ~/.npmrc, and values that are not absolute are passed over. In the
// file the first usable line decides: with HOME=/home/u, "prefix = ~/.npm" gives /home/u/.npm.
std::optional<fs::path> npm_prefix() {
  for (const char* name : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return fs::path(v);
  }
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::nullopt;
  std::ifstream rc(fs::path(home) / ".npmrc");
  std::string line;
  while (std::getline(rc, line)) {
    auto t = std::string(trim(line));
    if (!t.starts_with("prefix")) continue;
    auto eq = t.find('=');
    // The whole key is compared, since the test above also lets through keys such as "prefix-x".
    if (eq == std::string::npos || trim(std::string_view(t).substr(0, eq)) != "prefix") continue;
    std::string value(trim(std::string_view(t).substr(eq + 1)));
    if (value.starts_with("~/")) value = std::string(home) + value.substr(1);
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}
}  // namespace

Settings settings() {
  std::lock_guard lock(settings_mu);
  return settings_slot();
}

void set_settings(Settings s) {
  std::lock_guard lock(settings_mu);
  settings_slot() = std::move(s);
}

std::optional<std::string> child_path_env() {
  const char* path = std::getenv("PATH");
  if (!path || !valid_utf8(path)) return std::nullopt;
  return std::string(path);
}

std::vector<fs::path> cli_folders() {
  std::vector<fs::path> out;
  std::string path = child_path_env().value_or("");
  std::string_view rest(path);
  // The last entry has no colon after it, so it is taken before the loop ends:
  // "/usr/bin::bin:/opt/x" yields /usr/bin and /opt/x.
  for (;;) {
    auto colon = rest.find(':');
    auto entry = rest.substr(0, colon);
    // Empty and relative entries would resolve against whatever the working folder happens to be.
    if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  const char* home = std::getenv("HOME");
  if (home && *home == '/') {
    out.push_back(fs::path(home) / ".local" / "bin");
    out.push_back(fs::path(home) / ".claude" / "local");
  }
  if (auto prefix = npm_prefix()) out.push_back(*prefix / "bin");
  return out;
}

std::optional<fs::path> find_claude_cli() {
  for (const auto& dir : cli_folders()) {
    fs::path candidate = dir / kCliName;
    struct stat st{};
    // X_OK alone would accept a folder, where the execute bit means permission to enter it.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

void strip_claude_env(platform::ProcessOptions& options) {
  if (auto path = child_path_env()) options.env_set["PATH"] = *path;
  options.env_remove.push_back("CLAUDECODE");
  options.env_remove_prefixes.push_back("CLAUDE_CODE_");
}

platform::ProcessOptions claude_command(const fs::path& cli) {
  platform::ProcessOptions o;
  o.program = cli;
  strip_claude_env(o);
  return o;
}

}  // namespace tavlo::claude
