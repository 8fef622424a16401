// A child's pipes and its end, waited for by coroutines on an event loop: no thread is held while a child
// is silent, slow to read, or slow to end.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "base/fd.hpp"
#include "platform/await.hpp"
#include "platform/process.hpp"

namespace tavlo::platform {

// How a reader takes a stream that may come fast. A writer pays for every wake of a reader that waits on
// its pipe (in a virtual machine an idle processor's wake-up is dear), and a reader that keeps pace with a
// writer of short lines wakes for every few of them. With an `interval`, a read that found the pipe not
// full is followed by that long a rest with the pipe unwatched: the writer meanwhile finds nobody to wake,
// and the next read takes everything written during the rest, up to `buffer` bytes a read. The first write
// after a quiet spell is read at once; the lines of a busy stream wait at most `interval`. The pipe is
// enlarged to `pipe_size` so that a rest does not hold up a fast writer; where it cannot be, the reader
// does not rest.
struct ReadPace {
  std::chrono::microseconds interval{0};
  std::size_t buffer = 64u << 10;
  int pipe_size = 1 << 20;
};

// One end of a child's pipe, read or written by coroutines. Its work runs on a strand of its own, so
// it may be awaited from any executor, and `stop` may come from any thread. Always held by a shared_ptr.
class ChildPipe : public std::enable_shared_from_this<ChildPipe> {
 public:
  static std::shared_ptr<ChildPipe> open(const asio::any_io_executor& ex, base::UniqueFd fd);

  // Reads to the end of the stream (or a read error, or `stop`), each chunk to `on_chunk` as it arrives.
  // Once `exit_fd` (a process's exit_fd(); -1 for none) becomes readable, reading goes on for at most
  // `grace`, so that a descendant that keeps the pipe open cannot hold the reader for ever. False on a
  // read error. The pipe is closed at the end.
  asio::awaitable<bool> read_chunks(int exit_fd, std::chrono::milliseconds grace,
                                    std::function<void(std::string_view chunk)> on_chunk, ReadPace pace = {});
  // The same, line by line (see LineSplitter).
  asio::awaitable<bool> read_lines(int exit_fd, std::chrono::milliseconds grace,
                                   std::function<void(std::string_view line)> on_line);
  // Writes all of `data`, then closes the pipe: the error text of a failed write, or none.
  asio::awaitable<std::optional<std::string>> write_all(std::string data);

  // Ends a pending or later read or write (a write then fails with the system's text for a cancel).
  void stop();

  explicit ChildPipe(const asio::any_io_executor& ex, base::UniqueFd fd);

 private:
  asio::awaitable<bool> read_here(int exit_fd, std::chrono::milliseconds grace,
                                  std::function<void(std::string_view)> on_chunk, ReadPace pace);
  // The rest of a paced read: the descriptor leaves the event loop's watch for `interval`. False when it
  // could not be watched again.
  asio::awaitable<bool> rest(std::chrono::microseconds interval);
  asio::awaitable<std::optional<std::string>> write_here(std::string data);
  void stop_here();
  void watch_exit(std::weak_ptr<asio::posix::stream_descriptor> watch, std::chrono::milliseconds grace);

  asio::strand<asio::any_io_executor> strand_;
  asio::posix::stream_descriptor pipe_;
  asio::steady_timer grace_;
  asio::steady_timer pause_;
  bool stopped_ = false;
};

// What a whole read gave: every byte, and whether the read ended without an error.
struct ReadAll {
  bool ok = false;
  std::string bytes;
};
// Reads `fd` to its end with ChildPipe's `exit_fd` rule, on the caller's executor.
asio::awaitable<ReadAll> async_read_all(base::UniqueFd fd, int exit_fd, std::chrono::milliseconds grace);

// Waits for `process` to end, at most `deadline`, and reaps it; none when it still runs. The process
// must outlive the wait.
asio::awaitable<std::optional<ExitStatus>> async_wait(Process& process, std::chrono::steady_clock::duration deadline);
// The same without a deadline.
asio::awaitable<ExitStatus> async_wait(Process& process);
// Waits, at most `deadline`, for `process` to end without reaping it (see Process::ended); true once it has
// ended. The caller reaps it afterwards (`wait` then returns at once).
asio::awaitable<bool> async_until_ended(Process& process, std::chrono::steady_clock::duration deadline);

// Counts tasks started elsewhere (co_spawned) and lets a coroutine wait, without a thread, until every one
// has ended. Held by a shared_ptr that each task keeps until it calls `done`.
class WaitGroup {
 public:
  explicit WaitGroup(int tasks) : left_(tasks) {}
  void done();
  // True once every task has ended; false when `deadline` passed first.
  asio::awaitable<bool> wait(std::chrono::steady_clock::duration deadline);

 private:
  std::mutex mu_;
  int left_;
  std::optional<Deliver<bool>> waiter_;
};

}  // namespace tavlo::platform
