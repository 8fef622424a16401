// A small HTTP/1.1 server on 127.0.0.1 for the install and chat tests: each route answers with its bytes,
// with or without a stated length, cut short after some bytes, or in pieces held until the test lets the
// next one go. One request per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/http_client.hpp"

namespace tavlo::test {

class HttpPeer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    bool length = true;                // send Content-Length
    std::optional<std::size_t> cut;    // close after this many body bytes (with the full length stated)
    std::vector<std::string> pieces;   // chunked: each piece written once `released` reaches it
    bool hold = false;                 // after the pieces, keep the connection open until the peer stops
  };

  HttpPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::pipe2(wake_, O_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpPeer() {
    {
      std::lock_guard g(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    for (auto& t : workers_) t.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void route(const std::string& path, Route r) {
    std::lock_guard g(mu_);
    routes_[path] = std::move(r);
  }
  // Lets the next held piece of every chunked answer go.
  void release() {
    std::lock_guard g(mu_);
    ++released_;
    cv_.notify_all();
  }
  std::vector<std::string> requests() {
    std::lock_guard g(mu_);
    return seen_;
  }
  std::vector<std::string> bodies() {
    std::lock_guard g(mu_);
    return bodies_;
  }
  // Requests that no route answers go on to the HTTP server on `port` (with their Authorization header and
  // body) and its answers come back; each is kept as the request line and the answer's body.
  void relay_to(std::uint16_t port) {
    std::lock_guard g(mu_);
    relay_port_ = port;
  }
  std::vector<std::pair<std::string, std::string>> relayed() {
    std::lock_guard g(mu_);
    return relayed_;
  }

 private:
  static void put(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  void serve() {
    for (;;) {
      pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(p, 2, -1);
      if (p[1].revents) return;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] { answer(fd); });
    }
  }

  void answer(int fd) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    auto head_end = req.find("\r\n\r\n");
    std::size_t want = 0;
    if (auto cl = req.find("Content-Length: "); cl != std::string::npos) want = std::stoul(req.substr(cl + 16));
    while (head_end != std::string::npos && req.size() < head_end + 4 + want) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string line = req.substr(0, req.find("\r\n"));
    std::string path = line.substr(line.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    Route r;
    bool found = false;
    {
      std::lock_guard g(mu_);
      seen_.push_back(line);
      if (head_end != std::string::npos) bodies_.push_back(req.substr(head_end + 4));
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second, found = true;
    }
    if (!found && relay_port_ != 0) {
      std::string method = line.substr(0, line.find(' '));
      std::vector<std::string> headers;
      auto head = req.substr(0, head_end);
      if (auto at = head.find("\r\nAuthorization: "); at != std::string::npos)
        headers.push_back(head.substr(at + 2, head.find("\r\n", at + 2) - at - 2));
      headers.push_back("Content-Type: application/json");
      auto got = http_request(method, "http://127.0.0.1:" + std::to_string(relay_port_) + path, headers,
                              head_end == std::string::npos ? std::string() : req.substr(head_end + 4));
      r = Route{static_cast<int>(got.status), got.body};
      found = true;
      std::lock_guard g(mu_);
      relayed_.emplace_back(line, got.body);
    }
    if (!found) r = Route{404, "not here"};
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
    if (!r.pieces.empty()) {
      put(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
      for (std::size_t i = 0; i < r.pieces.size(); ++i) {
        {
          std::unique_lock lk(mu_);
          cv_.wait(lk, [&] { return stopping_ || released_ > static_cast<int>(i); });
          if (stopping_) break;
        }
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", r.pieces[i].size());
        put(fd, size + r.pieces[i] + "\r\n");
      }
      if (r.hold) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return stopping_; });
      } else {
        put(fd, "0\r\n\r\n");
      }
    } else {
      if (r.length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      put(fd, head + "\r\n");
      put(fd, r.cut ? r.body.substr(0, *r.cut) : r.body);
    }
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  }

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> seen_, bodies_;
  int released_ = 0;
  bool stopping_ = false;
  std::uint16_t relay_port_ = 0;
  std::vector<std::pair<std::string, std::string>> relayed_;
};

}  // namespace tavlo::test
