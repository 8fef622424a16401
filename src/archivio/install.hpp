// Laying a verified package into the Archivio tree: the safe unpacking and the engine's version swap.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "archivio/turns.hpp"

namespace tavlo::archivio {

// Held by every install for its whole run, so two installs never write the tree at once; an install that
// waits for it gives up its thread.
Turns& install_lock();

// Unpacks a gzip-compressed tar below `target`: regular files and folders only; links, device entries
// and paths with a ".." part are skipped, and an absolute path is placed below `target`. Errors are
// "unpack: {}".
std::expected<void, std::string> unpack_tar_gz(std::string_view bytes, const std::filesystem::path& target);

// Makes an unpacked package the user's alone, as the rest of the profile: folders and programs 0700,
// other files 0600; links are left as they are (unpacking makes none).
void keep_private(const std::filesystem::path& top);

// Stages the package as engine/<version>.part/, checks that it holds the engine, swaps it in as
// engine/<version>/, writes engine/current and removes the other version folders.
std::expected<void, std::string> install_engine_package(const std::filesystem::path& archivio,
                                                        const std::string& version, std::string_view bytes);

}  // namespace tavlo::archivio
