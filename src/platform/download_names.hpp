// Names for files saved from outside text (downloads, files handed to the archive): one cleaner, so a
// name can never address another folder or a device, whichever module saves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavlo::platform {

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

}  // namespace tavlo::platform
