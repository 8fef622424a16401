#include "shell/ipc/admission.hpp"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core.hpp>

#include "shell/ipc/http_session.hpp"
#include "shell/ipc/state.hpp"

namespace tavlo::shell {

namespace beast = boost::beast;

namespace ipc {

Admission::~Admission() {
  {
    std::lock_guard lock(server_.conn_mu);
    if (waiting_) server_.waiting.erase(*waiting_);
    if (auto it = server_.per_peer.find(peer_); it != server_.per_peer.end() && --it->second == 0)
      server_.per_peer.erase(it);
  }
  server_.wake_acceptor();
}

void Admission::enter(std::weak_ptr<Droppable> who) {
  std::lock_guard lock(server_.conn_mu);
  ++server_.per_peer[peer_];
  wait_as(std::move(who));
}

void Admission::wait_as(std::weak_ptr<Droppable> who) {
  server_.waiting.push_back({peer_, std::move(who)});
  waiting_ = std::prev(server_.waiting.end());
}

void Admission::hand_to(std::weak_ptr<Droppable> who) {
  std::lock_guard lock(server_.conn_mu);
  if (waiting_) (*waiting_)->who = std::move(who);
}

void Admission::trusted() {
  std::lock_guard lock(server_.conn_mu);
  if (waiting_) server_.waiting.erase(*waiting_);
  waiting_.reset();
}

void Admission::mark(bool Waiter::*flag) {
  {
    std::lock_guard lock(server_.conn_mu);
    if (!waiting_ || (**waiting_).*flag) return;
    (**waiting_).*flag = true;
  }
  server_.wake_acceptor();
}

}  // namespace ipc

void IpcServer::Impl::accept() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (stopped) return;
    if (ec) {
      pause.expires_after(std::chrono::milliseconds(100));
      return pause.async_wait([this](beast::error_code) { if (!stopped) accept(); });
    }
    take();
  });
}

// Takes what waits in the backlog. Readiness is reported once per arrival, so a connection left
// there (for want of a descriptor) is taken by trying again, not by waiting for the next one.
void IpcServer::Impl::take() {
  regain_reserve();
  for (int i = 0; i < 64; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      admit(fd, peer.sin_addr.s_addr);
      continue;
    }
    const int error = errno;
    if (error == EINTR || error == ECONNABORTED) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) return accept();
    // The descriptor table is full: the reserve makes room for this one connection, taken at once.
    if (error == EMFILE && use_reserve()) continue;
    // Out of descriptors (or memory) with the reserve in use: make room by dropping a connection that has
    // shown no token; its descriptor becomes the reserve, and it wakes the acceptor once that is done.
    // With nothing to drop, wait for a waiting connection to change, without spinning.
    if (!shed_for_room()) starved = true;
    pause.expires_after(std::chrono::milliseconds(100));
    return pause.async_wait([this](beast::error_code) { if (!stopped) take(); });
  }
  asio::post(accepting, [this] { if (!stopped) take(); });  // others get their turn on this thread
}

bool IpcServer::Impl::use_reserve() {
  std::lock_guard lock(reserve_mu);
  if (!reserve) return false;
  reserve.reset();
  return true;
}

void IpcServer::Impl::regain_reserve() {
  std::lock_guard lock(reserve_mu);
  if (reserve || !spare) return;
  int fd = ::fcntl(spare.get(), F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) reserve.reset(fd);
}

// The descriptor of a connection dropped for the acceptor, no longer watched by its socket: with the
// reserve in use it becomes the reserve in the same place (the connection ends as the descriptor is
// replaced), else it is closed. Either way the acceptor tries again at once.
void IpcServer::Impl::room_made(int fd) {
  {
    std::lock_guard lock(reserve_mu);
    if (!reserve && spare && ::dup3(spare.get(), fd, O_CLOEXEC) == fd) {
      reserve.reset(fd);
      fd = -1;
    }
  }
  if (fd >= 0) ::close(fd);
  if (!stopped) asio::post(accepting, [this] { pause.cancel(); });
}

// Over a bound: the oldest connection without a token makes way, one only finishing its refusal first.
bool IpcServer::Impl::shed_oldest(std::optional<std::uint32_t> peer) {
  std::shared_ptr<ipc::Droppable> victim;
  {
    std::lock_guard lock(conn_mu);
    for (bool finishing : {true, false}) {
      for (auto& w : waiting) {
        if ((peer && w.peer != *peer) || (finishing && !w.finishing)) continue;
        victim = w.who.lock();
        if (victim) {
          // Stays in the list until it is gone, so that it is not counted as free room twice.
          w.who.reset();
          break;
        }
      }
      if (victim) break;
    }
  }
  if (!victim) return false;
  victim->drop(false);
  return true;
}

// No descriptor left for the connection next in the backlog: one that is only finishing its refusal makes
// way, else the oldest that began a request without a token, else the oldest that has sent nothing for as
// long as a head may take. One just taken whose head is not read yet may be the page's: it keeps its place.
bool IpcServer::Impl::shed_for_room() {
  std::shared_ptr<ipc::Droppable> victim;
  {
    std::lock_guard lock(conn_mu);
    const auto had_its_chance = std::chrono::steady_clock::now() - options.header_timeout;
    auto rank = [&](const ipc::Waiter& w) { return w.finishing ? 0 : w.spoke ? 1 : w.since <= had_its_chance ? 2 : 3; };
    ipc::Waiter* best = nullptr;
    for (auto& w : waiting) {
      if (w.who.expired() || rank(w) == 3) continue;
      if (!best || rank(w) < rank(*best)) best = &w;
    }
    if (best) {
      victim = best->who.lock();
      best->who.reset();
    }
  }
  if (!victim) return false;
  victim->drop(true);
  return true;
}

void IpcServer::Impl::admit(int fd, std::uint32_t peer) {
  beast::error_code ec;
  tcp::socket socket(asio::make_strand(io));
  socket.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::size_t from_peer = 0, waiting_from_peer = 0, waiting_all = 0;
  {
    std::lock_guard lock(conn_mu);
    from_peer = per_peer[peer];
    for (auto& w : waiting) {
      if (w.who.expired()) continue;  // already being dropped
      ++waiting_all;
      if (w.peer == peer) ++waiting_from_peer;
    }
  }
  if (from_peer >= options.connections_per_peer) return;  // closed by the socket's end
  if (waiting_from_peer >= options.waiting_per_peer) shed_oldest(peer);
  else if (waiting_all >= options.waiting_total) shed_oldest(std::nullopt);
  ipc::open_http_session(std::move(socket), *this, std::make_unique<ipc::Admission>(*this, peer));
}

}  // namespace tavlo::shell
