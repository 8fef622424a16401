// Copying a finished call recording out of the data folder's calls/ folder into the user's Downloads
// folder, in a stream: a recording of three hours is never held whole in memory.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "command/command.hpp"

namespace tavlo::core {

// Whether `path` names one recording file of the calls/ folder as the recorder writes them: "calls/",
// a base of 1 to 120 characters of A-Z, a-z, 0-9, "_" and "-", then ".audio.m4a", ".audio.webm",
// ".mp4" or ".webm". Nothing else is ever read, whatever the page asks for.
bool recording_path(std::string_view path);

// Streams `data_dir`/`path` into `downloads` under the cleaned `name` (or the first free numbered
// form of it); the source is opened without following a link, and must be a regular file. A copy
// that fails leaves nothing behind. Gives the path of the new file.
std::expected<std::filesystem::path, std::string> copy_recording(const std::filesystem::path& data_dir, std::string_view path,
                                                                 const std::filesystem::path& downloads, std::string_view name);

// The command: {path, name}; the answer is the saved file's path.
std::expected<std::string, std::string> save_recording_download(cmd::Call& call, std::string path, std::string name);

}  // namespace tavlo::core
