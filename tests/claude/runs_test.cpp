// Streamed and deadline runs against the stand-in CLI, as real child processes, through the dispatcher.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "claude/cli.hpp"
#include "platform/await.hpp"
#include "claude/runs.hpp"
#include "stand_in.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlo::shell::Reply;
using tavlo::test::StandIn;
using json = nlohmann::json;
namespace claude = tavlo::claude;

namespace {

using Run = StandIn::Run;

// The request object goes under its own "request" key, because start() adds "onEvent" beside it:
// the command sees {"request": {...}, "onEvent": {...}}.
Run site_run(StandIn& s, json request) { return s.start("claude_run", {{"request", std::move(request)}}); }

// The first app.exit record, or JSON null when there is none, so callers test is_null() before
// they read "code". It relies on run_messages wrapping unparsable text in an object, since value()
// throws on a message that is not one.
json exit_record(const std::vector<json>& msgs) {
  for (const auto& m : msgs)
    if (m.value("type", "") == "app.exit") return m;
  return nullptr;
}

}  // namespace

TEST(StreamedRun, ForwardsLinesUnchangedAndEndsWithTheExitCode) {
  StandIn s;
  // About 1 MiB in one line, far more than a Linux pipe holds by default (64 KiB), so the reader
  // has to join many reads before it meets the line feed.
  std::string long_line = "{\"type\":\"long\",\"x\":\"" + std::string(1 << 20, 'y') + "\"}";
  // Six standard-output records must come of this: init, spaced, the invalid byte, the long line,
  // the unterminated last line and the exit. The step of blank lines yields none, whether the
  // blanks are spaces, a tab or a bare carriage return.
  s.script({{"stream",
             {{"do",
               {{{"out", "{\"type\":\"system\",\"subtype\":\"init\"}\r\n"}},
                {{"out", "   \n\n\t\r\n"}},
                {{"out", "  {\"type\":\"spaced\"}  \n"}},
                {{"out_hex", "7b2278223a22ff227d0a"}},  // {"x":"<0xff>"} then more lines
                {{"out", long_line + "\n"}},
                {{"err", "warning one\r\n   \n  a word  \n"}},
                {{"out", "{\"type\":\"last\"}"}},  // no line feed
                {{"exit", 3}}}}}}});
  auto project = s.project();
  auto r = site_run(s, {{"prompt", " fai \n"}, {"cwd", project.string()}});
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  ASSERT_TRUE(r.reply.value.is_number_unsigned());
  // This snapshot ends once app.exit has been seen. Standard-error records may still be on their
  // way then, so only the output side is counted here and the error side is polled for further
  // down.
  auto msgs = s.run_messages(r.channel);
  // Standard-error records may come in any order against the output lines; within each stream the order holds.
  std::vector<json> out, err;
  for (const auto& m : msgs) (m.value("type", "") == "app.stderr" ? err : out).push_back(m);
  ASSERT_EQ(out.size(), 6u) << json(msgs).dump().substr(0, 2000);
  EXPECT_EQ(out[0], json::parse(R"({"type":"system","subtype":"init"})"));
  EXPECT_EQ(out[1], json::parse(R"({"type":"spaced"})"));
  EXPECT_EQ(out[2], json::parse("{\"x\":\"\xEF\xBF\xBD\"}"));  // read on after the invalid byte
  EXPECT_EQ(out[3]["x"].get<std::string>().size(), std::size_t(1) << 20);
  // The end of the stream closes a line just as a line feed does, and that line is still delivered
  // ahead of the exit record.
  EXPECT_EQ(out[4], json::parse(R"({"type":"last"})"));
  EXPECT_EQ(out[5], json::parse(R"({"code":3,"type":"app.exit"})"));
  // The spaced line reached the channel untrimmed (second among the standard-output lines).
  std::vector<std::string> raw_out;
  // run_messages has parsed its messages, which loses the white space around an object, so this
  // check goes back to the raw strings of the channel.
  for (auto& m : s.app->channel_messages(r.channel))
    if (m.get<std::string>().find("app.stderr") == std::string::npos) raw_out.push_back(m.get<std::string>());
  ASSERT_GE(raw_out.size(), 2u);
  EXPECT_EQ(raw_out[1], "  {\"type\":\"spaced\"}  ");
  // stderr: blank line skipped, spaces kept.
  ASSERT_TRUE(tavlo::test::eventually([&] {
    int n = 0;
    for (auto& m : s.app->channel_messages(r.channel))
      if (m.get<std::string>().find("app.stderr") != std::string::npos) ++n;
    return n == 2;
  }));
  std::vector<std::string> err_raw;
  for (auto& m : s.app->channel_messages(r.channel))
    if (m.get<std::string>().find("app.stderr") != std::string::npos) err_raw.push_back(m.get<std::string>());
  // Whole strings are compared, so the key order inside the record counts as well. The carriage
  // return is gone with the line end, while the two spaces on each side of "a word" remain.
  EXPECT_EQ(err_raw, (std::vector<std::string>{R"({"text":"warning one","type":"app.stderr"})",
                                               R"({"text":"  a word  ","type":"app.stderr"})"}));
  // The prompt went in untrimmed, in the project folder.
  auto calls = s.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["stdin"], " fai \n");
  // Both sides are resolved first, because a temporary folder may be reached through a symbolic
  // link and the child reports its own view of the path.
  EXPECT_EQ(fs::canonical(calls[0]["cwd"].get<std::string>()), fs::canonical(project));
  // A finished run gives up its place in the registry, which is why a later claude_stop with its
  // id is refused.
  EXPECT_FALSE(claude::stream_run_registered(r.reply.value.get<std::uint32_t>()));
}

