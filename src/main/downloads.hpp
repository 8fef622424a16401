// Saving bytes that the interface holds into the user's Downloads folder, under a cleaned, free name.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "command/command.hpp"

namespace tavlo::core {

// Longest name a file may get here, in bytes (the file system's limit, with room for " (n)").
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kCleanNameBytes = 240;

// Turns any text into a file name that cannot address another folder or a device: bidirectional
// controls (U+202E and the like, which make a name pose as another type) are removed, forbidden and
// control characters become "_", white space and leading dots go, at most 200 characters (and 240
// bytes, cut on a character boundary), no trailing dot or space, "file" when nothing is left, and a
// reserved device name gets a "_" in front.
std::string safe_download_name(std::string_view name);

// "report.pdf" -> {"report", ".pdf"}; a dot only at the start or nowhere gives no extension.
std::pair<std::string, std::string> split_extension(const std::string& name);
// "{stem} ({n}){extension}", the stem cut on a character boundary so that the name fits in 255 bytes.
std::string numbered_name(const std::string& stem, const std::string& extension, std::uint64_t n);

// The user's Downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::expected<std::filesystem::path, std::string> downloads_folder();

// Writes `bytes` into `folder` under `name`, or under the first free numbered name; the file is
// created exclusively, so an existing file (even one that appears meanwhile) is never overwritten.
std::expected<std::filesystem::path, std::string> save_into(const std::filesystem::path& folder,
                                                            const std::string& name, const shell::Bytes& bytes);

// The command: raw body, header x-file-name.
std::expected<std::string, std::string> save_download(cmd::Call& call);

}  // namespace tavlo::core
