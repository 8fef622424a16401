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

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "archivio/state.hpp"

namespace tavlo::archivio {

inline constexpr const char* kEngineOff = "Il motore dell'Archivio è spento";

// Starts the installed engine unless one runs. Waits for its ready line at most the state's
// `waits.engine_ready` without holding a thread; the engine's standard output is read on `io`.
boost::asio::awaitable<std::expected<void, std::string>> start_engine(Archivio& state, boost::asio::io_context& io,
                                                                    std::filesystem::path archivio,
                                                                    std::string language);
bool engine_running(Archivio& state);
// Ends the running engine, if any, and waits for its end (at most `waits.engine_exit`) without a thread.
// A start under way is waited for first, and the engine it started is the one ended.
boost::asio::awaitable<void> stop_engine(Archivio& state);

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
