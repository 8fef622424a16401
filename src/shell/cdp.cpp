/*
 * Matches DevTools commands sent over a transport with the answers that come back, and passes
 * everything else on as events. Each command gets a fresh id and a callback in `pending_`; an
 * answer, a failed send or the end of the connection takes the entry out under `mu_`, and whoever
 * took it runs the callback. Blocking, future-based and answerless calls all go through
 * `call_async`.
 */
#include "shell/cdp.hpp"

namespace tavlo::cdp {

Client::Client(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {
  transport_->start([this](std::string m) { handle(std::move(m)); }, [this] { handle_closed(); });
}

Client::~Client() { close(); }

void Client::close() {
  if (transport_) transport_->close();
  // If the transport has already reported its end, `closed_` makes this do nothing.
  handle_closed();
}

void Client::on_event(std::function<void(const Event&)> handler) {
  std::lock_guard lock(mu_);
  on_event_ = std::move(handler);
}

void Client::on_closed(std::function<void()> handler) {
  bool already = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) already = true;
    else on_closed_ = std::move(handler);
  }
  // A handler that comes after the end is run at once, since `handle_closed` has already taken its
  // one turn.
  if (already && handler) handler();
}

void Client::call_async(const std::string& method, json params, const std::string& session,
                        std::function<void(std::expected<json, CallError>)> done) {
  const auto id = ++next_id_;
  json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) msg["sessionId"] = session;
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      if (done) done(std::unexpected(CallError{0, "the connection is closed"}));
      return;
    }
    // Registered before sending, because the answer may arrive before `send` returns.
    pending_.emplace(id, std::move(done));
  }
  // Invalid UTF-8 in the parameters is replaced; the default error handler would throw here.
  auto sent = transport_->send(msg.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!sent) {
    std::function<void(std::expected<json, CallError>)> cb;
    {
      std::lock_guard lock(mu_);
      // The entry may be gone if the connection closed meanwhile; its callback has then been taken
      // and must not run twice.
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        cb = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (cb) cb(std::unexpected(CallError{0, sent.error()}));
  }
}

std::future<std::expected<json, CallError>> Client::call(const std::string& method, json params,
                                                         const std::string& session) {
  // Shared because `std::function` needs a copyable callable and a promise can only be moved.
  auto p = std::make_shared<std::promise<std::expected<json, CallError>>>();
  auto f = p->get_future();
  call_async(method, std::move(params), session, [p](std::expected<json, CallError> r) { p->set_value(std::move(r)); });
  return f;
}

std::expected<json, CallError> Client::call_wait(const std::string& method, json params, const std::string& session,
                                                 std::chrono::milliseconds timeout) {
  auto f = call(method, std::move(params), session);
  // A timeout leaves the entry in `pending_`; a late answer still fulfils the promise, which
  // nobody reads.
  if (f.wait_for(timeout) != std::future_status::ready)
    return std::unexpected(CallError{0, "no answer from the browser to " + method});
  return f.get();
}

void Client::notify(const std::string& method, json params, const std::string& session) {
  call_async(method, std::move(params), session, nullptr);
}

void Client::handle(std::string message) {
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return;
  if (auto id = msg.find("id"); id != msg.end() && id->is_number_unsigned()) {
    std::function<void(std::expected<json, CallError>)> cb;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end()) return;
      cb = std::move(it->second);
      pending_.erase(it);
    }
    // Commands from `notify` end here: their answer clears the entry and is dropped.
    if (!cb) return;
    if (auto err = msg.find("error"); err != msg.end()) {
      // For example `{"id":7,"error":{"code":5,"message":"no"}}` gives call 7 the error `{5,
      // "no"}`.
      cb(std::unexpected(CallError{err->value("code", 0), err->value("message", std::string("error"))}));
    } else {
      cb(msg.contains("result") ? std::move(msg["result"]) : json::object());
    }
    return;
  }
  if (auto m = msg.find("method"); m != msg.end() && m->is_string()) {
    Event ev{m->get<std::string>(), msg.contains("params") ? std::move(msg["params"]) : json::object(),
             msg.value("sessionId", std::string())};
    std::function<void(const Event&)> handler;
    {
      std::lock_guard lock(mu_);
      // Copied so that the handler runs without `mu_` and can send commands itself.
      handler = on_event_;
    }
    if (handler) handler(ev);
  }
}

void Client::handle_closed() {
  std::map<std::uint64_t, std::function<void(std::expected<json, CallError>)>> pending;
  std::function<void()> closed;
  {
    std::lock_guard lock(mu_);
    // Set under `mu_`, so `call_async` either sees it or has its entry in the map swapped out
    // below.
    if (closed_.exchange(true)) return;
    pending.swap(pending_);
    closed = std::move(on_closed_);
  }
  for (auto& [_, cb] : pending)
    if (cb) cb(std::unexpected(CallError{0, "the connection is closed"}));
  if (closed) closed();
}

}  // namespace tavlo::cdp
