// The three installs: the engine with its search models, the local chat model, and the audio pack. Each
// reads the manifest afresh and lays what it fetched into the Archivio tree so that a failure never
// leaves a half-installed engine in use. All three hold the one install lock for their whole run.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "archivio/download.hpp"

namespace tavlo::archivio {

// The manifest's version, once the engine (unless already current) and every model are in place.
boost::asio::awaitable<std::expected<std::string, std::string>> install_engine(std::filesystem::path archivio,
                                                                             ReleaseSource source,
                                                                             ProgressSink progress);
boost::asio::awaitable<std::expected<void, std::string>> install_local(std::filesystem::path archivio,
                                                                     ReleaseSource source, ProgressSink progress,
                                                                     std::string (*read_meminfo)() = nullptr);
boost::asio::awaitable<std::expected<void, std::string>> install_audio(std::filesystem::path archivio,
                                                                     ReleaseSource source, ProgressSink progress);

}  // namespace tavlo::archivio
