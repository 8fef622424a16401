// The operating system's credential store: one secret per (service, user) slot.
// Linux backend: the Secret Service (credentials_secret_service.cpp).
//
// Every call waits on the store's own process (a keyring daemon, which may be hung or be waiting for
// the user to unlock it) without holding a thread: the coroutine suspends until the store answers or
// the call's deadline passes, and a call past its deadline ends with its own time-out text.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>

namespace tavlo::platform {

struct CredentialSlot {
  std::string service;
  std::string user;
};

// The largest secret a slot takes, in bytes (the limit of the Windows Credential Manager, kept on
// every platform so that a value stored on one is accepted on all).
inline constexpr std::size_t kMaxCredentialSecret = 2560;

// How long one call waits for the store (long enough for the user to answer an unlock prompt).
inline constexpr std::chrono::seconds kCredentialDeadline{30};
// The deadline that the calls use from now on (tests shorten it); the default is kCredentialDeadline.
void set_credential_deadline(std::chrono::steady_clock::duration deadline);

// The stored secret's bytes, or none when the slot holds nothing.
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> read_credential(CredentialSlot slot);
// Creates the slot or replaces its secret.
boost::asio::awaitable<std::expected<void, std::string>> write_credential(CredentialSlot slot, std::string secret);
// Removes the slot; an empty slot counts as removed.
boost::asio::awaitable<std::expected<void, std::string>> delete_credential(CredentialSlot slot);

}  // namespace tavlo::platform
