// Real child processes (/bin/sh scripts) read, written and waited for by coroutines on a loop of one thread:
// the loop stays free for other work while every child is silent or slow to end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/process_async.hpp"
#include "support/processes.hpp"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlo::platform::ChildPipe;
using tavlo::platform::ExitStatus;
using tavlo::platform::Process;
using tavlo::platform::ProcessOptions;
using tavlo::platform::Stdio;

namespace {

ProcessOptions sh(std::string script) {
  ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  return o;
}

// The coroutine holds its own share of the pipe, but `lines` and `ended` are the caller's and must
// live until the loop has run out. `ended` is set after the read returns, however it ended, and
// that is what lets tick_while stop.
asio::awaitable<void> read_lines_into(std::shared_ptr<ChildPipe> pipe, int exit_fd, std::chrono::milliseconds grace,
                                      std::vector<std::string>& lines, bool& ended) {
  std::function<void(std::string_view)> on_line = [&lines](std::string_view l) { lines.emplace_back(l); };
  (void)co_await pipe->read_lines(exit_fd, grace, std::move(on_line));
  ended = true;
}

// Counts how often the loop got round to other work. Flag and counter need no lock, since both
// coroutines run on the one thread in io.run(). A flag never set would keep that call from
// returning.
asio::awaitable<void> tick_while(bool& stop_when, int& ticks) {
  while (!stop_when) {
    co_await tavlo::platform::pause(10ms);
    ++ticks;
  }
}

}  // namespace

TEST(ChildPipe, LinesWrittenInPiecesComeWholeWhileTheLoopGoesOn) {
  // Each case: what the child writes, in pieces with pauses between them, and the lines read.
  struct Case {
    std::string script;
    // In the first case 'hal' and 'f\n' join to "half", 'who' and 'le\r\n' to "whole" without its
    // CR, the lone '\n' gives an empty line, and "partial" arrives although no newline ends it.
    // The second case parts CR from LF by a pause and passes the byte 0xff through.
    std::vector<std::string> lines;
  } cases[] = {
      {"printf 'hal'; sleep 0.2; printf 'f\\nwho'; sleep 0.2; printf 'le\\r\\n\\npar'; sleep 0.2; printf 'tial'",
       {"half", "whole", "", "partial"}},
      {"printf 'a\\377b\\r'; sleep 0.2; printf '\\n'", {"a\xff" "b"}},
      {"true", {}},
  };
  for (const auto& c : cases) {
    auto p = Process::spawn(sh(c.script));
    ASSERT_TRUE(p) << p.error();
    // A new loop for each case: an io_context that has run out of work is stopped and would need a
    // restart.
    asio::io_context io;
    std::vector<std::string> lines;
    bool ended = false;
    int ticks = 0;
    asio::co_spawn(io, read_lines_into(ChildPipe::open(io.get_executor(), p->take_stdout()), -1, 0ms, lines, ended),
                   asio::detached);
    asio::co_spawn(io, tick_while(ended, ticks), asio::detached);
    io.run();
    EXPECT_EQ(lines, c.lines) << c.script;
    // Three pauses of 0.2 s leave room for about sixty ticks of 10 ms, so 5 is a loose bound. The
    // cases with fewer lines are not held to it.
    if (c.lines.size() > 1) EXPECT_GT(ticks, 5) << "the loop was held while the child paused";
    (void)p->wait();
  }
}

TEST(ChildPipe, GraceEndsTheReadWhenADescendantKeepsThePipeOpen) {
  // The background sleep inherits the shell's output, so the pipe stays open for 30 s after the
  // shell has ended. Only the exit descriptor and the grace of 300 ms can end the read sooner,
  // hence the bound of 5 s below.
  auto p = Process::spawn(sh("sleep 30 & echo parent-done"));
  ASSERT_TRUE(p) << p.error();
  asio::io_context io;
  std::vector<std::string> lines;
  bool ended = false;
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(io,
                 read_lines_into(ChildPipe::open(io.get_executor(), p->take_stdout()), p->exit_fd(), 300ms, lines, ended),
                 asio::detached);
  io.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(lines, std::vector<std::string>{"parent-done"});
  p->kill_tree();  // the descendant too (its group)
  (void)p->wait();
}

