// Known folders of the user (XDG base directories and user directories).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlo::platform {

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
// XDG_DOWNLOAD_DIR of user-dirs.dirs (with $HOME expanded), else ~/Downloads.
std::expected<std::filesystem::path, std::string> downloads_dir();
// $XDG_RUNTIME_DIR when it is an existing absolute folder, else the temporary folder.
std::filesystem::path runtime_dir();
// $TMPDIR when absolute, else /tmp.
std::filesystem::path temp_dir();

}  // namespace tavlo::platform
