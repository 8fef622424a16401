// What the command channel's tests share: a server whose handler records every request and answers by its
// command, raw heads sent byte by byte, and a page's socket as a plain client.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "shell/http_client.hpp"
#include "shell/ipc_server.hpp"
#include "shell/raw_socket.hpp"

namespace tavlo::shell::ipc_test {

using test::http_request;
using test::RawSocket;
using namespace std::chrono_literals;

inline constexpr const char* kOrigin = "https://tavlo.localhost";

// The channel of the "chan" command: an id above 32 bits, as the page's ids are.
inline constexpr std::uint64_t kChannelId = (1ull << 40) + 5;

class IpcServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<IpcServer>(kOrigin, [this](Request r, Responder respond) {
      {
        std::lock_guard lock(mu);
        seen.push_back(r);
      }
      calls++;
      if (r.command == "fail") return respond(Reply::fail("it went wrong"));
      if (r.command == "throw") throw 42;
      if (r.command == "throw_std") throw std::bad_alloc();
      if (r.command == "twice") {
        respond(Reply::ok("first"));
        respond(Reply::ok("second"));
        return;
      }
      if (r.command == "later") {
        std::thread([respond] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          respond(Reply::ok(42));
        }).detach();
        return;
      }
      if (r.command == "lines") {
        // 4 MiB of channel lines in pieces of 64 KiB (line i holds its number), then the reply.
        if (!r.channels) return respond(Reply::fail("no socket"));
        Channel ch(r.channels, r.window, kChannelId);
        std::thread([ch, respond] {
          int n = 0;
          for (int piece = 0; piece < 64; ++piece) {
            std::string lines;
            while (lines.size() < (64 << 10)) lines += std::to_string(n++) + std::string(120, '.') + "\n";
            ch.send_lines(std::move(lines));
          }
          respond(Reply::ok(n));
        }).detach();
        return;
      }
      if (r.command == "chan") {
        // Messages on the channel the call names, one by one, several at once and as lines of text
        // (between JSON ones, before and after the reply), then the reply.
        if (!r.channels) return respond(Reply::fail("no socket"));
        Channel ch(r.channels, r.window, kChannelId);
        std::thread([ch, respond] {
          for (int i = 0; i < 3; ++i) ch.send(json{{"i", i}});
          ch.send_all({json{{"i", 3}}, json{{"i", 4}}});
          ch.send_lines("{\"i\":5}\n");
          ch.send_lines("{\"i\":6}\n{\"i\":7}\n");
          ch.send(json{{"i", 8}});
          respond(Reply::ok("sent"));
          ch.send_lines("{\"i\":9}\n");
          ch.send(json{{"i", 10}});
        }).detach();
        return;
      }
      if (r.is_raw()) return respond(Reply::raw(*r.raw_body()));
      respond(Reply::ok(*r.json_body()));
    });
    ASSERT_TRUE(server->start().has_value());
    token = server->issue_token("main");
  }
  std::string url(const std::string& command) { return server->origin() + "/invoke/" + command; }

  std::unique_ptr<IpcServer> server;
  std::string token;
  std::mutex mu;
  std::vector<Request> seen;
  std::atomic<int> calls{0};
};

// A head with the length it announces, and no body yet.
inline std::string head(const std::string& command, const std::vector<std::string>& headers, std::uint64_t length) {
  std::string out = "POST /invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (auto& h : headers) out += h + "\r\n";
  return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

inline std::string status_line(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

class IpcServerGuards : public ::testing::Test {
 protected:
  static IpcServer::Options quick() {
    IpcServer::Options o;
    o.idle_timeout = 600ms;
    o.header_timeout = 300ms;
    o.body_timeout = 300ms;
    o.waiting_per_peer = 8;
    o.waiting_total = 16;
    return o;
  }
  void start(IpcServer::Options o) {
    server = std::make_unique<IpcServer>(kOrigin, [](Request r, Responder respond) { respond(Reply::ok(r.command)); }, o);
    ASSERT_TRUE(server->start().has_value());
    token = server->issue_token("main");
  }
  std::string tokened(const std::string& command) {
    return head(command, {"x-tavlo-token: " + token, "content-type: application/json"}, 2) + "{}";
  }
  std::unique_ptr<IpcServer> server;
  std::string token;
};

// A page's socket, as a plain client: blocking reads give up after five seconds.
class PageSocketClient {
 public:
  PageSocketClient(std::uint16_t port, const std::string& origin) : ws_(io_) {
    namespace asio = boost::asio;
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    timeval tv{5, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ws_.set_option(boost::beast::websocket::stream_base::decorator(
        [origin](boost::beast::websocket::request_type& r) { if (!origin.empty()) r.set("origin", origin); }));
    ws_.handshake("127.0.0.1", "/ws", ec_);
  }
  bool open() const { return !ec_; }
  void text(const std::string& s) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(s));
  }
  void bytes(std::uint32_t id, std::string_view data) {
    std::string frame{char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    frame += data;
    ws_.binary(true);
    ws_.write(boost::asio::buffer(frame));
  }
  // Whether a message is waiting (or being read) within `ms`, without taking it.
  bool readable_within(int ms) {
    pollfd p{ws_.next_layer().native_handle(), POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }
  // The next message: JSON for text; for bytes {"bin": id, "size": n, "data": the bytes}.
  json next() {
    boost::beast::flat_buffer b;
    boost::beast::error_code ec;
    ws_.read(b, ec);
    if (ec) return json{{"closed", ec.message()}};
    std::string data = boost::beast::buffers_to_string(b.data());
    if (ws_.got_text()) return json::parse(data);
    std::uint32_t id = (std::uint32_t(std::uint8_t(data[0])) << 24) | (std::uint32_t(std::uint8_t(data[1])) << 16) |
                       (std::uint32_t(std::uint8_t(data[2])) << 8) | std::uint32_t(std::uint8_t(data[3]));
    return json{{"bin", id}, {"size", data.size() - 4}, {"data", data.substr(4)}};
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::error_code ec_;
};

}  // namespace tavlo::shell::ipc_test