namespace {
// The first wait gives up after 300 ms with no status and leaves the child running; the second has
// no deadline and relies on the kill before it. `p` is a reference, so the Process must outlive
// the loop.
asio::awaitable<void> wait_then_kill(Process& p, std::optional<ExitStatus>& early, ExitStatus& late, bool& done) {
  early = co_await tavlo::platform::async_wait(p, 300ms);
  p.kill_tree();
  late = co_await tavlo::platform::async_wait(p);
  done = true;
}

// Writing first cannot block for long: the ten bytes fit in the pipe while the child is still
// listing its descriptors. The read then lasts until the child's end of the other pipe closes, and
// only then is `got` filled.
asio::awaitable<void> echo_through(std::shared_ptr<ChildPipe> to, std::shared_ptr<ChildPipe> from, std::string& got,
                                   std::optional<std::string>& write_error) {
  write_error = co_await to->write_all("over fd 3\n");
  auto all = std::make_shared<std::string>();
  std::function<void(std::string_view)> on_chunk = [all](std::string_view c) { all->append(c); };
  (void)co_await from->read_chunks(-1, 0ms, std::move(on_chunk));
  got = *all;
}
}  // namespace

TEST(ChildPipe, WaitsForTheEndWithADeadlineAndHoldsNoThread) {
  auto p = Process::spawn(sh("sleep 30"));
  ASSERT_TRUE(p) << p.error();
  asio::io_context io;
  std::optional<ExitStatus> early;
  ExitStatus late;
  bool done = false;
  int ticks = 0;
  asio::co_spawn(io, wait_then_kill(*p, early, late, done), asio::detached);
  asio::co_spawn(io, tick_while(done, ticks), asio::detached);
  io.run();
  EXPECT_FALSE(early);
  EXPECT_EQ(late.signal, SIGKILL);
  EXPECT_FALSE(late.code);
  // About thirty ticks fit into the 300 ms of the first wait; a wait that blocked the thread would
  // leave almost none.
  EXPECT_GT(ticks, 10);
  EXPECT_TRUE(p->reaped());
}

TEST(ChildPipe, ExtraPipesReachTheChildAndNothingElseDoes) {
  // A descriptor of ours without close-on-exec must not reach the child either.
  const int stray = ::dup(1);
  ASSERT_GE(stray, 0);
  auto o = sh("ls /proc/self/fd >&4; read line <&3; echo \"back: $line\" >&4");
  // `true` marks a pipe the child reads and we write, `false` one the child writes and we read.
  o.extra_pipes = {{3, true}, {4, false}};
  // `stray` is closed only after the spawn; closed earlier, it could not have leaked and the
  // listing would prove nothing.
  auto p = Process::spawn(o);
  ::close(stray);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->take_pipe(5));
  auto to = p->take_pipe(3), from = p->take_pipe(4);
  ASSERT_TRUE(to);
  ASSERT_TRUE(from);
  EXPECT_FALSE(p->take_pipe(3)) << "taken once";
  asio::io_context io;
  std::string got;
  std::optional<std::string> write_error;
  asio::co_spawn(io, echo_through(ChildPipe::open(io.get_executor(), std::move(to)),
                                  ChildPipe::open(io.get_executor(), std::move(from)), got, write_error),
                 asio::detached);
  io.run();
  EXPECT_FALSE(write_error) << *write_error;
  // 0 to 4, and the descriptor ls reads the folder with
  EXPECT_EQ(got, "0\n1\n2\n3\n4\n5\nback: over fd 3\n");
  auto st = p->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->code, 0);

  auto bad = sh("true");
  // 2 is already the child's standard error, so an extra pipe may not claim it.
  bad.extra_pipes = {{2, true}};
  EXPECT_FALSE(Process::spawn(bad));
}
