// Replacing a file whole: the new content goes into a temporary file beside it, which is synced and then
// renamed over the old one, and the folder is synced after the rename. A reader sees the old file or the
// new one, never a part; a failure (a full disk, a crash) leaves the old file as it was and no
// temporary file behind.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavlo::platform {

struct ReplaceOptions {
  // The new file's mode when there was none; a file that is replaced keeps its own mode.
  mode_t mode = 0600;
  bool must_exist = false;      // fail with ENOENT when there is no file to replace
  bool must_not_exist = false;  // fail with EEXIST when there is one (the new file appears whole or not at all)
};

// Writes the new content into the temporary file's descriptor.
using FillFile = std::function<std::expected<void, std::error_code>(int fd)>;

// Replaces the entry `name` of the open folder `dir` (a plain name: no "/", no "..", no NUL). A link in
// its place is refused with ELOOP, and never followed or replaced.
std::expected<void, std::error_code> replace_file_at(int dir, const std::string& name, const FillFile& fill,
                                                     const ReplaceOptions& options = {});
std::expected<void, std::error_code> replace_file_at(int dir, const std::string& name, std::string_view bytes,
                                                     const ReplaceOptions& options = {});

// The same for a path; its folder must exist.
std::expected<void, std::error_code> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                                  const ReplaceOptions& options = {});

}  // namespace tavlo::platform
