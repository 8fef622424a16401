// Helpers of the command-set tests: calling a set as the host does, and a real HTTPS server on
// 127.0.0.1 whose certificate comes from a test authority made for the test run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>

#include "shell/plugin.hpp"
#include "support/test_app.hpp"

namespace tavlo::test {

// Runs `command` of `set` for the window `request.window` and waits for the one reply.
shell::Reply call_set(TestApp& app, shell::CommandSet& set, std::string_view command, shell::Request request);
shell::Request req(json args, std::string window = "main");
shell::Request raw_req(shell::Bytes body, std::vector<shell::Header> headers, std::string window = "main");
std::string text_of(const shell::Bytes& b);
// The SHA-256 of `n` bytes at `data`, as lowercase hexadecimal.
std::string sha256_hex(const void* data, std::size_t n);
inline std::string sha256_hex(std::string_view s) { return sha256_hex(s.data(), s.size()); }

// The replies of calls left waiting on a peer, gathered from whichever thread answers them.
class PendingReplies {
 public:
  // The responder of one call.
  shell::Responder responder() const {
    return [state = state_](shell::Reply r) {
      std::lock_guard lock(state->mu);
      state->replies.push_back(std::move(r));
      if (!state->first) state->first = std::chrono::steady_clock::now();
      state->cv.notify_all();
    };
  }
  std::size_t count() const {
    std::lock_guard lock(state_->mu);
    return state_->replies.size();
  }
  // Whether `n` replies came within `timeout`.
  bool wait_for(std::size_t n, std::chrono::steady_clock::duration timeout) const {
    std::unique_lock lock(state_->mu);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->replies.size() >= n; });
  }
  std::vector<shell::Reply> replies() const {
    std::lock_guard lock(state_->mu);
    return state_->replies;
  }
  // When the first reply came, if one did.
  std::optional<std::chrono::steady_clock::time_point> first_reply_at() const {
    std::lock_guard lock(state_->mu);
    return state_->first;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<shell::Reply> replies;
    std::optional<std::chrono::steady_clock::time_point> first;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Whether work posted to `loop` (the runtime or the pool) runs within `within`: so it does while no
// waiting call holds its threads.
template <class Loop>
bool takes_work_at_once(Loop& loop, std::chrono::steady_clock::duration within) {
  auto ran = std::make_shared<std::promise<void>>();
  boost::asio::post(loop, [ran] { ran->set_value(); });
  return ran->get_future().wait_for(within) == std::future_status::ready;
}

// The test authority and the server certificate (for 127.0.0.1 and localhost), made once per test
// program; TAVLO_EXTRA_CA_FILE points at the authority before any set reads it.
struct TestPki {
  std::filesystem::path dir, ca_cert, server_cert, server_key;
};
const TestPki& test_pki();

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;
// An answer whose body is memory the server only reads (it must outlive the server): a large body then
// leaves at the transport's speed, not after a copy of it for every request.
using SpanResponse = http::response<http::span_body<const char>>;

// An HTTPS server on 127.0.0.1 (a free port), one thread per connection, keep-alive.
class HttpsServer {
 public:
  explicit HttpsServer(std::function<HttpResponse(const HttpRequest&)> handler);
  // With another certificate (for instance one that no trusted authority signed).
  HttpsServer(std::function<HttpResponse(const HttpRequest&)> handler, const std::filesystem::path& cert,
              const std::filesystem::path& key);
  explicit HttpsServer(std::function<SpanResponse(const HttpRequest&)> handler);
  ~HttpsServer();
  unsigned short port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  void start(const std::filesystem::path& cert, const std::filesystem::path& key);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
};

// An HTTPS server (HTTP/1.1) whose every answer is a body that never ends, written as fast as the
// peer takes it: it tells how much body it wrote and when a connection ended.
class EndlessServer {
 public:
  EndlessServer();
  ~EndlessServer();
  std::string url(const std::string& path) const;
  std::uint64_t written() const;
  // Waits until `n` connections ended (the peer closed or reset them); false after `limit`.
  bool wait_ended(int n, std::chrono::seconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavlo::test
