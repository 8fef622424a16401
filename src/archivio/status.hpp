// What the Archivio screen reads of the installation, and its switches and removal.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "archivio/state.hpp"

namespace tavlo::archivio {

// Older than 0.2: major 0 and minor below 2, unreadable parts counting as 0.
bool outdated_version(std::string_view version);
bool models_ready(const std::filesystem::path& archivio);

// Keys in the order the screen's record lists them.
nlohmann::ordered_json archivio_status(Archivio& state, const std::filesystem::path& archivio,
                                       std::string (*read_meminfo)() = nullptr);
// Each switch stops the engine (waiting for its end without a thread), so the next start reads it.
boost::asio::awaitable<std::expected<void, std::string>> use_sync(Archivio& state, std::filesystem::path archivio,
                                                                bool on);
boost::asio::awaitable<std::expected<void, std::string>> use_local(Archivio& state, std::filesystem::path archivio,
                                                                 bool on);
boost::asio::awaitable<void> remove_installation(Archivio& state, std::filesystem::path archivio, bool data);

}  // namespace tavlo::archivio
