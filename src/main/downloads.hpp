// Saving bytes that the interface holds into the user's Downloads folder, under a cleaned, free name.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "command/command.hpp"
#include "platform/download_names.hpp"

namespace tavlo::core {

using platform::kCleanNameBytes;
using platform::kMaxNameBytes;
using platform::numbered_name;
using platform::safe_download_name;
using platform::split_extension;

// The user's Downloads folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads.
std::expected<std::filesystem::path, std::string> downloads_folder();

// A new file in `folder` under `name`, or under the first free numbered name, opened for writing; the
// file is created exclusively, so an existing file (even one that appears meanwhile) is never opened.
struct FreeFile {
  base::UniqueFd fd;
  std::filesystem::path path;
};
std::expected<FreeFile, std::string> create_free_file(const std::filesystem::path& folder, const std::string& name);

// Writes `bytes` into `folder` under `name`, or under the first free numbered name; the file is
// created exclusively, so an existing file (even one that appears meanwhile) is never overwritten.
std::expected<std::filesystem::path, std::string> save_into(const std::filesystem::path& folder,
                                                            const std::string& name, const shell::Bytes& bytes);

// The text of an operating-system error number as the save commands report it: "<text> (os error N)".
std::string os_error(int err);

// The command: raw body, header x-file-name.
std::expected<std::string, std::string> save_download(cmd::Call& call);

}  // namespace tavlo::core
