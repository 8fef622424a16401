// The Archivio folder: its layout, its marker files and the checks made on it. Every check reads the disk
// afresh; nothing is cached.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavlo::archivio {

inline constexpr const char* kEngineProgram = "tavlo-archivio";
inline constexpr const char* kAudioProgram = "whisper-cli";

struct Model {
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;
  std::string url;  // where the release server has it
};

// "archivio" in the application data directory; nothing is created.
std::filesystem::path archivio_dir(const std::filesystem::path& app_data);

struct InstalledEngine {
  std::string version;
  std::filesystem::path folder;  // engine/<version>/
};
std::optional<InstalledEngine> engine_exe(const std::filesystem::path& archivio);
bool audio_ready(const std::filesystem::path& archivio);
std::optional<std::string> local_model(const std::filesystem::path& archivio);
bool model_present(const std::filesystem::path& folder, const Model& model);
std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string> conversation_files(
    const std::filesystem::path& archivio, const std::string& conversation);

// The computer's memory in whole GiB from the text of /proc/meminfo ("MemTotal: N kB"); 0 when unknown.
std::uint64_t ram_gb_from_meminfo(std::string_view meminfo);
// The same for this computer; the reader is injectable for tests.
std::uint64_t total_ram_gb(std::string (*read_meminfo)() = nullptr);

// Writes a file of the tree (a marker, `text` may be empty) whole beside the old one and renames it over
// it, so a full disk never leaves one cut short; the file is the user's alone (0600), also one an older
// version left readable by others. A link in its place is refused. Errors are "<file name>: <reason>".
std::expected<void, std::string> write_private_file(const std::filesystem::path& file, std::string_view text = {});

// A text file read whole, when it is valid UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& file);
// Whether `p` names a regular file (links followed); false on any error.
bool regular_file(const std::filesystem::path& p);
std::string trim(std::string_view s);

}  // namespace tavlo::archivio
