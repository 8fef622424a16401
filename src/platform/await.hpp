// Waiting on a peer without holding a thread: a coroutine on an event loop suspends until a value arrives
// from another thread (a connection's reader, a process's end, a writer) or its deadline passes, and
// resumes on its own executor. Timers take the place of sleeps.
//
// Ownership: the pending wait (its deadline timer and the suspended coroutine's handler) is owned on the
// loop's side (the timer's operation). A peer holds only a link that the wait clears when it ends
// (`Deliver`): once the wait is settled, or the loop that ran it is gone, a late value finds nothing and
// is dropped, and nothing of the loop is ever released on the peer's thread. A delivery hands the value
// to the loop in one posted step and touches neither the loop nor the waiter afterwards.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tavlo::platform {

namespace asio = boost::asio;

// Hands a value to a pending wait; callable from any thread, any number of times. True when this call
// settled the wait (the first value before the deadline); false when the wait was already settled or is
// gone, so that a caller handing on something scarce (a turn) can offer it to the next waiter.
template <class T>
using Deliver = std::function<bool(T)>;

// Arranges the delivery of one value. It may give back a function that withdraws the request (forgets
// a pending call, leaves a queue); that runs on the loop when the deadline passes first.
template <class T>
using StartDelivery = std::function<std::function<void()>(Deliver<T> deliver)>;

namespace detail {

template <class T>
struct Waiter;

// What a peer holds: a mutex and a plain pointer to the wait, cleared by the wait's destructor. It holds
// nothing of the loop, so a peer that lets it go last (on any thread, after the loop has gone) ends
// nothing that belongs to the loop. `mu` also guards the wait's flags and every call on its timer.
template <class T>
struct Link {
  std::mutex mu;
  Waiter<T>* waiter = nullptr;
};

// The state of one pending wait, owned on the loop's side only (its timer's operation, or a step
// posted to the loop).
template <class T>
struct Waiter : std::enable_shared_from_this<Waiter<T>> {
  explicit Waiter(const asio::any_io_executor& ex)
      : strand(asio::make_strand(ex)), timer(strand), link(std::make_shared<Link<T>>()) {}
  ~Waiter() {
    std::lock_guard lock(link->mu);
    link->waiter = nullptr;
  }
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  std::shared_ptr<Link<T>> link;
  bool started = false;  // the request is made; until then a value is kept, not handed on
  bool settled = false;
  std::optional<T> early;  // a value delivered while the request was being made
  std::function<void(std::optional<T>)> resume;  // run once
  std::function<void()> withdraw;
};

template <class T>
bool deliver_to(const std::shared_ptr<Link<T>>& link, T value) {
  std::function<void()> dropped;
  {
    std::lock_guard lock(link->mu);
    Waiter<T>* raw = link->waiter;
    if (!raw || raw->settled) return false;
    if (!raw->started) {
      // The initiation hands it on once the request is made.
      raw->settled = true;
      raw->early.emplace(std::move(value));
      return true;
    }
    // Not settled: its timer is still pending, so the loop runs. The reference taken here goes to the
    // loop with the step below; this thread never holds the last one.
    std::shared_ptr<Waiter<T>> w = raw->weak_from_this().lock();
    if (!w) return false;  // being destroyed with its loop
    raw->settled = true;
    dropped = std::move(raw->withdraw);
    // One step on the loop: the timer is cancelled and the waiter resumed there.
    auto& strand = w->strand;
    asio::post(strand, [w = std::move(w), v = std::move(value)]() mutable {
      {
        std::lock_guard lock(w->link->mu);
        w->timer.cancel();
      }
      auto resume = std::move(w->resume);
      resume(std::optional<T>(std::move(v)));
    });
  }
  return true;
}

}  // namespace detail

