// Credentials in the Secret Service (gnome-keyring, KWallet and others) through libsecret. A slot is
// one item of the default collection with the attributes service and username.
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>
#include <memory>

namespace tavlo::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string store_error(const GError* e) {
  return fmt::format("secret service: {}", e && e->message ? e->message : "unknown error");
}
}  // namespace

std::expected<std::optional<std::string>, std::string> read_credential(const CredentialSlot& slot) {
  GError* raw = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(schema(), nullptr, &raw, "service", slot.service.c_str(),
                                                    "username", slot.user.c_str(), nullptr));
  ErrorPtr error(raw);
  if (error) return std::unexpected(store_error(error.get()));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(data, length));
}

std::expected<void, std::string> write_credential(const CredentialSlot& slot, std::string_view secret) {
  if (secret.size() > kMaxCredentialSecret)
    return std::unexpected(fmt::format("secret service: the secret has {} bytes, more than the limit of {}",
                                       secret.size(), kMaxCredentialSecret));
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const std::string label = fmt::format("{}.{}", slot.user, slot.service);
  GError* raw = nullptr;
  const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value.get(), nullptr, &raw, "service", slot.service.c_str(),
                                                        "username", slot.user.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error || !ok) return std::unexpected(store_error(error.get()));
  return {};
}

std::expected<void, std::string> delete_credential(const CredentialSlot& slot) {
  GError* raw = nullptr;
  secret_password_clear_sync(schema(), nullptr, &raw, "service", slot.service.c_str(), "username",
                             slot.user.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::unexpected(store_error(error.get()));
  return {};
}

}  // namespace tavlo::platform
