// The invite code another computer pastes to join this archive, and the proof of it that the joining
// device shows the inviting one when it first connects.
//
// A code is "tavlo-sync:" + base64url(JSON) + "." + base64url(the first 16 bytes of the JSON's SHA-256):
// the checksum finds a code that was cut short or changed by hand. The JSON names the inviting device,
// the addresses it listens on, the shared folder and a one-time secret, and whether the two computers
// use global discovery and relays. The secret never travels on: the joining device derives a key from it
// and shows an HMAC of both devices' ids as its device name, which the inviting device checks against the
// keys of its own codes before it lets the device in. Syncthing's TLS, with both devices' certificates,
// carries that name, so nobody who did not hold the code can show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::engine::sync {

struct Ticket {
  std::string device;                  // the inviting device's id
  std::vector<std::string> addresses;  // "tcp://HOST:PORT", and "dynamic" with discovery
  std::string folder;                  // the shared folder's id
  std::string secret;                  // 64 lowercase hexadecimal characters, for one join
  bool discovery = false;
  bool relays = false;
};

std::string encode_ticket(const Ticket& t);
// None for a code that is not one, was cut short or was changed.
std::optional<Ticket> decode_ticket(std::string_view text);

// A Syncthing device id: eight groups of seven base32 characters with their Luhn check characters.
bool valid_device_id(std::string_view id);
// "tcp://HOST:PORT" with an IPv4 address, a bracketed IPv6 address or a host name, or "dynamic".
bool valid_address(std::string_view address);
bool valid_folder_id(std::string_view id);

// The key both sides derive from a code's secret (hex of its SHA-256), which is what the inviting
// device keeps of it.
std::string join_key(const std::string& secret_hex);
// What the joining device proves: HMAC-SHA256 under the key of both ids and the folder, in hex.
std::string join_proof(const std::string& key_hex, const std::string& inviter, const std::string& joiner,
                       const std::string& folder);
// The device name that carries the proof, with the port the joining device listens on.
std::string join_name(std::uint16_t port, const std::string& proof_hex);
struct JoinName {
  std::uint16_t port = 0;
  std::string proof;
};
std::optional<JoinName> parse_join_name(std::string_view name);

// Fixed-time comparison of two texts.
bool same_secret(std::string_view a, std::string_view b);
std::string random_hex(std::size_t bytes);
std::string sha256_hex(std::string_view data);

}  // namespace tavlo::engine::sync
