/*
 * Lets the first start of a program hold a file lock and listen on a Unix socket, while a later
 * start sends its command line there and gets back a non-primary object. The lock decides the role
 * before the socket is touched. A request is a JSON object ended by the sender's half-close, and
 * the reply is "ok" or "no". The primary serves requests on one thread, which the destructor wakes
 * through a pipe and joins before closing the descriptors.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fd.hpp"
#include "platform/folders.hpp"

namespace tavlo::platform {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

std::string err(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

bool make_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  auto s = path.string();
  // The terminating zero from the memset must stay, so a path that fills the array is refused:
  // with Linux's 108 bytes, 107 characters pass and 108 do not.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

bool write_all(int fd, const char* p, std::size_t n) { return base::write_all(fd, p, n).has_value(); }

// Reads until the peer shuts down its side, with a deadline.
std::optional<std::string> read_all(int fd, std::chrono::milliseconds timeout) {
  std::string out;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.4 ms left counts as expired. Leaving here also keeps a
    // negative number out of poll, which would take it as wait forever.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;
    // End of stream is the only successful exit, so a peer that sends everything but keeps its
    // side open runs into the deadline.
    if (r == 0) return out;
    out.append(buf, static_cast<std::size_t>(r));
    if (out.size() > kMaxMessage) return std::nullopt;
  }
}

// Whether the socket's other end runs as this user: the command line is handed to nobody else.
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

std::expected<void, std::string> hand_over(const fs::path& socket_path, const std::vector<std::string>& argv,
                                           const std::string& cwd) {
  sockaddr_un addr;
  if (!make_address(socket_path, addr)) return std::unexpected(std::string("the socket path is too long"));
  // The running instance may be between taking the lock and listening: try for a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(err("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      struct stat st {};
      if (::lstat(socket_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid() ||
          !peer_is_this_user(fd)) {
        ::close(fd);
        return std::unexpected(fmt::format("{} belongs to another user: the command line is not handed over",
                                           socket_path.string()));
      }
      // Arguments may be any bytes, while JSON needs UTF-8: with replace, invalid bytes become
      // U+FFFD instead of making dump throw.
      auto msg = json{{"argv", argv}, {"cwd", cwd}}.dump(-1, ' ', false, json::error_handler_t::replace);
      bool ok = write_all(fd, msg.data(), msg.size());
      ::shutdown(fd, SHUT_WR);
      // The half-close above is what lets the receiver's read_all return; the reading side stays
      // open for the reply.
      auto ack = ok ? read_all(fd, std::chrono::seconds(5)) : std::nullopt;
      ::close(fd);
      if (ack && *ack == "ok") return {};
      return std::unexpected(std::string("the running instance did not take the command line"));
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(err("the running instance does not answer"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(const std::string& name,
                                                                                   const std::vector<std::string>& argv,
                                                                                   const std::string& cwd,
                                                                                   Callback callback, fs::path dir) {
  if (dir.empty()) {
    auto private_dir = private_runtime_dir();
    if (!private_dir) return std::unexpected(private_dir.error());
    dir = *private_dir;
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = dir / (name + ".sock");
  auto lock_path = dir / (name + ".lock");

  // O_NOFOLLOW makes open fail on a symbolic link, and O_CLOEXEC keeps a program executed later
  // from inheriting the descriptor and with it the lock.
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) return std::unexpected(err("cannot open " + lock_path.string()));
  // A lock another account planted would let it hold every start of ours.
  struct stat lock_st {};
  if (::fstat(self->lock_fd_, &lock_st) != 0 || lock_st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} belongs to another user", lock_path.string()));
  // The kernel drops the lock when the descriptor closes, even after a crash, so a leftover lock
  // file blocks nobody. EWOULDBLOCK means another holder; other errors end the start.
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(err("cannot lock " + lock_path.string()));
    auto r = hand_over(self->socket_path_, argv, cwd);
    if (!r) return std::unexpected(r.error());
    self->primary_ = false;
    return self;
  }

  // From here the lock is held, which is what permits removing the old socket below: bind would
  // fail on an existing path.
  self->primary_ = true;
  self->callback_ = std::move(callback);
  sockaddr_un addr;
  if (!make_address(self->socket_path_, addr)) return std::unexpected(std::string("the socket path is too long"));
  ::unlink(self->socket_path_.c_str());  // left by a process that ended without cleaning up
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) return std::unexpected(err("socket"));
  // Only this user may connect, whatever the folder's mode is.
  auto old_mask = ::umask(0077);
  int b = ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (b != 0) return std::unexpected(err("cannot bind " + self->socket_path_.string()));
  if (::listen(self->listen_fd_, 8) != 0) return std::unexpected(err("listen"));
  if (::pipe2(self->wake_, O_CLOEXEC) != 0) return std::unexpected(err("pipe"));
  // Started last, since listen_loop reads the descriptors and the callback without a mutex. The
  // raw pointer stays valid because the destructor joins the thread.
  self->thread_ = std::thread([p = self.get()] {
    pthread_setname_np(pthread_self(), "single-instance");
    p->listen_loop();
  });
  return self;
}

void SingleInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    bool same_user = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    auto msg = same_user ? read_all(fd, std::chrono::seconds(5)) : std::nullopt;
    bool ok = false;
    if (msg) {
      json j = json::parse(*msg, nullptr, false);
      if (j.is_object() && j.contains("argv") && j["argv"].is_array()) {
        std::vector<std::string> argv;
        for (auto& a : j["argv"])
          if (a.is_string()) argv.push_back(a.get<std::string>());
        std::string cwd = j.value("cwd", std::string());
        ok = true;
        // Acknowledged before the callback runs, as the sender waits only five seconds; "ok" thus
        // means accepted, not finished.
        write_all(fd, "ok", 2);
        ::shutdown(fd, SHUT_WR);
        // Runs on this thread, so the next request waits for it, and it must not destroy this
        // object: the thread would join itself.
        if (callback_) callback_(std::move(argv), std::move(cwd));
      }
    }
    if (!ok) write_all(fd, "no", 2);
    ::close(fd);
  }
}

SingleInstance::~SingleInstance() {
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] auto r = ::write(wake_[1], &c, 1);
  }
  // The thread must be gone before its descriptors are closed. The wait can include a running
  // callback or a read of up to five seconds.
  if (thread_.joinable()) thread_.join();
  // A secondary has no listening socket and so leaves the primary's path alone. The lock is still
  // held during the unlink, so it cannot hit a successor's socket.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

}  // namespace tavlo::platform
