// Known folders of the user (XDG base directories and user directories).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::platform {

// Whether `text` (a path, a name, an argument or a header value from outside) holds a NUL byte. The
// system reads such a text only up to the NUL, so "..\0" would act as "..": it must never reach a
// file call or a child's arguments.
bool holds_nul(std::string_view text);
// Whether `name` names one entry of a folder and nothing else: not empty, not "." or "..", no "/" and
// no NUL.
bool plain_name(std::string_view name);

// Makes `dir` and every missing folder above it. The folders it makes are for the user alone (0700),
// and `dir` itself, when it is the user's own, is narrowed to 0700 (a folder an older run made wider).
std::expected<void, std::string> make_private_folder(const std::filesystem::path& dir);

// $HOME, else the password database's entry.
std::expected<std::filesystem::path, std::string> home_dir();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::expected<std::filesystem::path, std::string> data_home();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::expected<std::filesystem::path, std::string> config_home();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::expected<std::filesystem::path, std::string> cache_home();
// $XDG_STATE_HOME when absolute, else ~/.local/state.
std::expected<std::filesystem::path, std::string> state_home();
// The application data directory: data_home() joined with the application identifier.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view identifier);
// The download folder that the text of a user-dirs.dirs file names for the home folder `home`: the
// last XDG_DOWNLOAD_DIR line, indented or not, its value quoted or not, "$HOME" expanded, made lexical.
// None when no line names an absolute folder other than the home folder itself ("$HOME/" switches
// the folder off) or the value holds a NUL.
std::optional<std::filesystem::path> download_dir_of(std::string_view user_dirs, const std::filesystem::path& home);
// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads. The one answer
// for every module (the files saved there, and what the opener may open or show).
std::expected<std::filesystem::path, std::string> downloads_dir();
// $XDG_RUNTIME_DIR when it is an existing absolute folder, else the temporary folder.
std::filesystem::path runtime_dir();
// A folder for the user's sockets and locks that no other account can plant anything in:
// $XDG_RUNTIME_DIR when it is the user's own folder that nobody else may write, else "tavlo-<uid>" in
// the temporary folder, made 0700 and refused when another account owns it or it is a link.
std::expected<std::filesystem::path, std::string> private_runtime_dir();
// $TMPDIR when absolute, else /tmp.
std::filesystem::path temp_dir();

}  // namespace tavlo::platform
