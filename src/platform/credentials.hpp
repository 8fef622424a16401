// The operating system's credential store: one secret per (service, user) slot.
// Linux backend: the Secret Service (credentials_secret_service.cpp).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::platform {

struct CredentialSlot {
  std::string service;
  std::string user;
};

// The largest secret a slot takes, in bytes (the limit of the Windows Credential Manager, kept on
// every platform so that a value stored on one is accepted on all).
inline constexpr std::size_t kMaxCredentialSecret = 2560;

// The stored secret's bytes, or none when the slot holds nothing.
std::expected<std::optional<std::string>, std::string> read_credential(const CredentialSlot& slot);
// Creates the slot or replaces its secret.
std::expected<void, std::string> write_credential(const CredentialSlot& slot, std::string_view secret);
// Removes the slot; an empty slot counts as removed.
std::expected<void, std::string> delete_credential(const CredentialSlot& slot);

}  // namespace tavlo::platform
