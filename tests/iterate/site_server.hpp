// A small static site on 127.0.0.1 for the review browser: files of one folder, 404 for anything else.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace tavlo::test {

// Serves files from one folder over plain HTTP on loopback, with blocking calls on a thread of its
// own. The constructor opens the listener, learns its port and starts the thread, which takes one
// connection after another and hands each to the code that reads a request and answers it. Each
// connection carries a single request. Destruction sets the shared stop flag, wakes the thread and
// joins it.
class SiteServer {
 public:
  explicit SiteServer(std::filesystem::path root) : root_(std::move(root)) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true));
    // Port 0 lets the system pick a free port, so servers can run side by side; the chosen number
    // is read back below.
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    // Started last, because the thread uses the acceptor as soon as it runs.
    thread_ = std::thread([this] { run(); });
  }
  ~SiteServer() {
    // Set before the accept is woken, so the loop sees it and returns instead of serving.
    stop_ = true;
    boost::system::error_code ec;
    acceptor_.cancel(ec);
    acceptor_.close(ec);
    // A connection that wakes the accept.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }
  unsigned short port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void run() {
    while (!stop_) {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket sock(io_);
      acceptor_.accept(sock, ec);
      if (ec || stop_) return;
      serve(std::move(sock));  // one at a time: every answer is small
    }
  }
  void serve(boost::asio::ip::tcp::socket sock) {
    namespace http = boost::beast::http;
    boost::beast::flat_buffer buf;
    for (;;) {
      boost::system::error_code ec;
      http::request<http::string_body> req;
      http::read(sock, buf, req, ec);
      if (ec) return;
      std::string target(req.target());
      // "/a.html?v=2" becomes "/a.html"; with neither mark, find_first_of gives npos and the whole
      // target stays.
      target = target.substr(0, target.find_first_of("?#"));
      if (target == "/") target = "/index.html";
      http::response<http::string_body> res;
      res.version(req.version());
      res.keep_alive(false);
      auto file = root_ / target.substr(1);
      std::ifstream in(file, std::ios::binary);
      if (target.find("..") == std::string::npos && in) {
        res.result(http::status::ok);
        res.body().assign(std::istreambuf_iterator<char>(in), {});
        res.set(http::field::content_type, file.extension() == ".png" ? "image/png" : "text/html; charset=utf-8");
      } else {
        res.result(http::status::not_found);
        res.set(http::field::content_type, "text/plain");
        res.body() = "not here";
      }
      // Sets Content-Length from the body, so it must come after the body is filled.
      res.prepare_payload();
      http::write(sock, res, ec);
      sock.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
      return;
    }
  }

  std::filesystem::path root_;
  // Declared before acceptor_, whose initializer uses it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavlo::test
