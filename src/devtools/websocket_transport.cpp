/*
 * Runs a websocket connection on an io thread of its own. Connecting starts that thread and
 * performs the TCP connect and handshake on it; start() then begins a chain of reads, and send()
 * queues messages that a chain of writes sends one by one. Other threads reach the socket only by
 * posting work to the io thread, and share the queue under a mutex. Closing mutes the callbacks,
 * shuts the socket and waits for the thread, unless it is called from that thread.
 */
#include "devtools/websocket_transport.hpp"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace tavlo::devtools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
using tcp = asio::ip::tcp;

// The state shared by the transport, the io thread and the pending operations. Each handler holds
// a shared pointer to it, so it outlives a transport that is released while operations are still
// finishing. The work guard keeps io.run() from returning while nothing is pending, for example
// between the handshake and start().
struct WebSocketTransport::Core : std::enable_shared_from_this<Core> {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  ws::stream<beast::tcp_stream> socket{io};
  beast::flat_buffer buffer;
  std::thread thread;

  std::mutex mu;  // queue, writing, writer_dead
  std::deque<std::string> queue;
  bool writing = false;
  bool writer_dead = false;

  std::function<void(std::string)> on_message;
  std::function<void()> on_closed;
  std::atomic<bool> muted{false};  // set by close(): no callback runs afterwards
  bool reader_done = false;         // io thread only
  std::atomic<bool> started{false};

  // Keeps a single read outstanding: the next one starts only after the callback has returned, so
  // messages arrive in order and a slow callback delays the following ones. Binary messages are
  // consumed and dropped.
  void read_next() {
    socket.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->reader_end();
      if (self->socket.got_text()) {
        std::string text = beast::buffers_to_string(self->buffer.data());
        self->buffer.consume(self->buffer.size());
        if (!self->muted && self->on_message) self->on_message(std::move(text));
      } else {
        self->buffer.consume(self->buffer.size());
      }
      self->read_next();
    });
  }

  void reader_end() {
    if (reader_done) return;
    reader_done = true;
    if (!muted && on_closed) on_closed();
  }

  // io thread: writes the queue's head; one write in flight at a time keeps the calls' order.
  void write_next() {
    std::string* head = nullptr;
    {
      std::lock_guard lock(mu);
      if (writer_dead || queue.empty()) {
        writing = false;
        return;
      }
      // The pointer is used after the lock is released. That holds because push_back on a deque
      // leaves references to its elements valid, and only the write's own handler removes the head
      // while a write is in flight.
      head = &queue.front();
    }
    socket.text(true);
    socket.async_write(asio::buffer(*head), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      std::lock_guard lock(self->mu);
      if (ec || self->writer_dead) {
        // A failed write ends the writer only; what is still queued is dropped. After a close the queue's
        // head was kept for this write, and is dropped here with the rest.
        self->writer_dead = true;
        self->queue.clear();
        self->writing = false;
        return;
      }
      // For messages A and B sent in quick succession, A's handler removes A and posts
      // write_next(), which sends B. After B the queue is empty, and write_next() clears writing
      // so that the next send() starts the chain again.
      self->queue.pop_front();
      asio::post(self->io, [self] { self->write_next(); });
    });
  }
};

WebSocketTransport::WebSocketTransport(std::shared_ptr<Core> core) : core_(std::move(core)) {}

