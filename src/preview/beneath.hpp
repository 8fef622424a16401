// File access below a folder that never follows a link: every component is opened with O_NOFOLLOW
// relative to the one above it, so nothing written or read through these calls can land outside the
// folder. The folder itself is opened as named (links followed).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/fd.hpp"

namespace tavlo::preview {

using Fd = base::UniqueFd;

using Components = std::vector<std::string>;

// The folder `dir` (links followed).
std::expected<Fd, std::error_code> open_folder(const std::filesystem::path& dir);
// Descends through `names` from `base` without following links; creates missing folders when `create`.
std::expected<Fd, std::error_code> open_beneath(int base, const Components& names, bool create);
// The whole file `names` below `base`; none when it (or a folder on the way) does not exist.
std::expected<std::optional<std::string>, std::error_code> read_beneath(int base, const Components& names);
// Writes `bytes` as the whole new content of `names` below `base`: into a temporary file beside it,
// then renamed over it. Missing folders on the way are created.
std::expected<void, std::error_code> write_beneath(int base, const Components& names, std::string_view bytes);
// Deletes the file `names` below `base`; a missing file counts as deleted.
std::expected<void, std::error_code> remove_beneath(int base, const Components& names);
// The entry names of the open folder `dir` (consumed), in the order the file system gives them.
std::expected<std::vector<std::string>, std::error_code> list_files(Fd dir);
// Reads the regular file `name` in the open folder `dir` without following a link.
std::expected<std::string, std::error_code> read_file_at(int dir, const std::string& name);
// Writes a whole file at a plain path through a temporary file and a rename.
std::expected<void, std::error_code> write_whole(const std::filesystem::path& file, std::string_view bytes);

// The text of a failure as the system words it.
std::string describe(const std::error_code& ec);

}  // namespace tavlo::preview
