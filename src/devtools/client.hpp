// A client of the DevTools protocol: one connection (a pipe to our web view, or a websocket to the
// review browser) carrying the browser session and every flattened page session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavlo::devtools {

using json = nlohmann::json;

// Moves whole protocol messages (JSON texts). Implementations: PipeTransport (our web view), WebSocketTransport
// (the review browser). `start` is called once with the callbacks; they run on the transport's reader thread.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual void start(std::function<void(std::string message)> on_message, std::function<void()> on_closed) = 0;
  virtual std::expected<void, std::string> send(const std::string& message) = 0;  // any thread
  virtual void close() = 0;
};

struct Event {
  std::string method;
  json params;
  std::string session;  // "" for the browser session
};

// The error of a call: the browser's own message, or the connection's end.
struct CallError {
  int code = 0;  // the protocol's error code; 0 when the connection failed
  std::string message;
};

// How a client words and shapes its answers. The defaults are those of the shell's own web view.
struct ClientOptions {
  std::string closed_text = "the connection is closed";  // a call on (or cut by) an ended connection
  std::string refused_text = "error";                    // an "error" without a text "message"
  bool null_without_result = false;                      // a reply without "result": null instead of {}
};

class Client {
 public:
  explicit Client(std::unique_ptr<Transport> transport);
  Client(std::unique_ptr<Transport> transport, ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a command; the future holds its result or error. Never blocks.
  std::future<std::expected<json, CallError>> call(const std::string& method, json params = json::object(),
                                                   const std::string& session = {});
  // Sends a command and calls `done` on the reader thread with its answer.
  void call_async(const std::string& method, json params, const std::string& session,
                  std::function<void(std::expected<json, CallError>)> done);
  // Sends a command and waits for its answer, at most `timeout`; a call that ran out is forgotten.
  std::expected<json, CallError> call_wait(const std::string& method, json params = json::object(),
                                           const std::string& session = {},
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a command; `session` none goes to the browser, a text (even empty) is sent as "sessionId".
  // Returns the message id (`done` may already have run when the connection was closed).
  std::uint64_t send_call(const std::string& method, json params, std::optional<std::string> session,
                          std::function<void(std::expected<json, CallError>)> done);
  // Forgets a pending call without answering it (its late reply is then discarded); false when the
  // call had already been answered.
  bool forget(std::uint64_t id);
  // The calls sent and not yet answered, failed or forgotten.
  std::size_t pending_calls();
  // Sends without waiting for the answer (its errors are dropped).
  void notify(const std::string& method, json params = json::object(), const std::string& session = {});

  // Every event, on the reader thread, in arrival order.
  void on_event(std::function<void(const Event&)> handler);
  // Every message that is not a reply, whole as parsed (any JSON value), on the reader thread, in arrival
  // order; called before the `on_event` handler.
  void on_message(std::function<void(const json&)> handler);
  // Once, when the connection ended (every pending call fails with code 0 first).
  void on_closed(std::function<void()> handler);
  bool closed() const { return closed_.load(); }
  void close();

 private:
  void handle(std::string message);
  void handle_closed();

  std::unique_ptr<Transport> transport_;
  ClientOptions options_;
  std::atomic<std::uint64_t> next_id_{0};
  std::mutex mu_;
  std::map<std::uint64_t, std::function<void(std::expected<json, CallError>)>> pending_;
  std::function<void(const Event&)> on_event_;
  std::function<void(const json&)> on_message_;
  std::function<void()> on_closed_;
  std::atomic<bool> closed_{false};
};

}  // namespace tavlo::devtools