// Waits for the one value that `start` arranges to be delivered, at most `deadline`; none when the
// deadline passed first. The waiter resumes only after `start` has returned, so `start` may refer to the
// waiting coroutine's locals; the deadline counts from then.
//
// Build `start` as a named object and pass it moved: this compiler destroys a lambda that is converted
// to a parameter inside a co_await expression twice.
template <class T>
asio::awaitable<std::optional<T>> await_delivery(StartDelivery<T> start, std::chrono::steady_clock::duration deadline) {
  // A plain function (not a coroutine itself): the caller's coroutine suspends in the operation below.
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
      [deadline](auto handler, StartDelivery<T> start) {
        using Handler = std::decay_t<decltype(handler)>;
        const auto wait = deadline;  // this lambda may be gone once the waiter has resumed
        asio::any_io_executor ex = asio::get_associated_executor(handler);
        auto w = std::make_shared<detail::Waiter<T>>(ex);
        {
          std::lock_guard lock(w->link->mu);
          w->link->waiter = w.get();
        }
        auto h = std::make_shared<Handler>(std::move(handler));
        // The coroutine resumes on its own executor, never on the thread that delivered.
        w->resume = [h, ex](std::optional<T> v) {
          asio::post(ex, [h, v = std::move(v)]() mutable { (*h)(std::move(v)); });
        };
        std::shared_ptr<detail::Link<T>> link = w->link;
        Deliver<T> deliver = [link](T v) { return detail::deliver_to<T>(link, std::move(v)); };
        std::function<void()> withdraw = start(std::move(deliver));

        std::unique_lock lock(w->link->mu);
        w->started = true;
        if (w->settled) {
          // Delivered while the request was being made: no deadline is needed.
          std::optional<T> v = std::move(w->early);
          lock.unlock();
          auto resume = std::move(w->resume);
          resume(std::move(v));
          return;
        }
        w->withdraw = std::move(withdraw);
        // From here on the waiter may resume at any moment (a delivery): only `w` is touched. The timer's
        // operation is its one lasting owner, so the wait lives exactly as long as the loop keeps it.
        w->timer.expires_after(wait);
        w->timer.async_wait([w](boost::system::error_code) {
          std::function<void()> withdraw;
          {
            std::lock_guard lock(w->link->mu);
            if (w->settled) return;  // delivered: the resume is on its way (or done)
            w->settled = true;
            withdraw = std::move(w->withdraw);
          }
          if (withdraw) withdraw();
          auto resume = std::move(w->resume);
          resume(std::nullopt);
        });
        lock.unlock();
      },
      asio::use_awaitable, std::move(start));
}

