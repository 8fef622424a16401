// The crash report: handlers that throw in tasks, fatal signals and uncaught exceptions write
// "crash-report.txt"; take_crash_report hands it over once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include "main/crash_report.hpp"
#include "command/dispatch.hpp"
#include "command/panic.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;
using tavlo::shell::json;

namespace {
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
void write_file(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A folder that a death test's child (a new run of this program) finds as its parent made it.
fs::path shared_dir(const char* what) {
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  auto dir = fs::temp_directory_path() / fmt::format("tavlo-crash-{}-{}", what, child ? getppid() : getpid());
  fs::create_directories(dir);
  return dir;
}

// One application data directory for the whole process: the report path is set once.
const fs::path& data_dir() {
  static test::TempDir dir;
  return dir.path();
}
std::shared_ptr<test::TestApp> installed_app() {
  auto app = test::TestApp::make(data_dir());
  core::install_crash_reporter(*app);
  return app;
}
fs::path report() { return data_dir() / "crash-report.txt"; }

int panic_line = 0;
std::expected<json, std::string> throws_panic(cmd::Call&, std::string what) {
  cmd::set_thread_name("tavlo-worker");
  panic_line = __LINE__ + 1;
  throw cmd::Panic(what);
}
int runtime_line = 0;
std::expected<json, std::string> throws_runtime(cmd::Call&) {
  runtime_line = __LINE__ + 1;
  throw std::runtime_error("out of range");
}
int library_line = 0;
std::expected<json, std::string> throws_in_library(cmd::Call&) {
  std::vector<int> empty;
  library_line = __LINE__ + 1;
  return json(empty.at(3));
}
std::expected<json, std::string> throws_int(cmd::Call&) { throw 42; }
std::expected<std::uint32_t, std::string> echo(cmd::Call&, std::uint32_t v) { return v; }

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= s.size()) {
    const auto nl = s.find('\n', at);
    out.push_back(s.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}
}  // namespace

TEST(CrashReportDeathTest, NothingBeforeInstallationOrWithoutADataDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto app = test::TestApp::make({});  // no application data directory
        core::install_crash_reporter(*app);
        std::exit(core::take_crash_report_text() || core::crash_report_path() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CrashReport, Format) {
  cmd::PanicInfo info{"boom", "src/f.cpp:42", "main", "   0: f\n   1: g\n"};
  EXPECT_EQ(core::crash_report_text(info), "boom\nat src/f.cpp:42 (thread main)\n   0: f\n   1: g\n");
}

TEST(CrashReport, ThrowingTaskGivesTheRuntimesErrorAndLeavesAReport) {
  auto app = installed_app();
  std::error_code ec;
  fs::remove(report(), ec);
  auto bad = cmd::command("boom_task", cmd::Runs::Task, {"what"}, &throws_panic);
  auto r = test::invoke(*app, bad, test::json_request("boom_task", {{"what", "boom"}}));
  ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
  EXPECT_TRUE(r.error.starts_with("task ") && r.error.ends_with(" panicked")) << r.error;

  const auto text = read_file(report());
  const auto l = lines(text);
  ASSERT_GE(l.size(), 3u) << text;
  EXPECT_EQ(l[0], "boom");
  EXPECT_EQ(l[1], std::string("at ") + __FILE__ + ":" + std::to_string(panic_line) + " (thread tavlo-worker)");
  EXPECT_NE(text.find("throws_panic"), std::string::npos) << text;  // the backtrace names the thrower

  // The application goes on: the runtime still runs tasks and the pool still runs blocking parts.
  auto ok = cmd::command("echo", cmd::Runs::TaskPool, {"v"}, &echo);
  EXPECT_EQ(test::invoke(*app, ok, test::json_request("echo", {{"v", 7}})).value, 7);

  // take_crash_report hands the report over once.
  auto take = cmd::command("take_crash_report", cmd::Runs::Main, {}, &core::take_crash_report);
  auto first = test::invoke(*app, take, test::json_request("take_crash_report", json::object()));
  ASSERT_TRUE(first.value.is_string());
  EXPECT_TRUE(text.starts_with(first.value.get<std::string>()));
  EXPECT_FALSE(fs::exists(report()));
  auto second = test::invoke(*app, take, test::json_request("take_crash_report", json::object()));
  EXPECT_EQ(second.kind, shell::Reply::Kind::Json);
  EXPECT_EQ(second.value, nullptr);
}

TEST(CrashReport, OtherExceptionsAndThreads) {
  auto app = installed_app();
  auto pool = cmd::command("boom_pool", cmd::Runs::TaskPool, {}, &throws_runtime);
  auto r = test::invoke(*app, pool, test::json_request("boom_pool", json::object()));
  EXPECT_TRUE(r.error.ends_with(" panicked")) << r.error;
  const auto text = read_file(report());
  auto l = lines(text);
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[0], "out of range");
  // Where it was thrown; the pool's threads have no name of their own.
  EXPECT_EQ(l[1], std::string("at ") + __FILE__ + ":" + std::to_string(runtime_line) + " (thread ?)");
  EXPECT_NE(text.find("throws_runtime"), std::string::npos) << text;

  // Thrown inside the standard library: the place is the first frame in the program's own code.
  auto lib = cmd::command("boom_lib", cmd::Runs::Task, {}, &throws_in_library);
  EXPECT_TRUE(test::invoke(*app, lib, test::json_request("boom_lib", json::object())).error.ends_with(" panicked"));
  l = lines(read_file(report()));
  ASSERT_GE(l.size(), 2u);
  EXPECT_TRUE(l[0].starts_with("vector::_M_range_check")) << l[0];
  EXPECT_EQ(l[1], std::string("at ") + __FILE__ + ":" + std::to_string(library_line) + " (thread ?)");

  // A payload that is no text: "panic". Each report replaces the previous one.
  auto main = cmd::command("boom_main", cmd::Runs::Main, {}, &throws_int);
  auto m = test::invoke(*app, main, test::json_request("boom_main", json::object()));
  EXPECT_EQ(m.kind, shell::Reply::Kind::Error);
  l = lines(read_file(report()));
  EXPECT_EQ(l[0], "panic");
}

TEST(CrashReport, TakeCutsAt4000CharactersAndKeepsUnreadableFiles) {
  auto app = installed_app();
  std::string big;
  for (int i = 0; i < 5000; ++i) big += (i % 2 ? "\xC3\xA9" : "a");
  write_file(report(), big);
  auto text = core::take_crash_report_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, big.substr(0, 2000 * 3));
  EXPECT_FALSE(fs::exists(report()));
  EXPECT_FALSE(core::take_crash_report_text());

