// Real child processes (/bin/sh scripts) against the process layer: its blocking readers and waits, and its
// coroutines on a loop of one thread, which stays free for other work while every child is silent or slow.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/process.hpp"
#include "platform/process_async.hpp"
#include "shell/temp_dir.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlo::platform::ChildPipe;
using tavlo::platform::ExitStatus;
using tavlo::platform::Process;
using tavlo::platform::ProcessOptions;
using tavlo::platform::Stdio;
using tavlo::test::eventually;
using tavlo::test::pids_in;
using tavlo::test::running;
using tavlo::test::slurp;

namespace {

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/tavlo-proc-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

ProcessOptions sh(std::string script) {
  ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  return o;
}

std::vector<std::string> lines_of(Process& p, int stop_fd = -1, std::chrono::milliseconds grace = 0ms) {
  std::vector<std::string> lines;
  tavlo::platform::read_lines(p.take_stdout(), [&](std::string_view l) { lines.emplace_back(l); }, stop_fd, grace);
  return lines;
}

}  // namespace

TEST(ProcessLines, SplitsCrLfKeepsLongLinesAndDeliversTheLastUnterminatedLine) {
  auto p = Process::spawn(sh("printf 'one\\r\\ntwo\\n\\n  \\n'; head -c 300000 /dev/zero | tr '\\0' x; "
                             "printf '\\nlast'"));
  ASSERT_TRUE(p) << p.error();
  auto lines = lines_of(*p);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "two");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "  ");
  EXPECT_EQ(lines[4], std::string(300000, 'x'));
  EXPECT_EQ(lines[5], "last");
  auto st = p->wait();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->code, 0);
}

TEST(ProcessLines, PassesInvalidBytesThroughAndDeliversLinesAsTheyArrive) {
  auto p = Process::spawn(sh("printf 'a\\377b\\n'; printf 'first\\n'; sleep 5; printf 'late\\n'"));
  ASSERT_TRUE(p) << p.error();
  std::vector<std::string> lines;
  std::chrono::steady_clock::time_point second_at{};
  auto start = std::chrono::steady_clock::now();
  std::thread reader([&, fd = p->take_stdout()]() mutable {
    tavlo::platform::read_lines(std::move(fd), [&](std::string_view l) {
      lines.emplace_back(l);
      if (lines.size() == 2) second_at = std::chrono::steady_clock::now();
    });
  });
  ASSERT_TRUE(eventually([&] { return second_at != std::chrono::steady_clock::time_point{}; }, 3s));
  EXPECT_LT(second_at - start, 2s);
  p->kill_tree();
  reader.join();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a\xff" "b");
  EXPECT_EQ(lines[1], "first");
  p->wait();
}

TEST(ProcessLines, GraceEndsReadingWhenADescendantKeepsThePipeOpen) {
  TempFolder tmp;
  auto pids = tmp.path() / "pids";
  auto p = Process::spawn(sh("sleep 30 & echo $! > '" + pids.string() + "'; echo parent-done"));
  ASSERT_TRUE(p) << p.error();
  auto start = std::chrono::steady_clock::now();
  auto lines = lines_of(*p, p->exit_fd(), 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "parent-done");
  p->kill_tree();
  p->wait();
  for (int pid : pids_in(pids)) EXPECT_TRUE(eventually([&] { return !running(pid); })) << pid;
}

TEST(ProcessExit, ReportsCodesAndSignals) {
  struct Case {
    std::string script;
    std::optional<int> code;
    int signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", std::nullopt, SIGTERM},
  };
  for (const auto& c : cases) {
    auto p = Process::spawn(sh(c.script));
    ASSERT_TRUE(p) << p.error();
    auto st = p->wait();
    ASSERT_TRUE(st) << c.script;
    EXPECT_EQ(st->code, c.code) << c.script;
    EXPECT_EQ(st->signal, c.signal) << c.script;
    // A second wait answers the same status and never touches another process.
    auto again = p->wait();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, c.code);
  }
}