// Suspends for `d` (a timer: the thread goes on with other work meanwhile).
inline asio::awaitable<void> pause(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// A watch on a close-on-exec duplicate of `fd` (the caller keeps its own) on `ex`; none when no descriptor
// is left for the duplicate. Its reports of readiness may be stale (the reactor may hand on an event it
// collected for a descriptor closed meanwhile to the one that took its place): check before trusting one.
template <class Executor>
std::shared_ptr<asio::posix::stream_descriptor> watch_duplicate(const Executor& ex, int fd) {
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return nullptr;
  return std::make_shared<asio::posix::stream_descriptor>(ex, dup);
}

// True when `fd` is readable now (a pidfd: its process has ended), without waiting.
inline bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

namespace detail {
// Waits on `d` until it really is readable: a report that finds it not readable is stale, and the wait
// goes on.
inline void wait_really_readable(std::shared_ptr<asio::posix::stream_descriptor> d, Deliver<bool> deliver) {
  d->async_wait(asio::posix::stream_descriptor::wait_read, [d, deliver](boost::system::error_code ec) {
    if (!ec && !readable_now(d->native_handle())) return wait_really_readable(d, deliver);
    deliver(!ec);
  });
}
}  // namespace detail

// Waits until `fd` is readable (a pidfd: the process has ended), at most `deadline`. The descriptor stays
// the caller's: the wait watches a close-on-exec duplicate of its own, and checks each report of readiness
// before it believes it (see `watch_duplicate`). False at the deadline, and at once when no descriptor is
// left for the duplicate.
inline asio::awaitable<bool> await_readable(int fd, std::chrono::steady_clock::duration deadline) {
  auto ex = co_await asio::this_coro::executor;
  // The descriptor lives on a strand of its own: its wait and its cancel never run at once.
  auto strand = asio::make_strand(ex);
  auto d = watch_duplicate(strand, fd);
  if (!d) co_return false;
  StartDelivery<bool> start = [d, strand](Deliver<bool> deliver) -> std::function<void()> {
    asio::post(strand, [d, deliver] { detail::wait_really_readable(d, deliver); });
    return [d, strand] {
      asio::post(strand, [d] {
        boost::system::error_code ignored;
        d->cancel(ignored);
      });
    };
  };
  auto r = co_await await_delivery<bool>(std::move(start), deadline);
  co_return r.value_or(false);
}

// One holder at a time, for work that must not interleave with itself (two windows opened at once would
// claim each other's new page): a coroutine waits for its turn without holding a thread, at most
// `deadline`. The turn passes to the longest waiter still waiting.
class AsyncGate {
 public:
  // Ends the turn when it goes out of scope; empty when the wait ran out.
  class Turn {
   public:
    Turn() = default;
    explicit Turn(AsyncGate* gate) : gate_(gate) {}
    Turn(Turn&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)) {}
    Turn& operator=(Turn&& o) noexcept {
      if (this != &o) {
        if (gate_) gate_->leave();
        gate_ = std::exchange(o.gate_, nullptr);
      }
      return *this;
    }
    ~Turn() {
      if (gate_) gate_->leave();
    }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    AsyncGate* gate_ = nullptr;
  };

  asio::awaitable<Turn> enter(std::chrono::steady_clock::duration deadline) {
    StartDelivery<bool> start = [this](Deliver<bool> deliver) -> std::function<void()> {
      std::lock_guard lock(mu_);
      if (!held_) {
        held_ = true;
        deliver(true);
      } else {
        waiting_.push_back(std::move(deliver));
      }
      return {};
    };
    auto got = co_await await_delivery<bool>(std::move(start), deadline);
    co_return got ? Turn(this) : Turn();
  }

 private:
  void leave() {
    std::lock_guard lock(mu_);
    while (!waiting_.empty()) {
      auto next = std::move(waiting_.front());
      waiting_.pop_front();
      if (next(true)) return;  // handed on: the gate stays held
    }
    held_ = false;
  }

  std::mutex mu_;
  bool held_ = false;
  std::deque<Deliver<bool>> waiting_;
};

// One value that some thread sets, once, and one coroutine awaits, whether it was set before the wait began
// or comes during it (an answer asked for early and needed later). Shared by the setter and the waiter.
template <class T>
class OneValue {
 public:
  // Only the first value counts.
  void set(T value) {
    std::optional<Deliver<T>> waiter;
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = value;
      waiter = std::move(waiter_);
      waiter_.reset();
    }
    if (waiter) (*waiter)(std::move(value));
  }

  // The value, or none when `deadline` passed first.
  asio::awaitable<std::optional<T>> get(std::chrono::steady_clock::duration deadline) {
    StartDelivery<T> start = [this](Deliver<T> deliver) -> std::function<void()> {
      std::optional<T> now;
      {
        std::lock_guard lock(mu_);
        if (value_) now = value_;
        else waiter_ = std::move(deliver);
      }
      if (now) deliver(std::move(*now));
      return {};
    };
    co_return co_await await_delivery<T>(std::move(start), deadline);
  }

 private:
  std::mutex mu_;
  std::optional<T> value_;
  std::optional<Deliver<T>> waiter_;
};

// Runs `task` to its end on the calling thread, with an event loop of its own: for callers that are no
// handler of a loop (tests, tools). Never call it from a handler.
template <class T>
T run_here(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> value;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
    if (e) error = e;
    else value.emplace(std::move(v));
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}
inline void run_here(asio::awaitable<void> task) {
  asio::io_context io;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

}  // namespace tavlo::platform
