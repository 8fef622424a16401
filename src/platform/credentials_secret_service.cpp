// Credentials in the Secret Service (gnome-keyring, KWallet and others) through libsecret. A slot is
// one item of the default collection with the attributes service and username.
//
// libsecret's asynchronous calls run on the GLib loop (glib_loop.hpp): D-Bus answers arrive there and
// are handed to the waiting coroutine; a deadline that passes first cancels the call.
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "platform/await.hpp"
#include "platform/glib_loop.hpp"

namespace tavlo::platform {
namespace {

// The schema's name is left out of matching, so items that other programs stored under the same
// two attributes are found too. It is static because libsecret's calls get its address and run on
// after the caller has returned.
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

// Accepts null, which finish_store passes when the store reports failure without an error.
std::string store_error(const GError* e) {
  return fmt::format("secret service: {}", e && e->message ? e->message : "unknown error");
}

// Held as a plain tick count in an atomic, so it can be changed while calls on other threads read
// it.
std::atomic<std::chrono::steady_clock::duration::rep> deadline_ticks{
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(kCredentialDeadline).count()};

std::chrono::steady_clock::duration deadline() {
  return std::chrono::steady_clock::duration(deadline_ticks.load());
}

// Whole seconds are shown as seconds and the rest as milliseconds: 30000 ms reads "30 s", 1500 ms
// reads "1500 ms".
std::string timeout_text(std::string_view what, std::chrono::steady_clock::duration waited) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  return ms % 1000 == 0 ? fmt::format("secret service: no answer to the {} within {} s", what, ms / 1000)
                        : fmt::format("secret service: no answer to the {} within {} ms", what, ms);
}

// One call of the store: `begin` starts it on the GLib loop with a cancellable and the completion's
// user data (a heap copy of the delivery, which the completion frees); `finish` reads its result there.
template <class T>
using Finish = T (*)(GAsyncResult*);

// Carries the delivery through C's single user pointer. It belongs to the running libsecret call
// from begin until completed takes it back.
template <class T>
struct Pending {
  Deliver<T> deliver;
  Finish<T> finish;
};

// Runs on the GLib loop once per started call, also after a cancellation, so the Pending is freed
// on each of these paths. If the deadline has already settled the wait, the result is still
// collected and freed here, and the delivery drops it.
template <class T>
void completed(GObject*, GAsyncResult* result, gpointer user) {
  std::unique_ptr<Pending<T>> p(static_cast<Pending<T>*>(user));
  p->deliver(p->finish(result));
}

// Joins a callback-style libsecret call to a coroutine. T must be an expected with a string error,
// since the time-out is returned in the same form as a store error. The view in what is read after
// the suspension, so it must outlive the wait; the callers pass literals.
template <class T>
asio::awaitable<T> call_store(std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> begin,
                              Finish<T> finish, std::string_view what) {
  // Read once, so that the timer and the time-out text agree even if the deadline is changed
  // meanwhile.
  const auto wait = deadline();
  auto cancel = make_cancellable();
  StartDelivery<T> start = [begin = std::move(begin), finish, cancel](Deliver<T> deliver) -> std::function<void()> {
    // Captures copies, because this step may run on the GLib loop after the deadline has already
    // resumed the coroutine.
    on_glib_loop([begin, finish, cancel, deliver = std::move(deliver)] {
      begin(cancel.get(), &completed<T>, new Pending<T>{deliver, finish});
    });
    // Run when the deadline passes first. It asks for cancellation and frees nothing itself: the
    // cancelled call still completes, and completed cleans up.
    return [cancel] { cancel_on_glib_loop(cancel); };
  };
  auto r = co_await await_delivery<T>(std::move(start), wait);
  // An empty r means the deadline passed; an error from the store arrives as a value inside r.
  if (!r) co_return T(std::unexpected(timeout_text(what, wait)));
  co_return std::move(*r);
}

using ReadResult = std::expected<std::optional<std::string>, std::string>;
using DoneResult = std::expected<void, std::string>;

// Keeps three outcomes apart: an error, no item (an empty optional), and an item, whose secret may
// itself be an empty string.
ReadResult finish_lookup(GAsyncResult* result) {
  GError* raw = nullptr;
  ValuePtr value(secret_password_lookup_binary_finish(result, &raw));
  ErrorPtr error(raw);
  if (error) return std::unexpected(store_error(error.get()));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  // Built from the length, so a secret with NUL bytes comes back whole.
  return std::optional<std::string>(std::string(data, length));
}

DoneResult finish_store(GAsyncResult* result) {
  GError* raw = nullptr;
  const gboolean ok = secret_password_store_finish(result, &raw);
  ErrorPtr error(raw);
  if (error || !ok) return std::unexpected(store_error(error.get()));
  return {};
}

// The returned flag is ignored: false without an error means that nothing matched, which counts as
// removed.
DoneResult finish_clear(GAsyncResult* result) {
  GError* raw = nullptr;
  secret_password_clear_finish(result, &raw);
  ErrorPtr error(raw);
  if (error) return std::unexpected(store_error(error.get()));
  return {};
}

}  // namespace

void set_credential_deadline(std::chrono::steady_clock::duration d) { deadline_ticks.store(d.count()); }

asio::awaitable<ReadResult> read_credential(CredentialSlot slot) {
  // The slot is copied into the closure because its strings are read later, on the GLib loop. The
  // final nullptr ends the variadic attribute list and must stay.
  std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> begin =
      [slot](GCancellable* c, GAsyncReadyCallback done, gpointer user) {
        secret_password_lookup(schema(), c, done, user, "service", slot.service.c_str(), "username",
                               slot.user.c_str(), nullptr);
      };
  co_return co_await call_store<ReadResult>(std::move(begin), &finish_lookup, "lookup");
}

asio::awaitable<DoneResult> write_credential(CredentialSlot slot, std::string secret) {
  // Checked before the store is contacted: 2560 bytes pass, 2561 are refused.
  if (secret.size() > kMaxCredentialSecret)
    co_return std::unexpected(fmt::format("secret service: the secret has {} bytes, more than the limit of {}",
                                          secret.size(), kMaxCredentialSecret));
  std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> begin =
      [slot, secret = std::move(secret)](GCancellable* c, GAsyncReadyCallback done, gpointer user) {
        // The explicit length keeps NUL bytes in the secret. The value makes its own copy, and our
        // reference can go once the store call has been started.
        ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        // The name that keyring tools show for the item: user "ann" and service "mail" give
        // "ann.mail". Lookups go by the attributes, not by this label.
        const std::string label = fmt::format("{}.{}", slot.user, slot.service);
        secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), c, done, user,
                                     "service", slot.service.c_str(), "username", slot.user.c_str(), nullptr);
      };
  co_return co_await call_store<DoneResult>(std::move(begin), &finish_store, "store");
}

asio::awaitable<DoneResult> delete_credential(CredentialSlot slot) {
  // Uses the same two attributes as the store and the lookup; if they differed, the removal would
  // miss the item and still report success.
  std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> begin =
      [slot](GCancellable* c, GAsyncReadyCallback done, gpointer user) {
        secret_password_clear(schema(), c, done, user, "service", slot.service.c_str(), "username",
                              slot.user.c_str(), nullptr);
      };
  co_return co_await call_store<DoneResult>(std::move(begin), &finish_clear, "removal");
}

}  // namespace tavlo::platform
