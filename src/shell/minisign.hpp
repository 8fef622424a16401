// minisign signatures (Ed25519, legacy or BLAKE2b-prehashed), checked against a public key: shared by the
// self-updater and the archive's package installs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::shell {

enum class MinisignFault {
  bad_key,          // the public-key file cannot be read
  bad_signature,    // the signature file cannot be read
  unknown_algorithm,
  other_key,        // signed with a key of another id
  mismatch,         // the signature does not match the data
  bad_comment,      // the global signature over the trusted comment does not match
};

struct MinisignError {
  MinisignFault fault;
  std::string text;
};

// `key_file` and `signature_file` are the texts of the two minisign files (not their base64). Gives the
// trusted comment, once its own signature is checked too.
std::expected<std::string, MinisignError> minisign_verify(std::string_view key_file, std::string_view signature_file,
                                                   std::string_view data);

// Standard base64 with padding. `skip_whitespace`: spaces and line breaks inside are ignored.
std::optional<std::string> base64_decode(std::string_view text, bool skip_whitespace = true);

}  // namespace tavlo::shell