  write_file(report(), "bad \xFF bytes");
  EXPECT_FALSE(core::take_crash_report_text());
  EXPECT_TRUE(fs::exists(report()));
  fs::remove(report());
}

// The report may quote what the user was doing: the panic path writes it for the user alone, as the
// signal path does, and the data folder it lies in is the user's alone too.
TEST(CrashReport, PanicReportAndDataFolderArePrivate) {
  auto app = installed_app();
  std::error_code ec;
  fs::remove(report(), ec);
  write_file(report(), "old");
  fs::permissions(report(), fs::perms(0644));
  const auto old_mask = ::umask(022);
  core::write_crash_report(cmd::PanicInfo{"boom", "here", "main", ""});
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(report().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(read_file(report()).starts_with("boom")) << read_file(report());
  fs::remove(report());
  test::TempDir other;
  const auto data = other / "share/app";
  fs::create_directories(other / "share");
  fs::permissions(other / "share", fs::perms(0755));
  const auto mask = ::umask(022);
  core::install_crash_reporter_in(data);
  ::umask(mask);
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashReportDeathTest, FatalSignalWritesAReportAndStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto dir = shared_dir("signal");
  EXPECT_EXIT(
      {
        core::install_crash_reporter_in(dir);
        std::raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  const auto l = lines(read_file(dir / "crash-report.txt"));
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "fatal signal SIGSEGV");
  EXPECT_EQ(l[1], "at <unknown> (thread main)");
  fs::remove_all(dir);
}

TEST(CrashReportDeathTest, UncaughtExceptionOnANamedThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto dir = shared_dir("terminate");
  int line = 0;
  EXPECT_EXIT(
      {
        core::install_crash_reporter_in(dir);
        std::thread([&] {
          cmd::set_thread_name("reader");
          line = __LINE__ + 1;
          throw cmd::Panic("lost the pipe");
        }).join();
      },
      testing::KilledBySignal(SIGABRT), "");
  const auto text = read_file(dir / "crash-report.txt");
  const auto l = lines(text);
  ASSERT_GE(l.size(), 3u) << text;
  // The abort that follows does not replace the report.
  EXPECT_EQ(l[0], "lost the pipe");
  EXPECT_TRUE(l[1].starts_with(std::string("at ") + __FILE__ + ":")) << l[1];
  EXPECT_TRUE(l[1].ends_with(" (thread reader)")) << l[1];
  fs::remove_all(dir);
}
