// What comes from the release server: the archive's manifest and its checks, the package signature and
// the model file's digest check.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archivio/folders.hpp"

namespace tavlo::archivio {

// The platform key of the packages this build installs.
inline constexpr const char* kPlatformKey = "linux-x86_64";

struct Package {
  std::string url, signature;
  std::uint64_t size = 0;
};
struct AudioPack {
  std::map<std::string, Package> packages;
  Model model;
};
struct LocalModel {
  Model model;
  std::uint64_t min_ram_gb = 0;
};
struct Manifest {
  std::string version;
  std::map<std::string, Package> packages;
  std::vector<Model> models;
  std::optional<AudioPack> audio;
  std::optional<LocalModel> local;
};

// Reads the manifest's JSON text by its rules (a repeated key or a wrong type makes it unreadable), then
// checks its version and file names. Errors are the install's texts.
std::expected<Manifest, std::string> read_manifest(std::string_view body);
std::expected<void, std::string> check_manifest(const Manifest& m);

// Trimmed, strict base64 (padding required, nothing inside but the alphabet) decoded to UTF-8 text.
std::expected<std::string, std::string> decode_base64_text(std::string_view text);
// The package's minisign signature (base64 of the signature file) against the built-in key (base64 of
// the key file). Both algorithms are accepted. Gives the signature's trusted comment, which the key signed
// too.
std::expected<std::string, std::string> verify_engine_signature(std::string_view package, std::string_view signature,
                                                                std::string_view public_key_b64);
// Whether a trusted comment names `version` as the one its package was signed for (a token
// "version:<version>", tokens separated by spaces or tabs): the version a manifest announces is believed
// only so, and an old package cannot be passed off as a newer one.
bool signed_for_version(std::string_view trusted_comment, std::string_view version);
// Whether a digest equals the manifest's: both 64 characters, letters in any case.
bool same_digest(std::string_view digest, std::string_view manifest_digest);
// Gives the part file its name when its digest is the manifest's (letters in any case); deletes it otherwise.
std::expected<void, std::string> commit_model_file(const std::filesystem::path& folder, const Model& model,
                                                   std::string_view digest);

}  // namespace tavlo::archivio
