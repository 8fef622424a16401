// Helpers of the command-set tests: calling a set as the host does, and a real HTTPS server on
// 127.0.0.1 whose certificate comes from a test authority made for the test run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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

// The test authority and the server certificate (for 127.0.0.1 and localhost), made once per test
// program; TAVLO_EXTRA_CA_FILE points at the authority before any set reads it.
struct TestPki {
  std::filesystem::path dir, ca_cert, server_cert, server_key;
};
const TestPki& test_pki();

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// An HTTPS server on 127.0.0.1 (a free port), one thread per connection, keep-alive.
class HttpsServer {
 public:
  explicit HttpsServer(std::function<HttpResponse(const HttpRequest&)> handler);
  // With another certificate (for instance one that no trusted authority signed).
  HttpsServer(std::function<HttpResponse(const HttpRequest&)> handler, const std::filesystem::path& cert,
              const std::filesystem::path& key);
  ~HttpsServer();
  unsigned short port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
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
