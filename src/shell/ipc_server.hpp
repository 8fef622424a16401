// The loopback HTTP server of the command channel (see the page protocol in ipc.hpp).
//
// It listens on 127.0.0.1 at a random port. A request is looked at only when it carries a known
// per-window token; CORS answers name the application's origin only, and a request whose Origin is
// another one is refused before its token is even read. Both are checked as soon as the headers are in,
// and a refused request is answered before any of its body is read. Every body has a ceiling per
// command (`body_limit`); a connection that stalls is closed (`Options`); connections that have not yet
// shown a token are bounded per peer address, the oldest making way for a new one (one already refused
// first); and a full descriptor table neither spins the acceptor nor stops it: a reserve descriptor
// makes room for the next connection, and a connection without a token makes way for the one after.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "shell/ipc.hpp"

namespace tavlo::shell {

class IpcServer {
 public:
  // Runs on a server thread; `request.window` holds the label that the token belongs to.
  using Handler = std::function<void(Request request, Responder respond)>;

  struct Options {
    std::chrono::milliseconds idle_timeout{60'000};    // a kept-alive connection with no request
    std::chrono::milliseconds header_timeout{10'000};  // a request's headers, once begun
    std::chrono::milliseconds body_timeout{30'000};    // between two pieces of a body or of a reply
    std::size_t waiting_per_peer = 32;                 // connections without a token yet, per address
    std::size_t waiting_total = 256;                   // the same over every address
    std::size_t connections_per_peer = 512;            // every connection of one address
  };

  IpcServer(std::string allowed_origin, Handler handler);
  IpcServer(std::string allowed_origin, Handler handler, Options options);
  ~IpcServer();
  IpcServer(const IpcServer&) = delete;
  IpcServer& operator=(const IpcServer&) = delete;

  // Binds 127.0.0.1:0 and starts `threads` server threads.
  std::expected<void, std::string> start(int threads = 2);
  void stop();

  std::uint16_t port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:<port>"

  // The application's own files, answered at "/asset/<secret>/<path>" to GET. The shell
  // rewrites its pages' requests to this address (the page never sees it), so the files travel as plain
  // HTTP on loopback instead of base64 inside a DevTools message. The secret is random per server and
  // known to the shell alone; a request without it is refused like one without a token. Set before
  // `start`; `asset_address` (after `start`) is the address to which a file's path (with its query) is
  // appended.
  struct Asset {
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;  // beside the content type
    Bytes body;
  };
  using AssetHandler = std::function<Asset(std::string_view path)>;
  void serve_assets(AssetHandler handler);
  std::string asset_address() const;

  // A fresh random token for the window `label` (256 bits, hexadecimal).
  std::string issue_token(const std::string& label);
  void revoke_token(const std::string& token);
  void revoke_window(const std::string& label);

  // Largest body of any request: a saved download of a three-hour call recording fits.
  static constexpr std::uint64_t kBodyLimit = 1ull << 31;
  // Largest body a command may carry: raw bodies by what the command takes (16 MiB for the rest), JSON
  // bodies 16 MiB.
  static std::uint64_t body_limit(std::string_view command, bool raw);

 public:
  struct Impl;  // the server's state (its sessions reach it)

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// 32 random bytes as 64 hexadecimal digits.
std::string random_token();

}  // namespace tavlo::shell
