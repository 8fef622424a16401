// The loopback HTTP server of the command channel (see the page protocol in ipc.hpp).
//
// It listens on 127.0.0.1 at a random port. A request is looked at only when it carries a known
// per-window token; CORS answers name the application's origin only, and a request whose Origin is
// another one is refused before its token is even read.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "shell/ipc.hpp"

namespace tavlo::shell {

class IpcServer {
 public:
  // Runs on a server thread; `request.window` holds the label that the token belongs to.
  using Handler = std::function<void(Request request, Responder respond)>;

  IpcServer(std::string allowed_origin, Handler handler);
  ~IpcServer();
  IpcServer(const IpcServer&) = delete;
  IpcServer& operator=(const IpcServer&) = delete;

  // Binds 127.0.0.1:0 and starts `threads` server threads.
  std::expected<void, std::string> start(int threads = 2);
  void stop();

  std::uint16_t port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:<port>"

  // A fresh random token for the window `label` (256 bits, hexadecimal).
  std::string issue_token(const std::string& label);
  void revoke_token(const std::string& token);
  void revoke_window(const std::string& label);

  // Largest accepted body.
  static constexpr std::uint64_t kBodyLimit = 1ull << 31;

 public:
  struct Impl;  // the server's state (its sessions reach it)

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// 32 random bytes as 64 hexadecimal digits.
std::string random_token();

}  // namespace tavlo::shell
