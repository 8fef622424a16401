/*
 * Works out from the Archivio's folder what is installed, reading the disk afresh at each call.
 * Small marker files name an engine version or a model; a name is trimmed, refused if it contains
 * a slash, and counts only if the file it leads to exists. An unreadable marker, a refused name
 * and a missing file all give the same "not there" answer. Helpers for private files and the
 * machine's memory size sit beside these checks.
 */
#include "base/fd.hpp"
#include "archivio/folders.hpp"

#include <charconv>
#include <fstream>
#include <iterator>

#include "claude/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/folders.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

// An error message carries the file's last name only, not its folder.
std::expected<void, std::string> write_private_file(const fs::path& file, std::string_view text) {
  if (auto w = platform::replace_file(file, text); !w)
    return std::unexpected(file.filename().string() + ": " + w.error().message());
  // The writer keeps the mode of a file it replaces.
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
  return {};
}

// For "  1.2\n", b is 2 and e is 4, so three characters remain: "1.2". Blank text returns early,
// because substr would throw on npos.
std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// With the error_code overload, a path that cannot be examined gives false instead of throwing.
bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// None stands for both an unreadable file and one that is not UTF-8; callers cannot tell them
// apart.
std::optional<std::string> read_text(const fs::path& file) {
  auto text = base::read_file(file);
  if (!text || !claude::valid_utf8(*text)) return std::nullopt;
  return text;
}

fs::path archivio_dir(const fs::path& app_data) { return app_data / "archivio"; }

// The marker alone is not enough: without the program in the named folder, the engine counts as
// not installed.
std::optional<InstalledEngine> engine_exe(const fs::path& archivio) {
  auto text = read_text(archivio / "engine" / "current");
  if (!text) return std::nullopt;
  std::string version = trim(*text);
  // A version names one folder below engine/: nothing that could leave it.
  if (version.empty() || version == "." || version == ".." || version.find('/') != std::string::npos ||
      version.find('\0') != std::string::npos)
    return std::nullopt;
  fs::path folder = archivio / "engine" / version;
  if (!regular_file(folder / kEngineProgram)) return std::nullopt;
  return InstalledEngine{version, folder};
}

// Needs the marker, the program in audio/ and the model the marker names, which lies in models/.
bool audio_ready(const fs::path& archivio) {
  auto text = read_text(archivio / "audio" / "ready");
  if (!text || !regular_file(archivio / "audio" / kAudioProgram)) return false;
  std::string name = trim(*text);
  if (name.empty() || name.find('/') != std::string::npos || name == "..") return false;
  return regular_file(archivio / "models" / name);
}

// Tells only that the model is there. Whether it is used depends on local/on, which engine_args
// checks.
std::optional<std::string> local_model(const fs::path& archivio) {
  auto text = read_text(archivio / "local" / "ready");
  if (!text) return std::nullopt;
  std::string name = trim(*text);
  if (name.empty() || name.find('/') != std::string::npos || name == "..") return std::nullopt;
  if (!regular_file(archivio / "models" / name)) return std::nullopt;
  return name;
}

// Compares the length only; download_verified adds the digest. `ec` is tested first because
// file_size returns a huge value on failure.
bool model_present(const fs::path& folder, const Model& model) {
  std::error_code ec;
  auto size = fs::file_size(folder / model.file, ec);
  return !ec && size == model.size;
}

// Creates the anon folder if needed, but neither of the two files.
std::expected<std::pair<fs::path, fs::path>, std::string> conversation_files(const fs::path& archivio,
                                                                              const std::string& conversation) {
  if (auto made = platform::make_private_folder(archivio / "anon"); !made) return std::unexpected(made.error());
  return std::pair{archivio / "anon" / (conversation + ".json"), archivio / "anon" / (conversation + ".terms")};
}

// Returns 0 when the size cannot be told: no MemTotal line, another unit, or a bad number.
std::uint64_t ram_gb_from_meminfo(std::string_view meminfo) {
  while (!meminfo.empty()) {
    auto nl = meminfo.find('\n');
    std::string_view line = meminfo.substr(0, nl);
    // Cut off before the test below, so that `continue` moves on to the next line.
    meminfo.remove_prefix(nl == std::string_view::npos ? meminfo.size() : nl + 1);
    if (!line.starts_with("MemTotal:")) continue;
    std::string rest = trim(line.substr(9));
    if (!rest.ends_with(" kB")) return 0;
    std::string digits = trim(std::string_view(rest).substr(0, rest.size() - 3));
    std::uint64_t kib = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), kib);
    if (digits.empty() || err != std::errc() || end != digits.data() + digits.size()) return 0;
    // A larger value would lose its top bits in the shift by 10.
    if (kib > (~std::uint64_t(0) >> 10)) return 0;
    // KiB to bytes to whole GiB, rounded down: 16318412 kB gives 15.
    return (kib << 10) >> 30;
  }
  return 0;
}

// A given function supplies the text in place of /proc/meminfo; null reads the real file.
std::uint64_t total_ram_gb(std::string (*read_meminfo)()) {
  if (read_meminfo) return ram_gb_from_meminfo(read_meminfo());
  auto text = read_text("/proc/meminfo");
  return text ? ram_gb_from_meminfo(*text) : 0;
}

}  // namespace tavlo::archivio
