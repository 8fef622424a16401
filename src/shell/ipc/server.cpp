// The command channel's server itself: its threads, its start and stop, the windows' tokens and the
// address of the application's files. Admission, the HTTP request path and the page's socket are each in a
// file of their own beside this one.
#include "shell/ipc_server.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>

#include "shell/ipc/state.hpp"

namespace tavlo::shell {

namespace beast = boost::beast;

// Gives 64 hex digits for 32 random bytes, high half first: 0x3A becomes "3a". Throws when the
// random source fails, so no caller ever gets a predictable token.
std::string random_token() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

IpcServer::IpcServer(std::string allowed_origin, Handler handler)
    : IpcServer(std::move(allowed_origin), std::move(handler), Options{}) {}

// Only stores its arguments; nothing listens and no thread runs until `start`.
IpcServer::IpcServer(std::string allowed_origin, Handler handler, Options options) : impl_(std::make_unique<Impl>()) {
  impl_->allowed_origin = std::move(allowed_origin);
  impl_->handler = std::move(handler);
  impl_->options = options;
}


IpcServer::~IpcServer() { stop(); }

std::expected<void, std::string> IpcServer::start(int threads) {
  beast::error_code ec;
  // Port 0 lets the system pick a free port, which is read back into `port_` after the bind.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  // Opened close-on-exec: no child (the browser above all) may inherit the listening socket.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(fmt::format("the command channel cannot listen: {}", std::strerror(errno)));
  impl_->acceptor.assign(ep.protocol(), fd, ec);
  // A failed assign leaves the descriptor with us; after a successful one the acceptor owns and
  // closes it.
  if (ec) ::close(fd);
  if (!ec) impl_->acceptor.non_blocking(true, ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("the command channel cannot listen: {}", ec.message()));
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->spare.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!impl_->spare) return std::unexpected(fmt::format("the command channel cannot keep a reserve: {}", std::strerror(errno)));
  // Duplicates `spare`, so it must come after the open above and before the first accept may need
  // the reserve.
  impl_->regain_reserve();
  // Keeps `run()` from returning while no operation is pending.
  impl_->work.emplace(impl_->io.get_executor());
  impl_->accept();
  for (int i = 0; i < threads; ++i)
    impl_->threads.emplace_back([this, i] {
      pthread_setname_np(pthread_self(), fmt::format("ipc-{}", i).c_str());
      // A failure inside one request ends that request, never the application.
      for (;;) {
        // After an exception `run()` may be called again without a restart, so the thread stays in
        // service; a normal return ends it.
        try {
          impl_->io.run();
          return;
        } catch (const std::exception& e) {
          fmt::print(stderr, "command channel: {}\n", e.what());
        } catch (...) {
          fmt::print(stderr, "command channel: an unknown failure\n");
        }
      }
    });
  return {};
}

// Joins the server's threads, so it must not be called from one of them, a handler included. The
// exchange lets only the first call through, so the destructor may follow an explicit stop.
void IpcServer::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->accepting, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  impl_->work.reset();
  // Makes `run()` return without waiting for queued handlers; without it the joins below could
  // wait forever.
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
}

std::string IpcServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

// Sets both fields without a lock, though sessions read them: call it before `start`. A second
// call makes a new secret, and addresses under the old one stop matching.
void IpcServer::serve_assets(AssetHandler handler) {
  impl_->assets = std::move(handler);
  impl_->asset_prefix = "/asset/" + random_token() + "/";
}

std::string IpcServer::asset_address() const {
  if (impl_->asset_prefix.empty()) return {};
  // Drops the closing slash, "/asset/ab/" becoming "/asset/ab", so a path appended to it brings
  // its own. The port is known only after `start`.
  return origin() + impl_->asset_prefix.substr(0, impl_->asset_prefix.size() - 1);
}

// A label may hold several tokens at once; a new one does not replace the earlier ones.
std::string IpcServer::issue_token(const std::string& label) {
  auto token = random_token();
  std::lock_guard lock(impl_->mu);
  impl_->tokens[token] = label;
  return token;
}

// Stops later lookups only: a page's socket that has already shown the token keeps its label.
void IpcServer::revoke_token(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->tokens.erase(token);
}

void IpcServer::revoke_window(const std::string& label) {
  std::lock_guard lock(impl_->mu);
  // `erase` returns the next entry, so the loop never steps from a removed one.
  for (auto it = impl_->tokens.begin(); it != impl_->tokens.end();)
    it = it->second == label ? impl_->tokens.erase(it) : std::next(it);
}

}  // namespace tavlo::shell