TEST(StreamedRun, StopEndsTheWholeTreeAndTheChannelStillGetsItsExit) {
  StandIn s;
  auto pids = s.root() / "pids";
  // Both descendants record themselves in the same file, one started plainly and one with
  // "detached" set, so the stop is tried on each kind. The CLI then hangs and can end only by
  // being stopped.
  s.script({{"stream",
             {{"do",
               {{{"out", "{\"type\":\"system\",\"subtype\":\"init\"}\n"}},
                {{"grandchild", pids.string()}},
                {{"grandchild", pids.string()}, {"detached", true}},
                {{"hang", true}}}}}}});
  auto r = site_run(s, {{"prompt", "p"}, {"cwd", s.project().string()}});
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  auto id = r.reply.value.get<std::uint32_t>();
  // Stopping before both process ids are on file could end the CLI before it has any descendants,
  // and the survivor checks below would then have nothing to look at.
  ASSERT_TRUE(tavlo::test::eventually([&] { return tavlo::test::pids_in(pids).size() == 2; }));
  int cli_pid = s.calls().at(0)["pid"].get<int>();
  auto stop = s.call("claude_stop", {{"id", id}});
  ASSERT_EQ(stop.kind, Reply::Kind::Json) << stop.error;
  EXPECT_TRUE(stop.value.is_null());
  auto msgs = s.run_messages(r.channel);
  ASSERT_FALSE(exit_record(msgs).is_null());
  EXPECT_EQ(msgs.back()["type"], "app.exit");
  // Killed by a signal: there is no exit code.
  EXPECT_TRUE(exit_record(msgs)["code"].is_null());
  // The end of a process is polled for, since the exit record and the system's view of the process
  // need not change at the same instant.
  EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(cli_pid); }));
  for (int pid : tavlo::test::pids_in(pids))
    EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(pid); })) << "survivor " << pid;
  // An id whose run has ended and an id that was not handed out in this test get the same answer.
  // 4000000000 still fits the 32-bit id type, so it is refused as unknown and not as out of range.
  auto again = s.call("claude_stop", {{"id", id}});
  EXPECT_EQ(again.error, "la sessione è già finita");
  EXPECT_EQ(s.call("claude_stop", {{"id", 4000000000u}}).error, "la sessione è già finita");
}

