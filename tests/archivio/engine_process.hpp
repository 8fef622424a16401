// The real engine as a child of a test: started with its contract's command line and a token, its ready
// line read with a deadline, its API reached over loopback.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "shell/http_client.hpp"

namespace tavlo::test {

struct EngineProcess {
  platform::Process child;
  int port = 0;
  std::string token;
  std::string ready_line;

  EngineProcess() = default;
  EngineProcess(EngineProcess&&) = default;
  EngineProcess& operator=(EngineProcess&&) = default;
  // An engine still running at the end of a test is told to stop, and killed if it does not.
  ~EngineProcess() {
    if (child.pid() <= 0 || child.reaped()) return;
    if (!close_and_wait(std::chrono::seconds(10))) {
      child.kill();
      child.wait();
    }
  }

  // Starts the engine; empty `error` on success.
  // `launcher`: a program and its arguments that start the engine (prlimit, for one), none for the engine itself.
  static EngineProcess start(const std::filesystem::path& root, const std::string& token, std::string& error,
                             const std::vector<std::string>& extra = {}, const std::string& language = "it",
                             const std::vector<std::string>& launcher = {}) {
    EngineProcess e;
    e.token = token;
    platform::ProcessOptions o;
    o.program = TAVLO_ENGINE;
    o.args = {"serve", "--language", language, "--data", (root / "data").string(), "--runtime",
              (root / "runtime").string(), "--models", (root / "models").string()};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    if (!launcher.empty()) {
      o.args.insert(o.args.begin(), TAVLO_ENGINE);
      o.args.insert(o.args.begin(), launcher.begin() + 1, launcher.end());
      o.program = launcher.front();
    }
    o.env_set["TAVLO_ARCHIVIO_TOKEN"] = token;
    o.in = platform::Stdio::Pipe;
    o.out = platform::Stdio::Pipe;
    o.err = platform::Stdio::Inherit;
    auto spawned = platform::Process::spawn(o);
    if (!spawned) {
      error = spawned.error();
      return e;
    }
    e.child = std::move(*spawned);
    // The ready line, within 30 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string got;
    while (got.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        error = "no ready line";
        return e;
      }
      pollfd p{e.child.stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(e.child.stdout_fd(), buf, sizeof buf);
      if (n <= 0) {
        error = "the engine ended before its ready line";
        return e;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    e.ready_line = got.substr(0, got.find('\n'));
    auto j = nlohmann::json::parse(e.ready_line, nullptr, false);
    if (!j.is_object() || j.value("event", "") != "ready" || !j["port"].is_number_integer()) {
      error = "bad ready line: " + e.ready_line;
      return e;
    }
    e.port = j["port"].get<int>();
    return e;
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  HttpResult call(const std::string& method, const std::string& path, const std::string& body = {},
                  std::optional<std::string> bearer = std::nullopt, long timeout_s = 20) const {
    std::vector<std::string> headers{"Authorization: Bearer " + bearer.value_or(token)};
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    return http_request(method, url(path), headers, body, timeout_s);
  }

  // A request whose target goes out exactly as written (no client tidies its dot segments); its status.
  int raw_status(const std::string& method, const std::string& target) const {
    namespace net = boost::asio;
    net::io_context io;
    net::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) return 0;
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                      "\r\nConnection: close\r\n\r\n";
    net::write(s, net::buffer(req), ec);
    std::string reply;
    net::read(s, net::dynamic_buffer(reply), ec);
    if (reply.size() < 12 || !reply.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(reply.substr(9, 3));
  }

  nlohmann::json get_json(const std::string& path) const {
    auto r = call("GET", path);
    return nlohmann::json::parse(r.body, nullptr, false);
  }

  std::string notebook() const {
    auto j = get_json("/api/notebooks");
    return j.is_array() && !j.empty() ? j[0]["id"].get<std::string>() : std::string();
  }

  // Ends standard input, which tells the engine to stop, and waits for its exit.
  std::optional<platform::ExitStatus> close_and_wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    child.close_stdin();
    return child.wait_for(timeout);
  }
};

}  // namespace tavlo::test
