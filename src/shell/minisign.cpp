/*
 * Checks a minisign signature over data held in memory and yields the trusted comment. Both texts
 * are split into lines and their base64 lines decoded into fixed layouts, then the key ids are
 * compared before the signature over the data is verified. A second signature, over the first one
 * plus the trusted comment, is verified last, so the comment is returned only after both pass.
 * Each failure ends the check with its own fault and text.
 */
#include "shell/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace tavlo::shell {
namespace {

// Empty lines inside the text are kept, since callers pick lines by index; a final line break adds
// none. "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::unexpected<MinisignError> fail(MinisignFault f, const char* text) {
  return std::unexpected(MinisignError{f, text});
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text, bool skip_whitespace) {
  if (sodium_init() < 0) return std::nullopt;
  // Decoding never lengthens the text (four characters give at most three bytes), so its own size
  // is enough room.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at a foreign character without failing, so the end
  // must be compared with the text's.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        skip_whitespace ? " \r\n" : nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::expected<std::string, MinisignError> minisign_verify(std::string_view key_file, std::string_view signature_file,
                                                   std::string_view data) {
  if (sodium_init() < 0) return fail(MinisignFault::bad_key, "the signature check could not start");
  auto key_lines = lines_of(key_file);
  if (key_lines.size() < 2) return fail(MinisignFault::bad_key, "the public key has no key line");
  auto key_bin = base64_decode(key_lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key; the copies below rely on this
  // size.
  if (!key_bin || key_bin->size() != 42 || key_bin->compare(0, 2, "Ed") != 0)
    return fail(MinisignFault::bad_key, "the public key is not a minisign key");
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
  std::memcpy(key_id.data(), key_bin->data() + 2, 8);
  std::memcpy(key.data(), key_bin->data() + 10, 32);

  auto sl = lines_of(signature_file);
  if (sl.size() < 4 || !sl[0].starts_with("untrusted comment:") || !sl[2].starts_with("trusted comment: "))
    return fail(MinisignFault::bad_signature, "the signature file lacks a line");
  auto sig = base64_decode(sl[1]);
  auto global = base64_decode(sl[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is a bare
  // 64.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return fail(MinisignFault::bad_signature, "the signature file holds a line that is not a signature");
  // "ED" signs a BLAKE2b hash of the data, "Ed" the data itself.
  bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0)
    return fail(MinisignFault::unknown_algorithm, "the signature uses an unknown algorithm");
  if (std::memcmp(sig->data() + 2, key_id.data(), 8) != 0)
    return fail(MinisignFault::other_key, "the signature was made with another key");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (prehashed) {
    // The full 64-byte hash length is part of the format; a shorter one would never verify.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.data());
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, bytes, data.size(), key.data());
  }
  if (rc != 0) return fail(MinisignFault::mismatch, "the signature does not match the data");
  std::string trusted = sl[2].substr(std::string_view("trusted comment: ").size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
  // which ties the comment to this signature.
  std::string signed_comment(reinterpret_cast<const char*>(sig_bytes), crypto_sign_BYTES);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.data()) != 0)
    return fail(MinisignFault::bad_comment, "the trusted comment does not match its signature");
  return trusted;
}

}  // namespace tavlo::shell