TEST(StreamedRun, ExitArrivesEvenWhenADescendantKeepsThePipesOpen) {
  StandIn s;
  auto pids = s.root() / "pids";
  // The grandchild inherits the CLI's output pipes and outlives it, so end of file does not come
  // when the CLI exits. A run that waited for end of file before reporting would send no app.exit
  // within the 10 seconds allowed below.
  s.script({{"stream", {{"do", {{{"grandchild", pids.string()}}, {{"out", "{\"a\":1}\n"}}, {{"exit", 0}}}}}}});
  auto r = site_run(s, {{"prompt", "p"}, {"cwd", s.project().string()}});
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  auto msgs = s.run_messages(r.channel, 10s);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1], json::parse(R"({"code":0,"type":"app.exit"})"));
  // The descendant was the CLI's own business; the clean-up of the test ends it.
  for (int pid : tavlo::test::pids_in(pids)) tavlo::platform::kill_process(pid);
}

TEST(StreamedRun, ACliThatPrintsBeforeReadingNeverBlocksTheStart) {
  StandIn s;
  // Both directions overfill a default Linux pipe: 4 MiB of prompt one way, and 20000 lines of 17
  // bytes, 340000 bytes in all, the other. If the whole prompt were written before any output was
  // read, the CLI would block on its output, the writer on its input, and neither would move
  // again.
  std::string big_prompt(4 << 20, 'p');
  s.script({{"stream",
             {{"do", {{{"repeat", "{\"type\":\"noise\"}\n"}, {"count", 20000}}, {{"read_stdin", true}}, {{"exit", 0}}}}}}});
  auto r = site_run(s, {{"prompt", big_prompt}, {"cwd", s.project().string()}});
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  auto msgs = s.run_messages(r.channel);
  // The 20000 noise lines plus the exit record: no line is dropped while the prompt is still being
  // written.
  EXPECT_EQ(msgs.size(), 20001u);
  auto calls = s.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["stdin"].get<std::string>().size(), big_prompt.size());
}

TEST(StreamedRun, FailedStartsTakeNoIdAndSayWhy) {
  StandIn s;
  auto project = s.project();
  // A successful run first, to fix the id from which the end of this test counts.
  auto first = site_run(s, {{"prompt", "p"}, {"cwd", project.string()}});
  ASSERT_EQ(first.reply.kind, Reply::Kind::Json) << first.reply.error;
  s.run_messages(first.channel);

  // A CLI that closes its input at once: the prompt cannot be written, the start fails, no id is taken.
  s.script({{"stream", {{"do", {{{"close_stdin", true}}, {{"sleep", 300}}, {{"exit", 0}}}}}}});
  // 8 MiB cannot disappear into the pipe's buffer, so the write is bound to meet the closed end. A
  // short prompt could be buffered whole and the start would look successful.
  auto broken = site_run(s, {{"prompt", std::string(8 << 20, 'x')}, {"cwd", project.string()}});
  EXPECT_EQ(broken.reply.kind, Reply::Kind::Error);
  EXPECT_EQ(broken.reply.error, "Broken pipe");

  fs::remove(s.bin / "claude");
  {
    // The inner block closes the stream before the run. That puts the text on disk, and Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream bad(s.bin / "claude");
    bad << "#!/nonexistent/interpreter\n";
  }
  fs::permissions(s.bin / "claude", fs::perms::owner_all);
  auto not_starting = site_run(s, {{"prompt", "p"}, {"cwd", project.string()}});
  // The script file exists, but the system reports its missing interpreter as "No such file or
  // directory". The text therefore differs from the next case, where no CLI is found at all.
  EXPECT_EQ(not_starting.reply.error, "Claude Code non parte: No such file or directory");

  fs::remove(s.bin / "claude");
  auto missing = site_run(s, {{"prompt", "p"}, {"cwd", project.string()}});
  EXPECT_EQ(missing.reply.error, "Claude Code non è installato su questo computer");

  fs::create_symlink(FAKE_CLAUDE, s.bin / "claude");
  s.script(json::object());
  auto next = site_run(s, {{"prompt", "p"}, {"cwd", project.string()}});
  ASSERT_EQ(next.reply.kind, Reply::Kind::Json) << next.reply.error;
  // The three failed starts in between have used up no number, so the next id follows the first
  // directly. With a first id of 7 this one must be 8.
  EXPECT_EQ(next.reply.value.get<std::uint32_t>(), first.reply.value.get<std::uint32_t>() + 1);
  s.run_messages(next.channel);
}

