/*
 * Lets coroutines read or write a child's pipe and wait for its end without holding a thread.
 * ChildPipe's public calls hop onto its strand, where read_here and write_here do the work, so the
 * stop flag, the pipe and the timers need no lock. A read may end at the stream's end, on an
 * error, or by stop_here, which is reached through stop() or through the grace timer that
 * watch_exit starts. The process waits prefer the pidfd and fall back to polling every 10 ms.
 * WaitGroup shares a count and one waiter under a mutex.
 */
#include "platform/process_async.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace tavlo::platform {

std::shared_ptr<ChildPipe> ChildPipe::open(const asio::any_io_executor& ex, base::UniqueFd fd) {
  return std::make_shared<ChildPipe>(ex, std::move(fd));
}

ChildPipe::ChildPipe(const asio::any_io_executor& ex, base::UniqueFd fd)
    : strand_(asio::make_strand(ex)), pipe_(strand_), grace_(strand_), pause_(strand_) {
  // An empty handle leaves the pipe closed, which read_here answers with false and write_here with
  // an error text.
  if (fd) pipe_.assign(fd.release());
}

void ChildPipe::stop() {
  asio::post(strand_, [self = shared_from_this()] { self->stop_here(); });
}

void ChildPipe::stop_here() {
  // Cancelling ends only operations that are pending now; the flag stops a loop that is between
  // two reads, and a write that has not begun. During a rest pipe_ holds no descriptor, so it is
  // the cancel of pause_ that wakes the reader.
  stopped_ = true;
  boost::system::error_code ignored;
  pipe_.cancel(ignored);
  pause_.cancel();
}

asio::awaitable<bool> ChildPipe::read_chunks(int exit_fd, std::chrono::milliseconds grace,
                                             std::function<void(std::string_view)> on_chunk, ReadPace pace) {
  // Kept by the frame: the work on the strand outlives no caller that let the pipe go.
  auto self = shared_from_this();
  co_return co_await asio::co_spawn(strand_, self->read_here(exit_fd, grace, std::move(on_chunk), pace),
                                    asio::use_awaitable);
}

asio::awaitable<bool> ChildPipe::read_lines(int exit_fd, std::chrono::milliseconds grace,
                                            std::function<void(std::string_view)> on_line) {
  auto lines = std::make_shared<LineSplitter>();
  std::function<void(std::string_view)> on_chunk = [lines, on_line](std::string_view chunk) {
    lines->feed(chunk, on_line);
  };
  bool ok = co_await read_chunks(exit_fd, grace, std::move(on_chunk));
  // Runs after a failed or stopped read too, so the unterminated rest is not lost: "ab\ncd"
  // followed by the end gives "ab" from feed and "cd" here.
  lines->finish(on_line);
  co_return ok;
}

// The process's end starts the grace; a report of readiness without it (a wake that was not the end) is
// checked and the watch goes on.
void ChildPipe::watch_exit(std::weak_ptr<asio::posix::stream_descriptor> watch, std::chrono::milliseconds grace) {
  auto w = watch.lock();
  // The read's frame owns the watch and this side holds it weakly, so a finished read leaves
  // nothing to watch.
  if (!w) return;
  w->async_wait(asio::posix::stream_descriptor::wait_read,
                [self = shared_from_this(), watch, grace](boost::system::error_code ec) {
                  auto w = watch.lock();
                  if (ec || self->stopped_ || !w) return;
                  if (!readable_now(w->native_handle())) return self->watch_exit(watch, grace);
                  self->grace_.expires_after(grace);
                  self->grace_.async_wait([self](boost::system::error_code ec) {
                    // An error here means that the read ended first and cancelled the timer.
                    if (!ec) self->stop_here();
                  });
                });
}

asio::awaitable<bool> ChildPipe::rest(std::chrono::microseconds interval) {
  boost::system::error_code ec;
  // Releasing takes the descriptor out of the event loop, and `held` owns it meanwhile. If it
  // cannot be assigned again, `held` closes it; after a successful assign it must let go, or the
  // descriptor would be closed twice.
  base::UniqueFd held(pipe_.release());
  pause_.expires_after(interval);
  co_await pause_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  pipe_.assign(held.get(), ec);
  if (ec) co_return false;
  (void)held.release();
  co_return true;
}

asio::awaitable<bool> ChildPipe::read_here(int exit_fd, std::chrono::milliseconds grace,
                                           std::function<void(std::string_view)> on_chunk, ReadPace pace) {
  auto self = shared_from_this();
  if (!pipe_.is_open()) co_return false;
  // The watch holds a duplicate, so the process may close its own.
  std::shared_ptr<asio::posix::stream_descriptor> exit_watch;
  if (exit_fd >= 0) exit_watch = watch_duplicate(strand_, exit_fd);
  if (exit_watch) watch_exit(exit_watch, grace);
  if (pace.interval.count() > 0 && ::fcntl(pipe_.native_handle(), F_GETPIPE_SZ) < pace.pipe_size &&
      ::fcntl(pipe_.native_handle(), F_SETPIPE_SZ, pace.pipe_size) < 0)
    pace.interval = {};  // too small a pipe would hold the writer up during every rest
  // At least one byte, since a read into an empty buffer completes at once with nothing and the
  // loop would spin.
  std::vector<char> buf(pace.interval.count() > 0 ? std::max<std::size_t>(pace.buffer, 1) : 65536);
  bool ok = true;
  while (!stopped_) {
    boost::system::error_code ec;
    const std::size_t n =
        co_await pipe_.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) on_chunk(std::string_view(buf.data(), n));
    if (!ec) {
      // A short read means the pipe was drained. With a 65536-byte buffer, a read of 200 bytes is
      // followed by a rest, while a full one goes straight on to fetch what may be left.
      if (pace.interval.count() > 0 && n < buf.size() && !stopped_ && !co_await rest(pace.interval)) {
        ok = false;
        break;
      }
      continue;
    }
    if (ec == asio::error::interrupted || ec == asio::error::try_again) continue;
    // The end of the stream, or a stop (the grace has passed): both end the read as the blocking reader does.
    if (ec != asio::error::eof && ec != asio::error::operation_aborted) ok = false;
    break;
  }
  boost::system::error_code ignored;
  if (exit_watch) exit_watch->cancel(ignored);
  grace_.cancel();
  // Set before the close so that an exit notice already queued on the strand returns without
  // starting the grace again.
  stopped_ = true;
  pipe_.close(ignored);
  co_return ok;
}

