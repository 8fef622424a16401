// Admission to the command channel: which connections are let in, and which make way when there is no
// room. A connection counts as waiting until it shows a known token; waiting connections are bounded per
// peer address and over all, the oldest making way, and a full descriptor table is met with a reserve
// descriptor (the acceptor's side, `IpcServer::Impl::accept` and what follows it, in admission.cpp). The
// origin and token checks themselves are made by the sessions as soon as a request's headers are in.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>

#include "shell/ipc_server.hpp"

namespace tavlo::shell::ipc {

// A connection that may be closed to make room for a newer one. Dropped for the acceptor, it hands its
// descriptor to `IpcServer::Impl::room_made` instead of closing it.
class Droppable {
 public:
  virtual ~Droppable() = default;
  virtual void drop(bool for_acceptor) = 0;
};

// A connection that has not yet shown a token. One that is only finishing (its refusal is on its way and
// the connection closes after it) goes first when room is needed: it has had its answer. Then one that
// began a request without a token in it yet; one that has sent nothing only once it has had its chance.
struct Waiter {
  std::uint32_t peer;
  std::weak_ptr<Droppable> who;  // empty once it is being dropped
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool finishing = false;
  bool spoke = false;  // a head without its end has arrived
};
using WaitingList = std::list<Waiter>;

// A connection's place in the counts: one of its peer's, and in the waiting list until it shows a
// token. It moves with the connection when that becomes a WebSocket.
class Admission {
 public:
  Admission(IpcServer::Impl& server, std::uint32_t peer) : server_(server), peer_(peer) {}
  ~Admission();
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;

  // A new connection's session: one more of its peer's, waiting for its token.
  void enter(std::weak_ptr<Droppable> who);
  // Under `conn_mu`.
  void wait_as(std::weak_ptr<Droppable> who);
  void hand_to(std::weak_ptr<Droppable> who);
  // Refused without a token: the connection only finishes its answer, and makes way first.
  void finishing() { mark(&Waiter::finishing); }
  // A request began without its token yet.
  void spoke() { mark(&Waiter::spoke); }
  // The connection showed a valid token: it belongs to a page and no longer counts as waiting.
  void trusted();
  std::uint32_t peer() const { return peer_; }

 private:
  void mark(bool Waiter::*flag);

  IpcServer::Impl& server_;
  std::uint32_t peer_;
  std::optional<WaitingList::iterator> waiting_;
};

}  // namespace tavlo::shell::ipc