TEST(StreamedRun, StopAllWithNothingRunningDoesNothing) {
  // No run has been started here, so each stop has to cope with an empty registry and return.
  claude::stop_stream_runs();
  claude::stop_timed_runs();
  claude::stop_all_claude_runs();
  EXPECT_EQ(claude::timed_run_count(), 0u);
}

// ---- deadline runs ----------------------------------------------------------------------------------

namespace {
// Blocks the calling thread until the run ends, with "in" as the child's standard input and
// X_EXTRA added to its environment. A test that has to act during the run calls it from a second
// thread.
std::expected<std::string, std::string> timed(StandIn& s, std::chrono::milliseconds deadline = 20s) {
  return claude::run_claude_timed({"-p", "--output-format", "stream-json", "--verbose"}, s.root(), "in", {{"X_EXTRA", "1"}},
                                  deadline);
}
}  // namespace

TEST(DeadlineRun, OutcomesByExitCodeAndStandardError) {
  StandIn s;
  // Exit code 0 makes the output the result, even when it is empty, with line ends kept and
  // invalid bytes replaced. Any other code discards the output and reports the last line of
  // standard error: "warning\r\nthe error\r\n" gives "the error". With nothing on standard error a
  // general sentence takes its place.
  struct Case {
    json actions;
    std::expected<std::string, std::string> want;
  } cases[] = {
      {json::array({{{"exit", 0}}}), std::string()},
      {json::array({{{"out", "a\r\nb"}}, {{"exit", 0}}}), std::string("a\r\nb")},
      {json::array({{{"out_hex", "ff0a"}}, {{"exit", 0}}}), std::string("\xEF\xBF\xBD\n")},
      {json::array({{{"err", "warning\r\nthe error\r\n"}}, {{"exit", 2}}}), std::unexpected(std::string("the error"))},
      {json::array({{{"out", "ignored"}}, {{"exit", 1}}}), std::unexpected(std::string("Claude Code non ha risposto"))},
  };
  for (const auto& c : cases) {
    s.script({{"stream", {{"do", c.actions}}}});
    auto r = timed(s);
    EXPECT_EQ(r, c.want) << c.actions.dump();
  }
  // Input written whole, extra variable set, the CLAUDE_CODE_ rule applied.
  auto last = s.calls().back();
  EXPECT_EQ(last["stdin"], "in");
  EXPECT_EQ(last["env"]["X_EXTRA"], "1");
  EXPECT_EQ(claude::timed_run_count(), 0u);
}

TEST(DeadlineRun, ADeadlineKillsTheTreeAndAStopFailsTheRun) {
  StandIn s;
  auto pids = s.root() / "pids";
  s.script({{"stream", {{"do", {{{"grandchild", pids.string()}}, {{"hang", true}}}}}}});
  auto start = std::chrono::steady_clock::now();
  auto r = timed(s, 700ms);
  EXPECT_EQ(r, std::unexpected(std::string("Claude Code non ha risposto in tempo")));
  // The bound is generous against the 700 ms deadline, yet it still fails if the call waits for
  // the hanging CLI to end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(claude::timed_run_count(), 0u);
  for (int pid : tavlo::test::pids_in(pids))
    EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(pid); })) << "survivor " << pid;

  // A stop from outside (archivio_autotag_stop, the exit clean-up) fails a running deadline run.
  // The stand-in's descendant appears only after its standard-error line has been written, so the stop comes
  // after that line however slowly the stand-in starts.
  auto later = s.root() / "pids-stopped";
  s.script({{"stream", {{"do", {{{"err", "stopping\n"}}, {{"grandchild", later.string()}}, {{"hang", true}}}}}}});
  std::expected<std::string, std::string> stopped;
  // The run blocks, so it gets its own thread. `stopped` is written there and may be read only
  // after join().
  std::thread runner([&] { stopped = timed(s, 30s); });
  // An EXPECT and not an ASSERT: an early return would destroy a thread that has not been joined,
  // which ends the whole test process.
  EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::pids_in(later).empty(); }));
  EXPECT_EQ(claude::timed_run_count(), 1u);
  claude::stop_all_claude_runs();
  runner.join();
  // The stopped run has no successful exit, so it fails by the same rule as a bad exit code, with
  // its last standard-error line. The 30 s deadline is far off, so its message cannot be the one
  // seen.
  EXPECT_EQ(stopped, std::unexpected(std::string("stopping")));
  EXPECT_EQ(claude::timed_run_count(), 0u);
  for (int pid : tavlo::test::pids_in(later))
    EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(pid); })) << "survivor " << pid;
}

