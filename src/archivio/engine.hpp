// The engine process: its start with a per-start token and the wait for its ready line, the running
// check, the stop, and the port and token that every call to its HTTP API needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "archivio/state.hpp"

namespace tavlo::archivio {

inline constexpr const char* kEngineOff = "Il motore dell'Archivio è spento";

// Starts the installed engine unless one runs. Waits for its ready line at most `ready_within`, on the
// caller's thread (a task of the blocking pool); once ready, the rest of its standard output is drained
// on `io`.
std::expected<void, std::string> start_engine(Archivio& state, boost::asio::io_context& io,
                                              const std::filesystem::path& archivio, const std::string& language,
                                              std::chrono::milliseconds ready_within = std::chrono::seconds(300));
bool engine_running(Archivio& state);
void stop_engine(Archivio& state);

struct Connection {
  std::uint16_t port = 0;
  std::string token;
};
std::expected<Connection, std::string> engine_connection(Archivio& state);

// The port of a ready line ({"event":"ready","port":N}), or none for any other line.
std::optional<std::uint16_t> ready_port(std::string_view line);
// 48 lowercase hexadecimal characters from 24 random bytes.
std::string new_token();
// The engine's command line after the program, from the marker files as they are now.
std::vector<std::string> engine_args(const std::filesystem::path& archivio, const std::filesystem::path& engine_folder,
                                     const std::string& language);

}  // namespace tavlo::archivio