asio::awaitable<std::optional<std::string>> ChildPipe::write_all(std::string data) {
  auto self = shared_from_this();
  co_return co_await asio::co_spawn(strand_, self->write_here(std::move(data)), asio::use_awaitable);
}

asio::awaitable<std::optional<std::string>> ChildPipe::write_here(std::string data) {
  auto self = shared_from_this();
  if (!pipe_.is_open()) co_return std::string("the pipe is closed");
  std::optional<std::string> error;
  if (stopped_) {
    error = std::string(std::make_error_code(std::errc::operation_canceled).message());
  } else {
    boost::system::error_code ec;
    // The buffer only points into `data`, which lives in this coroutine's frame until the write is
    // over.
    co_await asio::async_write(pipe_, asio::buffer(data), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) error = ec.message();
  }
  boost::system::error_code ignored;
  // Closed after a failure as well; on a child's standard input this is what lets it see the end
  // of its input.
  pipe_.close(ignored);
  co_return error;
}

asio::awaitable<ReadAll> async_read_all(base::UniqueFd fd, int exit_fd, std::chrono::milliseconds grace) {
  auto result = std::make_shared<ReadAll>();
  if (!fd) co_return ReadAll{};
  auto pipe = ChildPipe::open(co_await asio::this_coro::executor, std::move(fd));
  std::function<void(std::string_view)> on_chunk = [result](std::string_view chunk) { result->bytes.append(chunk); };
  result->ok = co_await pipe->read_chunks(exit_fd, grace, std::move(on_chunk));
  co_return std::move(*result);
}

asio::awaitable<std::optional<ExitStatus>> async_wait(Process& process, std::chrono::steady_clock::duration deadline) {
  if (auto s = process.try_wait()) co_return s;
  if (process.pid() <= 0) co_return std::nullopt;
  // Fixed before the pidfd wait, so time spent there counts: after a wait that used up the
  // deadline, the loop below is skipped and one last look decides.
  const auto until = std::chrono::steady_clock::now() + deadline;
  if (process.exit_fd() >= 0) {
    // The pidfd becomes readable once the child has ended; its status is then there to take (or, taken
    // elsewhere, cannot be).
    const bool ended = co_await await_readable(process.exit_fd(), deadline);
    if (ended) co_return process.try_wait();
  }
  // Without a pidfd (an old kernel), or with no descriptor left to watch it: a look at every tick of a timer.
  while (std::chrono::steady_clock::now() < until) {
    co_await pause(std::chrono::milliseconds(10));
    if (auto s = process.try_wait()) co_return s;
  }
  co_return process.try_wait();
}

asio::awaitable<ExitStatus> async_wait(Process& process) {
  for (;;) {
    auto s = co_await async_wait(process, std::chrono::hours(1));
    if (s) co_return *s;
    // Without a process there is nothing to wait for; the result has no code and signal 0.
    if (process.pid() <= 0) co_return ExitStatus{};
  }
}

asio::awaitable<bool> async_until_ended(Process& process, std::chrono::steady_clock::duration deadline) {
  if (process.ended()) co_return true;
  if (process.pid() <= 0) co_return false;
  const auto until = std::chrono::steady_clock::now() + deadline;
  if (process.exit_fd() >= 0) {
    const bool ended = co_await await_readable(process.exit_fd(), deadline);
    // Asks ended() and not try_wait(), so the child stays unreaped and its number stays taken.
    if (ended) co_return process.ended();
  }
  while (std::chrono::steady_clock::now() < until) {
    co_await pause(std::chrono::milliseconds(10));
    if (process.ended()) co_return true;
  }
  co_return process.ended();
}

void WaitGroup::done() {
  std::optional<Deliver<bool>> waiter;
  {
    std::lock_guard lock(mu_);
    // With three tasks the first two calls leave 2 and 1 and return; the third reaches 0 and
    // delivers. If nobody waits yet, a later wait() sees the zero itself.
    if (--left_ > 0 || !waiter_) return;
    waiter = std::move(waiter_);
    // A moved-from optional still counts as set, hence the reset. The delivery follows outside the
    // lock, so code it resumes may use this group again.
    waiter_.reset();
  }
  (*waiter)(true);
}

asio::awaitable<bool> WaitGroup::wait(std::chrono::steady_clock::duration deadline) {
  StartDelivery<bool> start = [this](Deliver<bool> deliver) -> std::function<void()> {
    {
      std::lock_guard lock(mu_);
      // The count is checked and the waiter stored under one lock; otherwise the last done() could
      // fall in between and wake nobody.
      if (left_ > 0) {
        waiter_ = std::move(deliver);
        return {};
      }
    }
    deliver(true);
    return {};
  };
  auto r = co_await await_delivery<bool>(std::move(start), deadline);
  co_return r.has_value();
}

}  // namespace tavlo::platform