namespace {
// `ticked` is held by reference across suspensions, so the caller's variable has to live until the
// loop has finished.
boost::asio::awaitable<void> tick_until_stopped(std::size_t runs, bool& ticked) {
  // A tick of the loop that the runs wait on: it comes only if their waits left the thread free.
  co_await tavlo::platform::pause(50ms);
  ticked = true;
  while (claude::timed_run_count() < runs) co_await tavlo::platform::pause(10ms);
  // Reached only once all the runs are registered. A stop sent earlier would miss the late ones
  // and leave them to hang until their own deadline.
  claude::stop_timed_runs();
}
}  // namespace

TEST(DeadlineRun, RunsOnALoopOfOneThreadLeaveItFree) {
  StandIn s;
  s.script({{"stream", {{"do", {{{"hang", true}}}}}}});
  boost::asio::io_context io;
  constexpr std::size_t kRuns = 3;
  // An empty slot means that the run's completion handler was not called. It compares unequal to
  // the expected error, so a lost run fails the check at the end.
  std::vector<std::optional<std::expected<std::string, std::string>>> results(kRuns);
  for (std::size_t i = 0; i < kRuns; ++i)
    boost::asio::co_spawn(io,
                          claude::async_run_claude_timed({"-p", "--output-format", "stream-json", "--verbose"},
                                                         s.root(), "in", {}, 30s),
                          [&results, i](std::exception_ptr, std::expected<std::string, std::string> r) {
                            // The exception pointer needs no check of its own: a run that threw
                            // hands over a default result, which is a success with empty text and
                            // so fails the comparison below.
                            results[i] = std::move(r);
                          });
  bool ticked = false;
  boost::asio::co_spawn(io, tick_until_stopped(kRuns, ticked), boost::asio::detached);
  const auto start = std::chrono::steady_clock::now();
  // One thread drives everything and run() returns when no work is left. Had a run blocked this
  // thread, the tick, and with it the stop, could not come before that run's 30 s deadline; the 20
  // s bound below tells the two apart.
  io.run();
  EXPECT_TRUE(ticked);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  for (const auto& r : results) EXPECT_EQ(r, std::unexpected(std::string("Claude Code non ha risposto")));
  EXPECT_EQ(claude::timed_run_count(), 0u);
}

TEST(DeadlineRun, MissingCli) {
  // With false no link is made, while PATH, HOME and the npm prefix variables are still
  // redirected, which keeps the user's own settings out of the lookup.
  StandIn s(false);
  EXPECT_EQ(timed(s), std::unexpected(std::string("Claude Code non è installato su questo computer")));
}

// ---- short runs -------------------------------------------------------------------------------------

