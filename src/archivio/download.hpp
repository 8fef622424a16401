// Fetching from the release server: the manifest, one streamed transfer with its progress events, and
// one model file hashed while it streams to disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "archivio/release.hpp"

namespace tavlo::archivio {

// Where the install commands look: the release server's origin and the maker's public key (base64 of the
// key file).
struct ReleaseSource {
  std::string base;
  std::string public_key_b64;
  std::chrono::seconds stall{60};  // a transfer that receives nothing for this long ends
};

// Receives each progress event ({"what","done","total"}); a failed send is the receiver's business.
using ProgressSink = std::function<void(nlohmann::json)>;

struct Downloaded {
  std::string bytes;   // empty when a destination file was given
  std::string sha256;  // 64 lowercase hexadecimal digits
};

// GET `url`; the body into memory or into `destination`, hashed as it arrives. An event goes out after
// more than 1 MiB since the last one, and when the expected total is reached. A transfer that receives
// nothing for `stall` ends.
boost::asio::awaitable<std::expected<Downloaded, std::string>> download_stream(
    std::string url, std::string what, std::uint64_t expected_size, std::optional<std::filesystem::path> destination,
    ProgressSink progress, std::chrono::seconds stall = std::chrono::seconds(60));

// The model's file in `folder`: kept when present with its length and the manifest's digest (the file
// is read once to know), else fetched to "<file>.part" and committed by its digest.
boost::asio::awaitable<std::expected<void, std::string>> download_verified(
    std::filesystem::path folder, Model model, std::string what, ProgressSink progress,
    std::chrono::seconds stall = std::chrono::seconds(60));

// The manifest at `base` + "/archivio/manifest.json", read and checked.
boost::asio::awaitable<std::expected<Manifest, std::string>> fetch_manifest(
    std::string base, std::chrono::seconds stall = std::chrono::seconds(60));

// The standard reason phrase of an HTTP status ("404 Not Found"), "<unknown status code>" for others.
std::string status_text(long code);

}  // namespace tavlo::archivio