TEST(ProcessExit, TryWaitAndWaitForOnAHangingChild) {
  auto p = Process::spawn(sh("sleep 30"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->try_wait());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p->wait_for(200ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  p->kill();
  auto st = p->wait_for(5s);
  ASSERT_TRUE(st);
  EXPECT_FALSE(st->code);
  EXPECT_EQ(st->signal, SIGKILL);
  EXPECT_TRUE(p->reaped());
}

TEST(ProcessSetup, EnvironmentCwdStdinAndGroup) {
  TempFolder tmp;
  ::setenv("TAVLO_T_KEEP", "kept", 1);
  ::setenv("TAVLO_T_DROP", "x", 1);
  ::setenv("CLAUDE_CODE_X", "x", 1);
  ::setenv("CLAUDE_CODEX", "stays", 1);
  ::setenv("TAVLO_T_OVER", "old", 1);
  auto o = sh("echo \"keep=$TAVLO_T_KEEP drop=${TAVLO_T_DROP-unset} cc=${CLAUDE_CODE_X-unset} "
              "codex=$CLAUDE_CODEX over=$TAVLO_T_OVER new=$TAVLO_T_NEW\"; pwd; cat; "
              "echo; ps -o pid=,pgid=,sid= -p $$");
  o.env_remove = {"TAVLO_T_DROP"};
  o.env_remove_prefixes = {"CLAUDE_CODE_"};
  o.env_set = {{"TAVLO_T_OVER", "new value"}, {"TAVLO_T_NEW", "a=b"}};
  o.cwd = tmp.path();
  o.in = Stdio::Pipe;
  auto p = Process::spawn(o);
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(p->write_stdin("from stdin"));
  p->close_stdin();
  auto lines = lines_of(*p);
  p->wait();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "keep=kept drop=unset cc=unset codex=stays over=new value new=a=b");
  EXPECT_EQ(fs::canonical(lines[1]), fs::canonical(tmp.path()));
  EXPECT_EQ(lines[2], "from stdin");
  std::istringstream ids(lines[3]);
  int pid, pgid, sid;
  ids >> pid >> pgid >> sid;
  EXPECT_EQ(pid, p->pid());
  EXPECT_EQ(pgid, p->pid());
  EXPECT_EQ(sid, p->pid());
}

TEST(ProcessSetup, OutputAndErrorsIntoOneFileInTheOrderWritten) {
  TempFolder tmp;
  const auto log = tmp.path() / "child.log";
  std::ofstream(log) << "from an earlier start\n";
  auto o = sh("echo out one; echo err one >&2; echo out two; echo err two >&2");
  o.err_file = log;
  o.out_to_err_file = true;
  auto p = Process::spawn(o);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->stdout_fd(), -1) << "no pipe when the output goes to the file";
  p->wait();
  EXPECT_EQ(tavlo::test::slurp(log), "out one\nerr one\nout two\nerr two\n");
  o.out_to_err_file = false;  // the output stays its own
  p = Process::spawn(o);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(lines_of(*p), (std::vector<std::string>{"out one", "out two"}));
  p->wait();
  EXPECT_EQ(tavlo::test::slurp(log), "err one\nerr two\n");
}

TEST(ProcessSetup, ChildSeesOnlyItsStandardStreamsAndDefaultSigpipe) {
  tavlo::platform::ignore_sigpipe();
  // Another child with all three pipes, alive meanwhile: none of its pipe ends may reach the second one.
  auto o = sh("sleep 30");
  o.in = Stdio::Pipe;
  auto first = Process::spawn(o);
  ASSERT_TRUE(first);
  ProcessOptions ls;
  ls.program = "/bin/ls";
  ls.args = {"/proc/self/fd"};
  auto p = Process::spawn(ls);
  ASSERT_TRUE(p) << p.error();
  auto fds = lines_of(*p);
  p->wait();
  // 0, 1, 2 and the descriptor ls reads the folder with
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));

  auto q = Process::spawn(sh("grep SigIgn /proc/$$/status"));
  ASSERT_TRUE(q);
  auto lines = lines_of(*q);
  q->wait();
  first->kill_tree();
  first->wait();
  ASSERT_EQ(lines.size(), 1u);
  unsigned long long mask = std::stoull(lines[0].substr(lines[0].find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0ull);
}

TEST(ProcessSetup, StartFailuresAreErrorTexts) {
  ProcessOptions o;
  o.program = "/nonexistent/program";
  auto p = Process::spawn(o);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "No such file or directory");
  auto q = sh("true");
  q.cwd = "/nonexistent/folder";
  EXPECT_FALSE(Process::spawn(q));
  auto r = sh("true");
  r.program = "/etc/hostname";  // not executable
  EXPECT_FALSE(Process::spawn(r));
}

