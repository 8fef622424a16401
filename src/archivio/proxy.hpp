// The interface's way to the engine's HTTP API: path and method rules, the bearer token, and the
// engine's answer turned into a reply.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "archivio/engine.hpp"
#include "archivio/state.hpp"

namespace tavlo::archivio {

// An engine request's address as libcurl reads it: the same reading then builds the request, so what is
// judged is what the engine receives.
struct EngineAddress {
  std::shared_ptr<CURLU> handle;     // http://127.0.0.1 and the path; the port is set when it is sent
  std::string path;                  // as the engine receives it
  std::optional<std::string> query;  // after "?", when there is one
  std::string target() const { return query ? path + "?" + *query : path; }
};
// None for a path that the reading would change on the way (a fragment dropped, a byte rewritten), that
// holds "#", a space or a control byte, or that does not begin with "/".
std::optional<EngineAddress> read_engine_address(std::string_view path);

// Whether an API path may be sent: under "/api/", no ".." anywhere (the query included), and none in
// the path in any spelling of escapes ("%2e" included), no backslash, no NUL.
bool address_allowed(const EngineAddress& address);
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
