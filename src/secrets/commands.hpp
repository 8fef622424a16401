// The single slot of the session tokens in the credential store: token_secret_get, _set, _delete.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include "command/command.hpp"
#include "platform/credentials.hpp"

namespace tavlo::secrets {

inline constexpr const char* kTokenUser = "shopify-customer-token";

// service = the application identifier, user = "shopify-customer-token".
platform::CredentialSlot customer_token_entry(const shell::App& app);

// Valid UTF-8 or the decoder's error text ("invalid utf-8 sequence of 1 bytes from index 3").
std::expected<std::string, std::string> utf8_text(std::string bytes);

// Each waits on the store without holding a thread (platform/credentials.hpp).
boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> token_secret_get(cmd::Call& call);
boost::asio::awaitable<std::expected<void, std::string>> token_secret_set(cmd::Call& call, std::string value);
boost::asio::awaitable<std::expected<void, std::string>> token_secret_delete(cmd::Call& call);

std::vector<cmd::CommandEntry> secrets_commands();
// This module as the application assembles it.
cmd::Module secrets_module();

}  // namespace tavlo::secrets
