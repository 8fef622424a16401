/*
 * Matches replies to the calls that caused them and passes everything else on as raw messages and
 * events. Each call gets a fresh id and parks its callback in a map before the JSON goes to the
 * transport; the reader thread later takes the callback out and runs it. One mutex guards the map
 * and the handlers. Whoever removes an entry, whether reply, failed send, timeout or end of
 * connection, settles that call, so no callback runs twice.
 */
#include "devtools/client.hpp"

namespace tavlo::devtools {

Client::Client(std::unique_ptr<Transport> transport) : Client(std::move(transport), ClientOptions{}) {}

Client::Client(std::unique_ptr<Transport> transport, ClientOptions options)
    : transport_(std::move(transport)), options_(std::move(options)) {
  // Started last, with every member constructed, because the reader thread may deliver a message
  // before this constructor returns.
  transport_->start([this](std::string m) { handle(std::move(m)); }, [this] { handle_closed(); });
}

Client::~Client() { close(); }

void Client::close() {
  // The pending calls are failed here as well because the websocket transport mutes its callbacks
  // on close. If the transport did report the end, the second handle_closed() returns at once.
  if (transport_) transport_->close();
  handle_closed();
}

void Client::on_event(std::function<void(const Event&)> handler) {
  std::lock_guard lock(mu_);
  on_event_ = std::move(handler);
}

void Client::on_closed(std::function<void()> handler) {
  bool already = false;
  {
    // The check shares its mutex with handle_closed(), so a handler is either stored in time for
    // the end or run at once below, on the calling thread.
    std::lock_guard lock(mu_);
    if (closed_) already = true;
    else on_closed_ = std::move(handler);
  }
  if (already && handler) handler();
}

void Client::on_message(std::function<void(const json&)> handler) {
  std::lock_guard lock(mu_);
  on_message_ = std::move(handler);
}

void Client::call_async(const std::string& method, json params, const std::string& session,
                        std::function<void(std::expected<json, CallError>)> done) {
  send_call(method, std::move(params), session.empty() ? std::nullopt : std::optional<std::string>(session),
            std::move(done));
}

bool Client::forget(std::uint64_t id) {
  std::lock_guard lock(mu_);
  return pending_.erase(id) > 0;
}

std::uint64_t Client::send_call(const std::string& method, json params, std::optional<std::string> session,
                                std::function<void(std::expected<json, CallError>)> done) {
  const auto id = ++next_id_;
  json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (session) msg["sessionId"] = std::move(*session);
  {
    // handle_closed() sets closed_ and takes the map under this same mutex, so a call is either
    // refused here or parked in time to be failed there. Parking precedes sending because the
    // reply may arrive before send() returns.
    std::lock_guard lock(mu_);
    if (closed_) {
      if (done) done(std::unexpected(CallError{0, options_.closed_text}));
      return id;
    }
    pending_.emplace(id, std::move(done));
  }
  // The replace mode turns invalid UTF-8 into U+FFFD, where the default mode would throw.
  auto sent = transport_->send(msg.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!sent) {
    std::function<void(std::expected<json, CallError>)> cb;
    {
      std::lock_guard lock(mu_);
      // The end of the connection may have taken and failed this entry during the send.
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        cb = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (cb) cb(std::unexpected(CallError{0, sent.error()}));
  }
  return id;
}

std::future<std::expected<json, CallError>> Client::call(const std::string& method, json params,
                                                         const std::string& session) {
  auto p = std::make_shared<std::promise<std::expected<json, CallError>>>();
  auto f = p->get_future();
  call_async(method, std::move(params), session, [p](std::expected<json, CallError> r) { p->set_value(std::move(r)); });
  return f;
}

std::expected<json, CallError> Client::call_wait(const std::string& method, json params, const std::string& session,
                                                 std::chrono::milliseconds timeout) {
  auto p = std::make_shared<std::promise<std::expected<json, CallError>>>();
  auto f = p->get_future();
  const auto id = send_call(method, std::move(params), session.empty() ? std::nullopt : std::optional<std::string>(session),
                            [p](std::expected<json, CallError> r) { p->set_value(std::move(r)); });
  // If forget() returns false, another thread has already taken the callback and will fulfil the
  // promise, so get() below waits for that result.
  if (f.wait_for(timeout) != std::future_status::ready) {
    // Given up: its late reply is discarded, and the entry does not outlive the wait.
    if (forget(id)) return std::unexpected(CallError{0, "no answer from the browser to " + method});
  }
  return f.get();
}

std::size_t Client::pending_calls() {
  std::lock_guard lock(mu_);
  return pending_.size();
}

void Client::notify(const std::string& method, json params, const std::string& session) {
  call_async(method, std::move(params), session, nullptr);
}

void Client::handle(std::string message) {
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded()) return;
  if (!msg.is_object()) {
    std::function<void(const json&)> raw;
    {
      std::lock_guard lock(mu_);
      raw = on_message_;
    }
    if (raw) raw(msg);
    return;
  }
  // Non-negative integers parse as unsigned, so an id of 7 marks a reply, while -7 or the text "7"
  // goes on to the message and event handlers.
  if (auto id = msg.find("id"); id != msg.end() && id->is_number_unsigned()) {
    std::function<void(std::expected<json, CallError>)> cb;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end()) return;
      cb = std::move(it->second);
      pending_.erase(it);
    }
    // notify() parks an empty callback: its reply only clears the entry.
    if (!cb) return;
    if (auto err = msg.find("error"); err != msg.end()) {
      // The browser's own texts only: a missing or non-text member must not throw on the reader thread.
      CallError e{0, options_.refused_text};
      if (err->is_object()) {
        if (auto c = err->find("code"); c != err->end() && c->is_number_integer()) e.code = c->get<int>();
        if (auto m = err->find("message"); m != err->end() && m->is_string()) e.message = m->get<std::string>();
      }
      cb(std::unexpected(std::move(e)));
    } else if (auto r = msg.find("result"); r != msg.end()) {
      cb(std::move(*r));
    } else {
      cb(options_.null_without_result ? json() : json::object());
    }
    return;
  }
  {
    std::function<void(const json&)> raw;
    {
      std::lock_guard lock(mu_);
      raw = on_message_;
    }
    if (raw) raw(msg);
  }
  if (auto m = msg.find("method"); m != msg.end() && m->is_string()) {
    Event ev{m->get<std::string>(), msg.contains("params") ? std::move(msg["params"]) : json::object(),
             msg.contains("sessionId") && msg["sessionId"].is_string() ? msg["sessionId"].get<std::string>()
                                                                        : std::string()};
    std::function<void(const Event&)> handler;
    {
      std::lock_guard lock(mu_);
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
    // Only the first caller gets past this. The callbacks run after the lock is released, in
    // ascending id order, and the closed handler comes last.
    if (closed_.exchange(true)) return;
    pending.swap(pending_);
    closed = std::move(on_closed_);
  }
  for (auto& [_, cb] : pending)
    if (cb) cb(std::unexpected(CallError{0, options_.closed_text}));
  if (closed) closed();
}

}  // namespace tavlo::devtools