// A child reads each text only up to a NUL, so "..\0x" would reach it as "..": any argument, working
// folder or variable holding one is refused, and nothing is started.
TEST(ProcessSetup, TextsWithANulByteAreRefused) {
  using namespace std::string_literals;
  tavlo::test::ScratchDir dir;
  const auto marker = (dir / "started").string();
  auto base = [&] { return sh("touch '" + marker + "'"); };
  auto arg = base();
  arg.args.push_back("..\0x"s);
  auto cwd = base();
  cwd.cwd = dir.path() / "..\0x"s;
  auto env = base();
  env.env_set["TAVLO_TEST_NUL"] = "a\0b"s;
  auto program = base();
  program.program = "/bin/sh\0x"s;
  for (auto* o : {&arg, &cwd, &env, &program}) {
    auto p = Process::spawn(*o);
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().find("NUL"), std::string::npos) << p.error();
  }
  EXPECT_FALSE(fs::exists(marker));
  // The same without the NUL starts.
  auto ok = Process::spawn(base());
  ASSERT_TRUE(ok) << ok.error();
  ok->wait();
  EXPECT_TRUE(fs::exists(marker));
}

TEST(ProcessSetup, WriteToAChildThatClosedItsInputFailsInsteadOfKillingUs) {
  auto o = sh("exec 0<&-; sleep 1");
  o.in = Stdio::Pipe;
  auto p = Process::spawn(o);
  ASSERT_TRUE(p);
  std::this_thread::sleep_for(200ms);
  std::string big(1 << 20, 'x');
  auto w = p->write_stdin(big);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "Broken pipe");
  p->kill_tree();
  p->wait();
}