TEST(ShortRun, OutputWhateverTheCodeButOnlyUtf8AndInTime) {
  StandIn s;
  auto cli = claude::find_claude_cli();
  ASSERT_TRUE(cli);
  auto version = [&] {
    auto o = claude::claude_command(*cli);
    o.args = {"--version"};
    return o;
  };
  // The two readers treat exit code 1 differently. run_cli_stdout returns the output all the same,
  // while run_cli_checked turns the code into false and pairs it with the standard-error text.
  s.script({{"version", {{"do", {{{"out", "1.0\n"}}, {{"err", "noise\n"}}, {{"exit", 1}}}}}}});
  EXPECT_EQ(claude::run_cli_stdout(version(), 5s), "1.0\n");
  auto checked = claude::run_cli_checked(version(), 5s);
  ASSERT_TRUE(checked);
  EXPECT_FALSE(checked->first);
  EXPECT_EQ(checked->second, "noise\n");

  // Bytes 31 ff 0a are not valid UTF-8, so the output is refused outright. Standard error is only
  // there to be shown, so its bad byte becomes the replacement character and the run still counts
  // as a success.
  s.script({{"version", {{"do", {{{"out_hex", "31ff0a"}}, {{"err_hex", "ff"}}, {{"exit", 0}}}}}}});
  EXPECT_FALSE(claude::run_cli_stdout(version(), 5s));
  checked = claude::run_cli_checked(version(), 5s);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->first);
  EXPECT_EQ(checked->second, "\xEF\xBF\xBD");

  auto pids = s.root() / "pids";
  s.script({{"version", {{"do", {{{"grandchild", pids.string()}}, {{"hang", true}}}}}}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(claude::run_cli_stdout(version(), 300ms));
  EXPECT_FALSE(claude::run_cli_checked(version(), 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (int pid : tavlo::test::pids_in(pids))
    EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(pid); })) << "survivor " << pid;

  // A CLI that ends at once still yields its whole output.
  s.script({{"version", {{"do", {{{"repeat", "0123456789abcdef"}, {"count", 65536}}, {{"exit", 0}}}}}}});
  // 16 bytes times 65536 is 1 MiB. The last part may still sit in the pipe when the process ends,
  // so reading has to go on to end of file and not stop at the exit.
  auto big = claude::run_cli_stdout(version(), 5s);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 16u * 65536u);
}

// A program that closes its input before taking it has its say (its exit code and error output), and one
// that cannot start is told apart from one that did not answer in time.
TEST(ShortRun, InputNotTakenAndAFailedStartAreToldAsWhatTheyAre) {
  // The shell stands in for the CLI here, because these cases turn on how a process treats its
  // standard input and not on a script.
  tavlo::platform::ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "exec 0<&-; echo 'refused: no input' >&2; exit 3"};
  const std::string input(1 << 20, 'x');  // more than a pipe holds: the write fails once the input is closed
  // The failed write is not the outcome. The process ran and ended by itself, so its exit code 3
  // gives false and its own message is kept.
  auto closed = claude::run_cli_checked(o, 10s, input);
  ASSERT_TRUE(closed) << claude::short_failure_text(closed.error());
  EXPECT_FALSE(closed->first);
  EXPECT_EQ(closed->second, "refused: no input\n");

  o.args = {"-c", "exec 0<&-; exit 0"};
  auto quiet = claude::run_cli_checked(o, 10s, input);
  ASSERT_TRUE(quiet) << claude::short_failure_text(quiet.error());
  // Input left unread is no failure either: exit code 0 alone decides.
  EXPECT_TRUE(quiet->first);

  o.program = "/nonexistent/claude";
  auto missing = claude::run_cli_checked(o, 10s, input);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().why, claude::ShortFailure::Why::Start);
  // Only the start of the sentence is compared, as the rest depends on the reason for the failed
  // start.
  EXPECT_TRUE(claude::short_failure_text(missing.error()).starts_with("Claude Code non parte: "))
      << claude::short_failure_text(missing.error());

  o.program = "/bin/sh";
  o.args = {"-c", "sleep 30"};
  auto late = claude::run_cli_checked(o, 300ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().why, claude::ShortFailure::Why::Deadline);
  EXPECT_EQ(claude::short_failure_text(late.error()), "Claude Code non ha risposto in tempo: riprova tra poco");
}
