/*
 * Reads, writes and deletes one credential, whose slot customer_token_entry builds from the
 * manifest's identifier and a fixed user name. The three commands share that slot and wait on the
 * store as coroutines. Bytes read back pass through utf8_text before they reach the caller as
 * text.
 */
#include "secrets/commands.hpp"

#include <fmt/format.h>

#include "command/async_command.hpp"
#include "shell/manifest.hpp"

namespace tavlo::secrets {

platform::CredentialSlot customer_token_entry(const shell::App& app) {
  return {app.manifest().identifier, kTokenUser};
}

std::expected<std::string, std::string> utf8_text(std::string bytes) {
  const auto n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    // These bounds apply to the second byte only. Narrowing them refuses overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    // Stray continuation bytes, C0, C1 and F5 upwards match no branch and leave len at 0.
    if (len == 0) return std::unexpected(fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i));
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
      const auto cc = static_cast<unsigned char>(bytes[i + j]);
      // At a mismatch j counts the bytes accepted so far: E2 82 41 at index 0 fails at j = 2 and
      // reports 2 bytes.
      if (cc < (j == 1 ? lo : 0x80) || cc > (j == 1 ? hi : 0xBF))
        return std::unexpected(fmt::format("invalid utf-8 sequence of {} bytes from index {}", j, i));
    }
    // The text ended inside a sequence whose bytes were valid so far, such as E2 82 alone.
    if (j < len) return std::unexpected(fmt::format("incomplete utf-8 byte sequence from index {}", i));
    i += len;
  }
  return bytes;
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> token_secret_get(cmd::Call& call) {
  auto stored = co_await platform::read_credential(customer_token_entry(call.app));
  if (!stored) co_return std::unexpected(stored.error());
  // An empty slot is a success without a value, which callers can tell from a store failure.
  if (!*stored) co_return std::optional<std::string>();
  auto text = utf8_text(std::move(**stored));
  if (!text) co_return std::unexpected(text.error());
  co_return std::optional<std::string>(std::move(*text));
}

// The value is written without a UTF-8 check; token_secret_get checks it on reading.
boost::asio::awaitable<std::expected<void, std::string>> token_secret_set(cmd::Call& call, std::string value) {
  co_return co_await platform::write_credential(customer_token_entry(call.app), std::move(value));
}

boost::asio::awaitable<std::expected<void, std::string>> token_secret_delete(cmd::Call& call) {
  co_return co_await platform::delete_credential(customer_token_entry(call.app));
}

std::vector<cmd::CommandEntry> secrets_commands() {
  using cmd::Runs;
  // Listed as pool tasks; as coroutines they run on the runtime and hold no thread while the store answers.
  return {
      cmd::async_command("token_secret_get", Runs::TaskPool, {}, &token_secret_get, "secrets"),
      cmd::async_command("token_secret_set", Runs::TaskPool, {"value"}, &token_secret_set, "secrets"),
      cmd::async_command("token_secret_delete", Runs::TaskPool, {}, &token_secret_delete, "secrets"),
  };
}

cmd::Module secrets_module() { return {"secrets", secrets_commands(), {}}; }

}  // namespace tavlo::secrets
