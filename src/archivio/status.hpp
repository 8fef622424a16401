// What the Archivio screen reads of the installation, and its switches and removal.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "archivio/state.hpp"

namespace tavlo::archivio {

// Older than 0.2: major 0 and minor below 2, unreadable parts counting as 0.
bool outdated_version(std::string_view version);
bool models_ready(const std::filesystem::path& archivio);

// Keys in the order the screen's record lists them.
nlohmann::ordered_json archivio_status(Archivio& state, const std::filesystem::path& archivio,
                                       std::string (*read_meminfo)() = nullptr);
std::expected<void, std::string> use_sync(Archivio& state, const std::filesystem::path& archivio, bool on);
std::expected<void, std::string> use_local(Archivio& state, const std::filesystem::path& archivio, bool on);
void remove_installation(Archivio& state, const std::filesystem::path& archivio, bool data);

}  // namespace tavlo::archivio
