/*
 * Makes and reads the invite code, and makes and reads the device name by which a joining computer
 * proves it holds one. encode_ticket and decode_ticket mirror each other, the second testing the
 * checksum before it parses and then each field it keeps. For a join, the secret goes through
 * join_key, join_proof and join_name in that order, and parse_join_name takes the name apart again
 * on the other side. Nothing is kept between calls, so both sides agree only as long as these
 * formats stay the same.
 */
#include "sync/ticket.hpp"

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

namespace tavlo::engine::sync {
namespace {

constexpr std::string_view kPrefix = "tavlo-sync:";
// Half of a SHA-256 digest, 22 characters in base64url. Changing it makes decode_ticket refuse the
// codes already handed out.
constexpr std::size_t kChecksumBytes = 16;

std::string hex(const unsigned char* d, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

// Accepts only what hex writes: "2f" gives the byte 2 * 16 + 15 = 47, while "2F" or an odd length
// gives none. An empty text is valid and gives an empty string.
std::optional<std::string> unhex(std::string_view h) {
  if (h.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < h.size(); i += 2) {
    auto v = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = v(h[i]), lo = v(h[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// `n` counts characters, not bytes, so 64 stands for 32 bytes.
bool lower_hex(std::string_view s, std::size_t n) { return s.size() == n && unhex(s).has_value(); }

std::string b64url(std::string_view raw) {
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts the terminating NUL, which must not end up in the code.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::string> unb64url(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  // With no end pointer passed, libsodium fails unless the whole text was decoded, so a stray
  // character is refused rather than cutting the result short. The buffer is large enough because
  // four characters hold three bytes.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &n,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(n);
  return out;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> sha256(std::string_view data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> d{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d.data());
  return d;
}

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Syncthing's check character of 13 base32 characters.
char luhn32(std::string_view s) {
  // The weights alternate 1, 2, 1, and so on from the left. A character outside the alphabet
  // returns 0, which equals no base32 character.
  int factor = 1, sum = 0;
  for (char c : s) {
    auto at = kBase32.find(c);
    if (at == std::string_view::npos) return 0;
    int addend = factor * static_cast<int>(at);
    factor = factor == 2 ? 1 : 2;
    // Adds the two base-32 digits of the product: 2 * 20 = 40 becomes 1 + 8 = 9.
    addend = addend / 32 + addend % 32;
    sum += addend;
  }
  // For a sum of 70 the remainder is 6 and the check character is number 26, '2'. The outer
  // remainder turns 32 into 0 when the sum is a multiple of 32.
  return kBase32[(32 - sum % 32) % 32];
}

bool valid_port(std::string_view p) {
  // Five digits at most keep the value below 100000, so the sum cannot overflow and
  // parse_join_name can convert the port without a range error.
  if (p.empty() || p.size() > 5) return false;
  unsigned v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v >= 1 && v <= 65535;
}

// Looks at the characters and the length, not at whether the host exists or the address is well
// formed. A colon passes only inside brackets, so an IPv6 address without them is refused.
bool valid_host(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  if (h.front() == '[') {
    if (h.size() < 4 || h.back() != ']') return false;
    for (char c : h.substr(1, h.size() - 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
        return false;
    return true;
  }
  for (char c : h)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-')) return false;
  return h.front() != '-' && h.front() != '.';
}

}  // namespace

// Gives two characters per byte, so 32 bytes make a secret of the length decode_ticket wants. The
// result is empty when the random generator fails; callers must check for that.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) return {};
  return hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

std::string sha256_hex(std::string_view data) {
  auto d = sha256(data);
  return hex(d.data(), d.size());
}

bool same_secret(std::string_view a, std::string_view b) {
  // The sizes must be compared first, since CRYPTO_memcmp reads the same number of bytes from
  // both.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool valid_device_id(std::string_view id) {
  // 56 characters and the 7 dashes between the groups of seven, at positions 7, 15 and so on up to
  // 55.
  if (id.size() != 63) return false;
  std::string plain;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i % 8 == 7) {
      if (id[i] != '-') return false;
      continue;
    }
    if (kBase32.find(id[i]) == std::string_view::npos) return false;
    plain += id[i];
  }
  // The check characters follow a different grouping from the dashes: four runs of 14, each 13
  // characters and their check. `plain` holds exactly 56 characters here, so each view stays
  // inside it.
  for (std::size_t g = 0; g < 4; ++g) {
    std::string_view group(plain.data() + g * 14, 14);
    if (luhn32(group.substr(0, 13)) != group[13]) return false;
  }
  return true;
}

bool valid_address(std::string_view a) {
  if (a == "dynamic") return true;
  if (!a.starts_with("tcp://")) return false;
  a.remove_prefix(6);
  auto colon = a.rfind(':');
  if (colon == std::string_view::npos) return false;
  return valid_host(a.substr(0, colon)) && valid_port(a.substr(colon + 1));
}

bool valid_folder_id(std::string_view id) {
  if (!id.starts_with("tavlo-") || id.size() > 80 || id.size() < 7) return false;
  for (char c : id.substr(6))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// Does not check the fields: a ticket with a bad id or no addresses still gives a code, which
// decode_ticket then refuses.
std::string encode_ticket(const Ticket& t) {
  nlohmann::ordered_json j = {{"v", 1},           {"device", t.device},       {"addresses", t.addresses},
                              {"folder", t.folder}, {"secret", t.secret},     {"discovery", t.discovery},
                              {"relays", t.relays}};
  std::string payload = j.dump();
  // The sum covers the exact bytes carried in the code, so decoding never depends on how JSON is
  // written out again.
  auto sum = sha256(payload);
  return std::string(kPrefix) + b64url(payload) + "." +
         b64url(std::string_view(reinterpret_cast<const char*>(sum.data()), kChecksumBytes));
}

std::optional<Ticket> decode_ticket(std::string_view text) {
  // A code may reach us with line breaks or spaces that a mail or a chat put in.
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean += c;
  std::string_view s = clean;
  if (!s.starts_with(kPrefix) || s.size() > 4096) return std::nullopt;
  s.remove_prefix(kPrefix.size());
  // The base64url alphabet has no dot, so the first one is the separator; a second one makes the
  // checksum fail to decode.
  auto dot = s.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto payload = unb64url(s.substr(0, dot));
  auto sum = unb64url(s.substr(dot + 1));
  // The size test must come before the comparison below, which reads 16 bytes of `sum`.
  if (!payload || !sum || sum->size() != kChecksumBytes) return std::nullopt;
  auto want = sha256(*payload);
  if (CRYPTO_memcmp(want.data(), sum->data(), kChecksumBytes) != 0) return std::nullopt;
  // With exceptions off, text that is not JSON gives a discarded value, which is no object and is
  // refused next.
  auto j = nlohmann::json::parse(*payload, nullptr, false);
  if (!j.is_object() || j.value("v", 0) != 1) return std::nullopt;
  Ticket t;
  auto str = [&](const char* k, std::string& into) {
    if (!j.contains(k) || !j[k].is_string()) return false;
    into = j[k].get<std::string>();
    return true;
  };
  if (!str("device", t.device) || !str("folder", t.folder) || !str("secret", t.secret)) return std::nullopt;
  // The checksum shows only that the code arrived unchanged, so the contents still need their own
  // checks.
  if (!valid_device_id(t.device) || !valid_folder_id(t.folder) || !lower_hex(t.secret, 64)) return std::nullopt;
  if (!j.contains("addresses") || !j["addresses"].is_array() || j["addresses"].empty() || j["addresses"].size() > 32)
    return std::nullopt;
  for (const auto& a : j["addresses"]) {
    if (!a.is_string() || !valid_address(a.get<std::string>())) return std::nullopt;
    t.addresses.push_back(a.get<std::string>());
  }
  for (auto [k, into] : {std::pair{"discovery", &t.discovery}, std::pair{"relays", &t.relays}}) {
    // A missing flag stays false; one that is present but not a boolean refuses the whole code.
    if (!j.contains(k)) continue;
    if (!j[k].is_boolean()) return std::nullopt;
    *into = j[k].get<bool>();
  }
  return t;
}

std::string join_key(const std::string& secret_hex) {
  // Hashes the bytes the secret stands for, not its characters. Text that is not lowercase
  // hexadecimal is hashed as it is, so the same digits in upper case give another key.
  auto raw = unhex(secret_hex).value_or(secret_hex);
  return sha256_hex(raw);
}

std::string join_proof(const std::string& key_hex, const std::string& inviter, const std::string& joiner,
                       const std::string& folder) {
  auto key = unhex(key_hex).value_or(key_hex);
  // The order of the ids matters: swapping inviter and joiner gives another proof. The line breaks
  // keep neighbouring fields from running together.
  std::string msg = "tavlo-join\n" + inviter + "\n" + joiner + "\n" + folder;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(msg.data()),
       msg.size(), out, &n);
  return hex(out, n);
}

std::string join_name(std::uint16_t port, const std::string& proof_hex) {
  return "tavlo-join " + std::to_string(port) + " " + proof_hex;
}

// Checks the form only. An ordinary device name gives none, and a proof that parses must still be
// compared with the one join_proof gives.
std::optional<JoinName> parse_join_name(std::string_view name) {
  if (!name.starts_with("tavlo-join ")) return std::nullopt;
  name.remove_prefix(11);
  auto sp = name.find(' ');
  if (sp == std::string_view::npos || !valid_port(name.substr(0, sp))) return std::nullopt;
  JoinName out;
  out.port = static_cast<std::uint16_t>(std::stoi(std::string(name.substr(0, sp))));
  // Takes all that follows the second space, so trailing text makes the proof longer than 64
  // characters and it is refused below.
  out.proof = std::string(name.substr(sp + 1));
  if (!lower_hex(out.proof, 64)) return std::nullopt;
  return out;
}

}  // namespace tavlo::engine::sync
