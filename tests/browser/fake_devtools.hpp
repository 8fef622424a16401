// A DevTools peer on loopback for the connection rules: a real websocket server that hands every text
// message to a script, which answers through `send` (text) or `send_binary`.
#pragma once

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace tavlo::test {

class FakeDevTools {
 public:
  using Send = std::function<void(const std::string&, bool binary)>;
  using Script = std::function<void(const nlohmann::json& message, const Send& send)>;

  explicit FakeDevTools(Script script) : script_(std::move(script)) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { run(); });
  }
  ~FakeDevTools() {
    close();
    if (thread_.joinable()) thread_.join();
  }
  unsigned short port() const { return port_; }
  // The handshake request's headers as received.
  std::string handshake() {
    std::lock_guard l(mu_);
    return handshake_;
  }
  // Ends the connection from the server's side (as a browser that exits).
  void close() {
    boost::system::error_code ec;
    std::lock_guard l(mu_);
    closed_ = true;
    // shutdown wakes the blocked read of the server thread; a plain close would not.
    if (ws_) boost::beast::get_lowest_layer(*ws_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    // The accept waits inside the server thread's io_context: closing the acceptor there cancels it.
    boost::asio::post(io_, [this] {
      boost::system::error_code e;
      acceptor_.close(e);
    });
  }

 private:
  void run() {
    namespace beast = boost::beast;
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket sock(io_);
    // Asynchronous, so that close() from another thread can end it: a blocked accept() is not woken
    // when its descriptor is closed.
    ec = boost::asio::error::operation_aborted;
    acceptor_.async_accept(sock, [&](const boost::system::error_code& e) { ec = e; });
    io_.run();
    if (ec) return;
    beast::flat_buffer buf;
    beast::http::request<beast::http::string_body> req;
    {
      std::lock_guard l(mu_);
      if (closed_) return;
      ws_ = std::make_unique<beast::websocket::stream<beast::tcp_stream>>(std::move(sock));
    }
    beast::http::read(ws_->next_layer(), buf, req, ec);
    if (ec) return;
    {
      std::lock_guard l(mu_);
      std::ostringstream os;
      os << req.base();
      handshake_ = os.str();
    }
    ws_->accept(req, ec);
    if (ec) return;
    Send send = [this](const std::string& text, bool binary) {
      std::lock_guard l(write_mu_);
      boost::system::error_code e;
      ws_->binary(binary);
      ws_->write(boost::asio::buffer(text), e);
    };
    for (;;) {
      beast::flat_buffer b;
      ws_->read(b, ec);
      if (ec) return;
      script_(nlohmann::json::parse(beast::buffers_to_string(b.data())), send);
    }
  }

  Script script_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::thread thread_;
  std::mutex mu_, write_mu_;
  std::string handshake_;
  bool closed_ = false;
  std::unique_ptr<boost::beast::websocket::stream<boost::beast::tcp_stream>> ws_;
};

}  // namespace tavlo::test
