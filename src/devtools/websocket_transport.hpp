// The DevTools transport of a browser reached over its debugging endpoint (the review browser): one plain
// websocket, one text message per protocol message. Reads and writes run on a thread of the transport's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "devtools/client.hpp"
#include "platform/await.hpp"

namespace tavlo::devtools {

// What a call gets once the connection can carry nothing more.
inline constexpr const char* kBrowserClosed = "The browser closed.";

class WebSocketTransport : public Transport {
 public:
  // Opens ws://{host}:{port}{path}. The handshake carries no Origin header: the browser refuses any
  // origin that it was not told to allow. The error is the connection's own text.
  // The connection and the handshake together take at most `deadline`; the caller's thread is not held.
  static boost::asio::awaitable<std::expected<std::unique_ptr<WebSocketTransport>, std::string>> async_connect(
      const std::string& host, std::uint16_t port, const std::string& path,
      std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // The same for callers outside the runtime (tests, tools): waits on the calling thread.
  static std::expected<std::unique_ptr<WebSocketTransport>, std::string> connect(const std::string& host,
                                                                                 std::uint16_t port,
                                                                                 const std::string& path);
  ~WebSocketTransport() override;

  // Starts reading; `on_message` gets every text message (binary ones are passed over), `on_closed` runs
  // once when the stream ends or a read fails.
  void start(std::function<void(std::string message)> on_message, std::function<void()> on_closed) override;
  // Queues one text message; never waits for the socket. Fails once a write has failed.
  std::expected<void, std::string> send(const std::string& message) override;
  // Drops the socket (no close message is sent) and stops the thread.
  void close() override;

  struct Core;

 private:
  explicit WebSocketTransport(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core();
  std::mutex core_mu_;
  std::shared_ptr<Core> core_;
};

}  // namespace tavlo::devtools