TEST(ProcessSetup, DroppedProcessIsReapedInTheBackground) {
  int pid;
  {
    auto p = Process::spawn(sh("exit 0"));
    ASSERT_TRUE(p);
    pid = p->pid();
  }
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

namespace {
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The state letter and parent of a process, or none once it is gone (read with plain reads: the entry may
// vanish while it is read).
std::optional<std::pair<char, int>> state_of(int pid) {
  tavlo::base::UniqueFd fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string all(buf, static_cast<std::size_t>(n));
  auto paren = all.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  char state = 0;
  int ppid = 0;
  std::istringstream(all.substr(paren + 1)) >> state >> ppid;
  return std::make_pair(state, ppid);
}

// A child of ours that has ended and was not reaped.
bool zombie_of_ours(int pid) {
  auto s = state_of(pid);
  return s && s->first == 'Z' && s->second == ::getpid();
}

// A child of ours that still runs.
bool running_child(int pid) {
  auto s = state_of(pid);
  return s && s->first != 'Z' && s->second == ::getpid();
}
}  // namespace

// Dropped children that still run are handed to one reaper: however many there are, no thread is added for
// them, and each is reaped once it ends (none is left a zombie), those that ended before the drop too.
TEST(ProcessSetup, ManyDroppedChildrenAreReapedWithoutAThreadEach) {
  {
    // The reaper's own thread, started for the first dropped child that still runs.
    auto o = sh("read line");
    o.in = Stdio::Pipe;
    auto p = Process::spawn(o);
    ASSERT_TRUE(p) << p.error();
    auto input = p->take_stdin();
    p = Process();
  }
  const std::size_t threads = thread_count();
  constexpr int kRunning = 60, kEnded = 20;
  std::vector<tavlo::base::UniqueFd> inputs;
  std::vector<int> pids;
  for (int i = 0; i < kRunning + kEnded; ++i) {
    auto o = sh(i < kRunning ? "read line" : "exit 3");
    o.in = Stdio::Pipe;
    auto p = Process::spawn(o);
    ASSERT_TRUE(p) << p.error();
    pids.push_back(p->pid());
    if (i < kRunning) {
      inputs.push_back(p->take_stdin());
    } else {
      // Ended before the drop.
      ASSERT_TRUE(eventually([&] { return p->ended(); }));
    }
  }  // every Process is dropped here, unwaited
  EXPECT_LE(thread_count(), threads) << "a thread per dropped child";
  EXPECT_TRUE(eventually([] { return tavlo::platform::released_children() >= std::size_t(kRunning); }));
  for (int i = 0; i < kRunning; ++i) EXPECT_TRUE(running_child(pids[i])) << pids[i];
  for (int i = kRunning; i < kRunning + kEnded; ++i)
    EXPECT_TRUE(eventually([&] { return !zombie_of_ours(pids[i]); })) << "left a zombie: " << pids[i];

  inputs.clear();  // each child reads the end of its input and ends
  for (int pid : pids) EXPECT_TRUE(eventually([&] { return !zombie_of_ours(pid) && !running_child(pid); })) << pid;
  EXPECT_TRUE(eventually([] { return tavlo::platform::released_children() == 0; }));
  EXPECT_LE(thread_count(), threads);
}

// The tree: the child, a grandchild in its group, a great-grandchild, and a grandchild that left the group
// with setsid. Every pid is written to a file so the test can look for survivors.
static const char* kTree =
    "f=\"$PIDS\"; "
    "sh -c 'sleep 60 & echo $! >> \"$0\"; sleep 60 & echo $! >> \"$0\"; echo $$ >> \"$0\"; wait' \"$f\" & "
    "setsid sh -c 'echo $$ >> \"$0\"; sleep 60' \"$f\" & "
    "echo ready; wait";

TEST(ProcessTree, KillTreeLeavesNoDescendant) {
  for (bool by_pid : {false, true}) {
    TempFolder tmp;
    auto pids = tmp.path() / "pids";
    auto o = sh(kTree);
    o.env_set = {{"PIDS", pids.string()}};
    auto p = Process::spawn(o);
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(eventually([&] { return pids_in(pids).size() == 4; })) << slurp(pids);
    auto found = pids_in(pids);
    for (int pid : found) EXPECT_TRUE(running(pid));
    if (by_pid)
      ASSERT_TRUE(tavlo::platform::kill_process_tree(p->pid()));
    else
      p->kill_tree();
    auto st = p->wait_for(5s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->signal, SIGKILL);
    for (int pid : found) EXPECT_TRUE(eventually([&] { return !running(pid); })) << "survivor " << pid;
  }
}

TEST(ProcessTree, KillTreeAfterTheRootEndedStillEndsItsGroup) {
  TempFolder tmp;
  auto pids = tmp.path() / "pids";
  auto o = sh("sleep 60 & echo $! > \"$PIDS\"; exit 0");
  o.env_set = {{"PIDS", pids.string()}};
  auto p = Process::spawn(o);
  ASSERT_TRUE(p);
  auto st = p->wait();
  ASSERT_TRUE(st);
  ASSERT_TRUE(eventually([&] { return pids_in(pids).size() == 1; }));
  int orphan = pids_in(pids)[0];
  EXPECT_TRUE(running(orphan));
  p->kill_tree();
  EXPECT_TRUE(eventually([&] { return !running(orphan); }));
}

TEST(ProcessTree, KillOfAnUnknownPidIsAnError) {
  EXPECT_FALSE(tavlo::platform::kill_process_tree(0));
  EXPECT_FALSE(tavlo::platform::kill_process(-5));
}

TEST(FindOnPath, SkipsEmptyRelativeAndNonExecutableEntries) {
  TempFolder tmp;
  auto a = tmp.path() / "a", b = tmp.path() / "b", c = tmp.path() / "c";
  fs::create_directories(a);
  fs::create_directories(b / "tool");  // a folder of that name
  fs::create_directories(c);
  std::ofstream(a / "tool") << "#!/bin/sh\n";  // not executable
  std::ofstream(c / "tool") << "#!/bin/sh\n";
  fs::permissions(c / "tool", fs::perms::owner_all);
  std::string path = ":relative:" + a.string() + ":" + b.string() + "::" + c.string() + ":";
  auto found = tavlo::platform::find_on_path("tool", path.c_str());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, c / "tool");
  EXPECT_FALSE(tavlo::platform::find_on_path("missing", path.c_str()));
  // A relative entry that would match from the working folder is not taken.
  auto old = fs::current_path();
  fs::current_path(tmp.path());
  EXPECT_FALSE(tavlo::platform::find_on_path("tool", "c"));
  fs::current_path(old);
  EXPECT_TRUE(tavlo::platform::find_on_path("sh", "/bin"));
}

// ---- coroutines --------------------------------------------------------------------------------------

namespace asio = boost::asio;

namespace {

asio::awaitable<void> read_lines_into(std::shared_ptr<ChildPipe> pipe, int exit_fd, std::chrono::milliseconds grace,
                                      std::vector<std::string>& lines, bool& ended) {
  std::function<void(std::string_view)> on_line = [&lines](std::string_view l) { lines.emplace_back(l); };
  (void)co_await pipe->read_lines(exit_fd, grace, std::move(on_line));
  ended = true;
}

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
    asio::io_context io;
    std::vector<std::string> lines;
    bool ended = false;
    int ticks = 0;
    asio::co_spawn(io, read_lines_into(ChildPipe::open(io.get_executor(), p->take_stdout()), -1, 0ms, lines, ended),
                   asio::detached);
    asio::co_spawn(io, tick_while(ended, ticks), asio::detached);
    io.run();
    EXPECT_EQ(lines, c.lines) << c.script;
    if (c.lines.size() > 1) EXPECT_GT(ticks, 5) << "the loop was held while the child paused";
    (void)p->wait();
  }
}

