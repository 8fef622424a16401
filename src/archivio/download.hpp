// Fetching from the release server: the manifest, one streamed transfer with its progress events, and
// one model file hashed while it streams to disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "archivio/release.hpp"

namespace tavlo::archivio {

// Where the install commands look: the release server's origin and the maker's public key (base64 of the
// key file).
struct ReleaseSource {
  std::string base;
  std::string public_key_b64;
};

// Receives each progress event ({"what","done","total"}); a failed send is the receiver's business.
using ProgressSink = std::function<void(nlohmann::json)>;

struct Downloaded {
  std::string bytes;   // empty when a destination file was given
  std::string sha256;  // 64 lowercase hexadecimal digits
};

// GET `url`; the body into memory or into `destination`, hashed as it arrives. An event goes out after
// more than 1 MiB since the last one, and when the expected total is reached.
std::expected<Downloaded, std::string> download_stream(const std::string& url, const std::string& what,
                                                       std::uint64_t expected_size,
                                                       const std::optional<std::filesystem::path>& destination,
                                                       const ProgressSink& progress);

// The model's file in `folder`: kept when present with its length, else fetched to "<file>.part" and
// committed by its digest.
std::expected<void, std::string> download_verified(const std::filesystem::path& folder, const Model& model,
                                                   const std::string& what,
                                                   const ProgressSink& progress);

// The manifest at `base` + "/archivio/manifest.json", read and checked.
std::expected<Manifest, std::string> fetch_manifest(const std::string& base);

// The standard reason phrase of an HTTP status ("404 Not Found"), "<unknown status code>" for others.
std::string status_text(long code);

}  // namespace tavlo::archivio
