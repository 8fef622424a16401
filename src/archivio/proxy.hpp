// The interface's way to the engine's HTTP API: path and method rules, the bearer token, and the
// engine's answer turned into a reply.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "archivio/engine.hpp"
#include "archivio/state.hpp"

namespace tavlo::archivio {

// Whether an API path may be sent: under "/api/", and no ".." in the path before "?" in any spelling
// (percent escapes decoded, "%2e" included). The query may hold dots.
bool api_path_allowed(std::string_view path);

// Paths the open dialog returned in this run, or inbox copies written by the native side: the only ones
// that may be handed to the engine to read.
void remember_readable_path(const std::string& path);
bool readable_path(const std::string& path);

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> archivio_api(Archivio& state, std::string method,
                                                                               std::string path,
                                                                               std::optional<nlohmann::json> body);
struct EngineAnswer {
  long status = 0;
  std::string body;
};
// One request with the bearer header and a client of its own, at most `deadline`; the client's text when
// it fails.
boost::asio::awaitable<std::expected<EngineAnswer, std::string>> engine_request(
    Connection c, std::string method, std::string path, std::optional<std::string> body = std::nullopt,
    std::chrono::milliseconds deadline = std::chrono::seconds(120));

boost::asio::awaitable<std::expected<std::string, std::string>> archivio_file(Archivio& state, std::string id);

}  // namespace tavlo::archivio