asio::awaitable<std::expected<std::unique_ptr<WebSocketTransport>, std::string>> WebSocketTransport::async_connect(
    const std::string& host, std::uint16_t port, const std::string& path, std::chrono::milliseconds deadline) {
  using Result = std::expected<std::unique_ptr<WebSocketTransport>, std::string>;
  auto core = std::make_shared<Core>();
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) co_return Result(std::unexpected(ec.message()));
  // The transport's own thread runs the connection from here on; the handshake is one of its operations.
  try {
    core->thread = std::thread([core] {
      try {
        core->io.run();
      } catch (...) {
      }
    });
  } catch (const std::exception& e) {
    co_return Result(std::unexpected(std::string(e.what())));
  }
  // Created before the connection exists, so that each failure below destroys it, and its close()
  // then stops the io thread.
  std::unique_ptr<WebSocketTransport> transport(new WebSocketTransport(core));
  const std::string authority = host + ":" + std::to_string(port);
  platform::StartDelivery<std::optional<std::string>> start =
      [core, address, port, authority, path,
       deadline](platform::Deliver<std::optional<std::string>> deliver) -> std::function<void()> {
        asio::post(core->io, [core, address, port, authority, path, deadline, deliver] {
          auto& lowest = beast::get_lowest_layer(core->socket);
          // Set once for both the TCP connect and the handshake, which share this time. It is
          // lifted after the handshake, or an idle connection would later be cut off.
          lowest.expires_after(deadline);
          lowest.async_connect(tcp::endpoint(address, port), [core, authority, path, deliver](beast::error_code ec) {
            if (ec) {
              deliver(ec.message());
              return;
            }
            // Small request-reply messages: no waiting for a fuller segment.
            beast::get_lowest_layer(core->socket).socket().set_option(tcp::no_delay(true), ec);
            // Large replies (screenshots of big pages) arrive as one message.
            core->socket.read_message_max(std::uint64_t(1) << 31);
            // Sends each message as one frame instead of splitting it to fit the write buffer.
            core->socket.auto_fragment(false);
            core->socket.set_option(ws::stream_base::decorator([](ws::request_type& req) {
              req.erase(beast::http::field::origin);
              req.set(beast::http::field::user_agent, "Tavlo");
            }));
            core->socket.async_handshake(authority, path, [core, deliver](beast::error_code ec) {
              beast::get_lowest_layer(core->socket).expires_never();
              if (ec) {
                deliver(ec.message());
                return;
              }
              deliver(std::nullopt);
            });
          });
        });
        // The cancel function may be called from another thread, so it posts the cancellation to
        // the io thread, which owns the socket.
        return [core] { asio::post(core->io, [core] { beast::get_lowest_layer(core->socket).cancel(); }); };
      };
  // The extra second lets the socket's own deadline fire first and report its error: with a
  // deadline of 5 s, this wait lasts up to 6 s. The result has two layers: no outer value means no
  // answer came, an inner text is the connection's error, and an empty inner value means success.
  auto failed = co_await platform::await_delivery<std::optional<std::string>>(std::move(start),
                                                                           deadline + std::chrono::seconds(1));
  if (!failed) co_return Result(std::unexpected(std::string("The browser didn't answer the connection in time.")));
  if (*failed) co_return Result(std::unexpected(std::move(**failed)));
  co_return Result(std::move(transport));
}

std::expected<std::unique_ptr<WebSocketTransport>, std::string> WebSocketTransport::connect(
    const std::string& host, std::uint16_t port, const std::string& path) {
  return platform::run_here(async_connect(host, port, path));
}

WebSocketTransport::~WebSocketTransport() { close(); }

std::shared_ptr<WebSocketTransport::Core> WebSocketTransport::core() {
  // Copying the pointer under the lock lets a call finish with its core even if close() empties
  // core_ meanwhile.
  std::lock_guard lock(core_mu_);
  return core_;
}

void WebSocketTransport::start(std::function<void(std::string)> on_message, std::function<void()> on_closed) {
  auto core = this->core();
  // A second start() is ignored, so the callbacks are set only once and two read chains can't run
  // on one socket.
  if (!core || core->started.exchange(true)) return;
  asio::post(core->io, [core, on_message = std::move(on_message), on_closed = std::move(on_closed)]() mutable {
    core->on_message = std::move(on_message);
    core->on_closed = std::move(on_closed);
    core->read_next();
  });
}

// Success means only that the message was queued. A write that fails later shows up as an error
// from the sends that follow it.
std::expected<void, std::string> WebSocketTransport::send(const std::string& message) {
  auto core = this->core();
  if (!core) return std::unexpected(std::string(kBrowserClosed));
  {
    std::lock_guard lock(core->mu);
    if (core->writer_dead) return std::unexpected(std::string(kBrowserClosed));
    core->queue.push_back(message);
    // A running write chain will reach this message by itself; starting another would put two
    // writes on the socket at once.
    if (core->writing) return {};
    core->writing = true;
  }
  asio::post(core->io, [core] { core->write_next(); });
  return {};
}

void WebSocketTransport::close() {
  std::shared_ptr<Core> core;
  {
    // Calls on other threads may be sending meanwhile: they keep their own reference.
    std::lock_guard lock(core_mu_);
    // Taking the pointer away makes a repeated close() return below, and later sends fail.
    core = std::move(core_);
  }
  if (!core) return;
  // Muted before the socket is shut, so that the read error this causes isn't reported through
  // on_closed.
  core->muted = true;
  {
    std::lock_guard lock(core->mu);
    core->writer_dead = true;
    // A write in flight still reads the queue's head: its handler drops the queue instead.
    if (!core->writing) core->queue.clear();
  }
  asio::post(core->io, [core] {
    beast::error_code ec;
    auto& s = beast::get_lowest_layer(core->socket).socket();
    s.shutdown(tcp::socket::shutdown_both, ec);
    s.close(ec);
    // With the guard gone, io.run() returns once the aborted operations have run their handlers,
    // which lets the join below finish.
    core->work.reset();
  });
  if (!core->thread.joinable()) return;
  if (core->thread.get_id() == std::this_thread::get_id()) {
    core->thread.detach();  // released from one of our own callbacks: the thread ends by itself
  } else {
    core->thread.join();
  }
}

}  // namespace tavlo::devtools
