/*
 * Finds the user's standard folders and creates private ones. Each lookup takes an absolute path
 * from the environment first and otherwise builds a default, mostly under home_dir, so an unknown
 * home folder surfaces as the error of the functions that need it. The download folder is also
 * read from the user-dirs.dirs file in the config folder. Most functions only compute a path;
 * make_private_folder and private_runtime_dir also touch the disk and check owner and mode.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tavlo::platform {
namespace fs = std::filesystem;

namespace {

// A relative value is treated like an unset one, since its meaning would change with the working
// directory.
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

// System calls stop at the first NUL, so a path holding one would name a different, shorter path
// than the text shows.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && !holds_nul(name);
}

std::expected<void, std::string> make_private_folder(const fs::path& dir) {
  // The error number is passed in because building the message could change errno.
  auto fail = [&](int err) {
    return std::unexpected(fmt::format("{}: {} (os error {})", dir.string(), std::strerror(err), err));
  };
  if (holds_nul(dir.native()) || !dir.is_absolute()) return fail(EINVAL);
  fs::path cur = "/";
  for (const auto& c : dir.lexically_normal().relative_path()) {
    if (c.empty()) continue;
    cur /= c;
    // EEXIST is accepted for anything of that name, even a plain file; the next mkdir or the stat
    // below then reports it. Folders that already exist on the way keep their mode.
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  // Only a folder of this user is narrowed, and only by taking rights away: 0755 becomes 0700 and
  // 0550 becomes 0500. One owned by someone else is accepted as it is.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 0700) != 0)
    return fail(errno);
  return {};
}

std::expected<fs::path, std::string> home_dir() {
  if (auto p = absolute_env("HOME")) return *p;
  // getpwuid_r puts the strings `pw` points to into this buffer, so it must live until the path
  // has been copied out.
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

// Scans the text line by line for the download folder's assignment; nothing is returned when there
// is none or the last one is unusable. Each match clears `found` first, so an unusable later line
// also cancels a good earlier one.
std::optional<fs::path> download_dir_of(std::string_view text, const fs::path& home) {
  constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
  std::optional<fs::path> found;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    i = j + 1;
    auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start, key.size()) != key) continue;
    std::string_view v = line.substr(start + key.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The file is a shell fragment: the last assignment is the one that holds.
    found.reset();
    if (holds_nul(v)) continue;
    std::string value(v);
    // 5 is the length of "$HOME": with home /home/u, "$HOME/Files" becomes /home/u/Files. Other
    // variables are not expanded, and such a value fails the absolute test.
    if (value == "$HOME" || value.starts_with("$HOME/")) value = home.string() + value.substr(5);
    fs::path p = fs::path(value).lexically_normal();
    if (!p.is_absolute()) continue;
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    std::string h = home.lexically_normal().string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    // "$HOME/" alone switches the folder off: neither the home folder nor a folder above it is ever the
    // download folder (the opener would then reach every file of the user).
    auto up = fs::path(h).lexically_relative(s);
    // `up` leads from the candidate to the home folder. For home /home/u, the candidate /home/u
    // gives "." and /home gives "u", both refused; /home/u/Files gives ".." and is kept.
    if (!up.empty() && *up.begin() != "..") continue;
    found = fs::path(s);
  }
  return found;
}

std::expected<fs::path, std::string> downloads_dir() {
  auto home = home_dir();
  if (!home) return home;
  if (auto config = config_home()) {
    // A missing file reads as empty text, which leads to the default below.
    std::ifstream in(*config / "user-dirs.dirs", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto p = download_dir_of(text, *home)) return *p;
  }
  return (*home / "Downloads").lexically_normal();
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

namespace tavlo::platform {

// Unlike runtime_dir, takes XDG_RUNTIME_DIR only when this user owns it and no one else may write
// there. Otherwise it makes a folder per user under temp_dir, such as /tmp/tavlo-1000 for user id
// 1000.
std::expected<fs::path, std::string> private_runtime_dir() {
  struct stat st {};
  if (auto p = absolute_env("XDG_RUNTIME_DIR"))
    if (::stat(p->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
      return *p;
  fs::path dir = temp_dir() / fmt::format("tavlo-{}", ::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  // Whoever made it: it must be a real folder of this user's, or another account could take the lock
  // and the socket first.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  // lstat does not follow links, so a symbolic link placed under this name fails the folder test
  // even when it points to a folder of this user's. The owner is checked before the mode is
  // tightened.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} is not a folder of this user's", dir.string()));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
  return dir;
}

}  // namespace tavlo::platform