TEST(ChildPipe, GraceEndsTheReadWhenADescendantKeepsThePipeOpen) {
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
asio::awaitable<void> wait_then_kill(Process& p, std::optional<ExitStatus>& early, ExitStatus& late, bool& done) {
  early = co_await tavlo::platform::async_wait(p, 300ms);
  p.kill_tree();
  late = co_await tavlo::platform::async_wait(p);
  done = true;
}

asio::awaitable<void> echo_through(std::shared_ptr<ChildPipe> to, std::shared_ptr<ChildPipe> from, std::string& got,
                                   std::optional<std::string>& write_error) {
  write_error = co_await to->write_all("over fd 3\n");
  auto all = std::make_shared<std::string>();
  std::function<void(std::string_view)> on_chunk = [all](std::string_view c) { all->append(c); };
  (void)co_await from->read_chunks(-1, 0ms, std::move(on_chunk));
  got = *all;
}
}  // namespace

namespace {
// Reads `pipe` with `pace`, keeping every chunk; `stop_after`, when set, stops the pipe once the first
// chunk is in.
asio::awaitable<void> paced_read(std::shared_ptr<ChildPipe> pipe, tavlo::platform::ReadPace pace,
                                 std::vector<std::string>& chunks, bool stop_after_first, bool& ended) {
  std::function<void(std::string_view)> on_chunk = [&chunks, pipe, stop_after_first](std::string_view c) {
    chunks.emplace_back(c);
    if (stop_after_first && chunks.size() == 1) pipe->stop();
  };
  (void)co_await pipe->read_chunks(-1, 0ms, std::move(on_chunk), pace);
  ended = true;
}
}  // namespace

// A paced read rests between reads that found the pipe not full, so a writer of many short lines is read
// in a few large chunks, every byte in order; a stop ends a rest at once.
TEST(ChildPipe, APacedReadTakesAFastWriterInFewChunksAndAStopEndsItsRest) {
  {
    // One write per line.
    auto p = Process::spawn(sh("i=0; while [ $i -lt 5000 ]; do echo \"line $i\"; i=$((i+1)); done"));
    ASSERT_TRUE(p) << p.error();
    asio::io_context io;
    std::vector<std::string> chunks;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(io, paced_read(ChildPipe::open(io.get_executor(), p->take_stdout()), {20ms, 64u << 10, 1 << 20},
                                  chunks, false, ended),
                   asio::detached);
    io.run();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(ended);
    std::string all;
    std::size_t short_reads = 0;
    for (const auto& c : chunks) {
      all += c;
      if (c.size() < (64u << 10)) ++short_reads;
    }
    std::string want;
    for (int i = 0; i < 5000; ++i) want += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(all, want);
    // Each read that found the pipe not full was followed by a rest of 20 ms (the last one by the end).
    EXPECT_LE(short_reads, std::size_t(took.count() / 20 + 1)) << chunks.size() << " chunks in " << took.count() << " ms";
    (void)p->wait();
  }
  {
    auto p = Process::spawn(sh("echo first; sleep 30"));
    ASSERT_TRUE(p) << p.error();
    asio::io_context io;
    std::vector<std::string> chunks;
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(io, paced_read(ChildPipe::open(io.get_executor(), p->take_stdout()), {std::chrono::seconds(20), 4096, 1 << 20},
                                  chunks, true, ended),
                   asio::detached);
    io.run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the stop waited for the rest";
    EXPECT_TRUE(ended);
    EXPECT_EQ(chunks, std::vector<std::string>{"first\n"});
    p->kill_tree();
    (void)p->wait();
  }
}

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
  // One thread runs both: had the wait held it, no tick could have come before the end. About thirty
  // ticks fit the 300 ms on a quiet machine; a loaded one gives fewer, never none.
  EXPECT_GE(ticks, 2);
  EXPECT_TRUE(p->reaped());
}

TEST(ChildPipe, ExtraPipesReachTheChildAndNothingElseDoes) {
  // A descriptor of ours without close-on-exec must not reach the child either.
  const int stray = ::dup(1);
  ASSERT_GE(stray, 0);
  auto o = sh("ls /proc/self/fd >&4; read line <&3; echo \"back: $line\" >&4");
  o.extra_pipes = {{3, true}, {4, false}};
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
  bad.extra_pipes = {{2, true}};
  EXPECT_FALSE(Process::spawn(bad));
}
