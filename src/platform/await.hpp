// Waiting on a peer without holding a thread: a coroutine on an event loop suspends until a value arrives
// from another thread (a connection's reader, a process's end, a writer) or its deadline passes, and
// resumes on its own executor. Timers take the place of sleeps.
//
// Ownership: the pending wait (its deadline timer and the suspended coroutine's handler) is owned by the
// timer's operation, that is by the loop. A peer holds only a weak reference (`Deliver`): once the wait is
// settled, or the loop that ran it is gone, a late value finds nothing and is dropped. A delivery hands
// the value to the loop in one posted step and touches neither the loop nor the waiter afterwards.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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
struct Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)), timer(strand) {}
  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  std::mutex mu;
  bool settled = false;
  bool timed_out = false;
  std::function<void(std::optional<T>)> resume;  // run once, on the strand
  std::function<void()> withdraw;
};

template <class T>
bool deliver_to(const std::weak_ptr<Waiter<T>>& weak, T value) {
  std::shared_ptr<Waiter<T>> w = weak.lock();
  if (!w) return false;
  std::function<void()> dropped;
  {
    std::lock_guard lock(w->mu);
    if (w->settled) return false;
    w->settled = true;
    dropped = std::move(w->withdraw);
  }
  // One step on the loop: the timer is cancelled and the waiter resumed there. `w` travels with it.
  asio::post(w->strand, [w, v = std::move(value)]() mutable {
    w->timer.cancel();
    auto resume = std::move(w->resume);
    resume(std::optional<T>(std::move(v)));
  });
  return true;
}

}  // namespace detail

// Waits for the one value that `start` arranges to be delivered, at most `deadline`; none when the
// deadline passed first.
//
// Build `start` as a named object and pass it moved: this compiler destroys a lambda that is converted
// to a parameter inside a co_await expression twice.
template <class T>
asio::awaitable<std::optional<T>> await_delivery(StartDelivery<T> start, std::chrono::steady_clock::duration deadline) {
  // A plain function (not a coroutine itself): the caller's coroutine suspends in the operation below.
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
      [deadline](auto handler, StartDelivery<T> start) {
        using Handler = std::decay_t<decltype(handler)>;
        asio::any_io_executor ex = asio::get_associated_executor(handler);
        auto w = std::make_shared<detail::Waiter<T>>(ex);
        auto h = std::make_shared<Handler>(std::move(handler));
        // The coroutine resumes on its own executor, never on the thread that delivered.
        w->resume = [h, ex](std::optional<T> v) {
          asio::post(ex, [h, v = std::move(v)]() mutable { (*h)(std::move(v)); });
        };
        // The timer's operation is the one strong owner of the waiter.
        w->timer.expires_after(deadline);
        w->timer.async_wait([w](boost::system::error_code) {
          std::function<void()> withdraw;
          {
            std::lock_guard lock(w->mu);
            if (w->settled) return;  // delivered: the resume is on its way (or done)
            w->settled = true;
            w->timed_out = true;
            withdraw = std::move(w->withdraw);
          }
          if (withdraw) withdraw();
          auto resume = std::move(w->resume);
          resume(std::nullopt);
        });
        std::weak_ptr<detail::Waiter<T>> weak = w;
        Deliver<T> deliver = [weak](T v) { return detail::deliver_to<T>(weak, std::move(v)); };
        std::function<void()> withdraw = start(std::move(deliver));
        if (!withdraw) return;
        bool late = false;
        {
          std::lock_guard lock(w->mu);
          if (!w->settled) w->withdraw = std::move(withdraw);
          else late = w->timed_out;
        }
        // The deadline passed while the request was being made: withdraw it now, before this
        // initiation returns (the waiter's frame, and what the request refers to, are still there).
        if (late) withdraw();
      },
      asio::use_awaitable, std::move(start));
}

// Suspends for `d` (a timer: the thread goes on with other work meanwhile).
inline asio::awaitable<void> pause(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Waits until `fd` becomes readable (a pidfd: the process has ended), at most `deadline`. The
// descriptor stays the caller's: the wait watches a close-on-exec duplicate of its own.
inline asio::awaitable<bool> await_readable(int fd, std::chrono::steady_clock::duration deadline) {
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) co_return false;
  auto ex = co_await asio::this_coro::executor;
  // The descriptor lives on a strand of its own: its wait and its cancel never run at once.
  auto strand = asio::make_strand(ex);
  auto d = std::make_shared<asio::posix::stream_descriptor>(strand, dup);
  StartDelivery<bool> start = [d, strand](Deliver<bool> deliver) -> std::function<void()> {
    asio::post(strand, [d, deliver] {
      d->async_wait(asio::posix::stream_descriptor::wait_read,
                    [deliver, d](boost::system::error_code ec) { deliver(!ec); });
    });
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
