// The credential store commands against a real Secret Service: the program runs itself again inside
// a private D-Bus session with an unlocked gnome-keyring in a temporary home.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "command/dispatch.hpp"
#include "platform/await.hpp"
#include "platform/credentials.hpp"
#include "secrets/commands.hpp"
#include "support/hung_dbus_service.hpp"
#include "support/test_app.hpp"

// Drives the get, set and delete commands for one stored token and checks their replies by kind,
// value and error text. Without TAVLO_KEYRING_HOME in the environment, main prepares a temporary
// home, starts this program again on a private bus, waits for it and cleans up; with the variable
// set it runs the tests. The tests on the real keyring share one slot, so a value left by one is
// visible to the next. Two tests start the program a third time, because they need a different
// bus: a filter picks the Child test, and a variable keeps that test from skipping itself.
extern char** environ;

using namespace tavlo;
using tavlo::shell::json;
namespace fs = std::filesystem;

namespace {
// The list is static, so the returned reference stays valid after the call. An unknown name
// throws, which fails the calling test.
const cmd::CommandEntry& entry(std::string_view name) {
  static const auto entries = secrets::secrets_commands();
  for (const auto& e : entries)
    if (e.name == name) return e;
  throw std::runtime_error("no entry");
}
shell::Reply get(test::TestApp& app) {
  return test::invoke(app, entry("token_secret_get"), test::json_request("token_secret_get", json::object()));
}
shell::Reply set(test::TestApp& app, const std::string& v) {
  return test::invoke(app, entry("token_secret_set"), test::json_request("token_secret_set", {{"value", v}}));
}
shell::Reply del(test::TestApp& app) {
  return test::invoke(app, entry("token_secret_delete"), test::json_request("token_secret_delete", json::object()));
}

// Runs a program and returns its standard output and exit status.
std::pair<std::string, int> run(const std::vector<std::string>& argv, char** env = environ) {
  int out[2];
  if (pipe(out) != 0) return {"", -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // These actions run in the child: its standard output becomes the pipe's write end, and it drops
  // the read end it has no use for.
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to give up its own write end, or the read loop below would never see end of
  // file.
  close(out[1]);
  std::string text;
  char buf[4096];
  // The pipe is drained before waitpid. A child with more output than the pipe holds would
  // otherwise block on writing while the parent waits for its exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  // After a failed spawn there is no child to wait for, so this return must come before waitpid.
  if (rc != 0) return {"", -1};
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1, which no normal exit can
  // give.
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Reads each regular file whole, so a match cannot be lost across a buffer boundary. Binary mode
// and std::string keep zero bytes in the searched data.
bool tree_contains(const fs::path& root, const std::string& needle) {
  for (const auto& f : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!f.is_regular_file()) continue;
    std::ifstream in(f.path(), std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.find(needle) != std::string::npos) return true;
  }
  return false;
}
}  // namespace

TEST(TokenSecret, RoundTripsThroughTheKeyring) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // Clears whatever an earlier test left, so that the next get sees an absent item. An absent item
  // reads as JSON null, not as an error.
  ASSERT_EQ(del(*app).kind, shell::Reply::Kind::Json);
  auto none = get(*app);
  ASSERT_EQ(none.kind, shell::Reply::Kind::Json) << none.error;
  EXPECT_EQ(none.value, nullptr);

  EXPECT_EQ(set(*app, "abc").value, nullptr);
  EXPECT_EQ(get(*app).value, "abc");
  // The slot as other programs see it: service = the application identifier, user = the token user.
  auto [seen, status] = run({"secret-tool", "lookup", "service", "app.tavlo.desk", "username", "shopify-customer-token"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, "abc");

  // The empty text is a value, not an absence.
  EXPECT_EQ(set(*app, "").kind, shell::Reply::Kind::Json);
  auto empty = get(*app);
  // The type is checked as well, since null is what an absent item gives.
  EXPECT_TRUE(empty.value.is_string());
  EXPECT_EQ(empty.value, "");

  // Holds two-, three- and four-byte UTF-8 sequences inside text that is itself JSON. It has to
  // come back as the same string, neither parsed nor escaped again.
  const std::string accents = "{\"accessToken\":\"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x94\x91\"}";
  EXPECT_EQ(set(*app, accents).kind, shell::Reply::Kind::Json);
  EXPECT_EQ(get(*app).value, accents);

  EXPECT_EQ(del(*app).value, nullptr);
  // The second delete finds nothing to remove and still succeeds, so callers need not check for
  // the item first.
  EXPECT_EQ(del(*app).value, nullptr);
  EXPECT_EQ(get(*app).value, nullptr);
}

TEST(TokenSecret, LengthLimitKeepsThePreviousValue) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // 2560 bytes is the longest accepted value; one byte more is refused below, and the error names
  // the length that was given.
  const std::string at_limit(2560, 'x');
  ASSERT_EQ(set(*app, at_limit).kind, shell::Reply::Kind::Json);
  EXPECT_EQ(get(*app).value, at_limit);
  auto over = set(*app, std::string(2561, 'y'));
  ASSERT_EQ(over.kind, shell::Reply::Kind::Error);
  EXPECT_NE(over.error.find("2561"), std::string::npos) << over.error;
  // A refused set must leave the slot as it was, so the earlier value is still read back.
  EXPECT_EQ(get(*app).value, at_limit);
  // Bytes, not characters: 1,281 two-byte characters are over the limit.
  std::string wide;
  // 1281 times 2 bytes is 2562, over the limit of 2560, although the character count is far below
  // it.
  for (int i = 0; i < 1281; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(set(*app, wide).kind, shell::Reply::Kind::Error);
  del(*app);
}

TEST(TokenSecret, NeverOnDiskInTheClear) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  const std::string token = "refresh-7f3a9c2e-plaintext-marker";
  ASSERT_EQ(set(*app, token).kind, shell::Reply::Kind::Json);
  const char* data_home = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data_home, nullptr);
  // Makes sure there is a keyring directory to search; without it the checks below would pass on
  // an empty tree.
  ASSERT_TRUE(fs::exists(fs::path(data_home) / "keyrings"));
  EXPECT_FALSE(tree_contains(data_home, token));
  EXPECT_FALSE(tree_contains(dir.path(), token));
  del(*app);
}

TEST(TokenSecret, BytesThatAreNotUtf8GiveTheDecodersText) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  const auto slot = secrets::customer_token_entry(*app);
  // Writes to the commands' own slot through the platform layer, bypassing token_secret_set, so
  // that raw bytes are stored for get to decode.
  ASSERT_TRUE(platform::run_here(platform::write_credential(slot, std::string("ok\xFF\xFE", 4))));
  auto r = get(*app);
  ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
  // The bytes o and k take indexes 0 and 1. 0xFF at index 2 can never begin a UTF-8 sequence, so
  // that single byte is reported.
  EXPECT_EQ(r.error, "invalid utf-8 sequence of 1 bytes from index 2");
  ASSERT_TRUE(platform::run_here(platform::write_credential(slot, "ab\xE6\x97")));
  // 0xE6 at index 2 opens a three-byte sequence of which only two bytes are present, so the text
  // is incomplete rather than invalid.
  EXPECT_EQ(get(*app).error, "incomplete utf-8 byte sequence from index 2");
  del(*app);
}

TEST(TokenSecret, ConcurrentCallsEachSucceed) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  std::vector<std::thread> threads;
  // Threads only count failures; the assertion is made once, after all of them have been joined.
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (set(*app, "v" + std::to_string(i)).kind != shell::Reply::Kind::Json) ++failures;
      // Another thread may have stored its value in between, so only the kind of reply is checked,
      // not the text.
      if (get(*app).kind != shell::Reply::Kind::Json) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const auto last = get(*app).value;
  ASSERT_TRUE(last.is_string());
  // Which of v0 to v7 was written last depends on scheduling, so only the common prefix can be
  // relied on.
  EXPECT_TRUE(last.get<std::string>().starts_with("v"));
  del(*app);
}

// Run in a child program whose session bus cannot be reached.
TEST(TokenSecretUnavailable, Child) {
  if (!std::getenv("TAVLO_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs only as the child of the next test";
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  for (auto r : {get(*app), set(*app, "x"), del(*app)}) {
    ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
    EXPECT_TRUE(r.error.starts_with("secret service: ")) << r.error;
  }
}

TEST(TokenSecretUnavailable, CommandsFailWithAClearText) {
  std::vector<std::string> env_strings;
  // The old bus address is left out rather than followed by a second one, so that the child finds
  // exactly one entry of that name.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) env_strings.push_back(*e);
  env_strings.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavlo-bus");
  env_strings.push_back("TAVLO_NO_SECRET_SERVICE=1");
  std::vector<char*> env;
  // The pointers refer into env_strings, so they are taken only once that vector is complete;
  // growing it could move the strings.
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  // The child inherits TAVLO_KEYRING_HOME, so its main goes straight to the tests and builds no
  // second session.
  auto [out, status] = run({"/proc/self/exe", "--gtest_filter=TokenSecretUnavailable.Child"}, env.data());
  EXPECT_EQ(status, 0) << out;
  // A skipped test also exits with 0. The count of one passed test shows that the child's body
  // really ran.
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Run in a child program on a private bus whose Secret Service never answers.
std::expected<std::string, std::string> probe(cmd::Call&) { return std::string("here"); }

TEST(TokenSecretHung, Child) {
  if (!std::getenv("TAVLO_HUNG_SECRET_SERVICE")) GTEST_SKIP() << "runs only as the child of the next test";
  test::HungDbusService service(HUNG_DBUS_SERVICE, "org.freedesktop.secrets");
  ASSERT_TRUE(service.ready());

  constexpr auto kDeadline = std::chrono::milliseconds(1500);
  platform::set_credential_deadline(kDeadline);
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  struct Waiting {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, shell::Reply>> replies;
  };
  // Shared ownership keeps the mutex and the list alive for callbacks that arrive after a failed
  // assertion has already left this function.
  auto waiting = std::make_shared<Waiting>();
  // Three times the runtime's threads, of each kind of call.
  constexpr int kEach = 12;
  const auto began = std::chrono::steady_clock::now();
  // Starts 36 calls, 12 of each kind, without waiting for a reply to any of them.
  for (int i = 0; i < kEach; ++i)
    for (const char* name : {"token_secret_get", "token_secret_set", "token_secret_delete"}) {
      auto request = test::json_request(name, name == std::string_view("token_secret_set") ? json{{"value", "v"}}
                                                                                            : json::object());
      cmd::run_entry(*app, entry(name), std::move(request), [waiting, name](shell::Reply r) {
        std::lock_guard lock(waiting->mu);
        waiting->replies.emplace_back(name, std::move(r));
        waiting->cv.notify_all();
      });
    }

  // Meanwhile commands on the runtime and on the pool answer at once.
  for (auto runs : {cmd::Runs::Task, cmd::Runs::TaskPool}) {
    const auto probe_entry = cmd::command("probe", runs, {}, &probe);
    const auto asked = std::chrono::steady_clock::now();
    // If the pending calls held the threads, the probe would queue behind them. The 500 ms limit
    // lies well below the 1500 ms deadline, so the probe cannot pass by merely outlasting them.
    auto r = test::invoke(*app, probe_entry, test::json_request("probe", json::object()));
    EXPECT_EQ(r.value, "here");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
  }
  {
    std::lock_guard lock(waiting->mu);
    EXPECT_TRUE(waiting->replies.empty()) << "a call answered before the service did";
  }

  // Each call ends at its deadline, with its own text.
  std::unique_lock lock(waiting->mu);
  // Wakes as soon as all 36 replies are in. Run one after another, the calls would need 36 times
  // 1.5 s, or 54 s, and would miss the 20 s limit.
  ASSERT_TRUE(waiting->cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiting->replies.size() == 3 * kEach; }))
      << waiting->replies.size() << " of " << 3 * kEach << " calls ended";
  EXPECT_GE(std::chrono::steady_clock::now() - began, kDeadline);
  const std::map<std::string, std::string> texts = {
      {"token_secret_get", "secret service: no answer to the lookup within 1500 ms"},
      {"token_secret_set", "secret service: no answer to the store within 1500 ms"},
      {"token_secret_delete", "secret service: no answer to the removal within 1500 ms"},
  };
  // Replies may come in any order, so each is matched to its expected text by command name.
  for (const auto& [name, reply] : waiting->replies) {
    EXPECT_EQ(reply.kind, shell::Reply::Kind::Error) << name;
    EXPECT_EQ(reply.error, texts.at(name)) << name;
  }
}

TEST(TokenSecretHung, CallsEndAtTheirDeadlineAndHoldNoThread) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) env_strings.push_back(*e);
  env_strings.push_back("TAVLO_HUNG_SECRET_SERVICE=1");
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  // Resolved here because dbus-run-session starts the program: by then /proc/self/exe would name
  // another executable.
  const auto self = fs::read_symlink("/proc/self/exe").string();
  auto [out, status] = run({"dbus-run-session", "--", self, "--gtest_filter=TokenSecretHung.Child"}, env.data());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Processes of this run's private session (they carry its home in their environment).
std::vector<pid_t> session_processes(const std::string& home) {
  const std::string marker = "TAVLO_KEYRING_HOME=" + home;
  std::vector<pid_t> out;
  for (const auto& d : fs::directory_iterator("/proc")) {
    const auto name = d.path().filename().string();
    // Only the directories of /proc whose names are all digits stand for processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // If the file cannot be read, env stays empty and the loop below is skipped, so that process
    // is left out.
    std::ifstream in(d.path() / "environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < env.size()) {
      const auto end = env.find('\0', at);
      // Entries are separated by zero bytes and compared whole, so a home whose path merely begins
      // with this one does not match.
      if (env.compare(at, end - at, marker) == 0) {
        out.push_back(std::stoi(name));
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return out;
}

int main(int argc, char** argv) {
  if (!std::getenv("TAVLO_KEYRING_HOME")) {
    // First run: a temporary home, a private session bus and an unlocked keyring, then this program again.
    char tmpl[] = "/tmp/tavlo-keyring-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string home = tmpl;
    // Serves twice: it tells the second run to go on to the tests, and it marks the session's
    // processes for session_processes.
    setenv("TAVLO_KEYRING_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    // Removes the way to the caller's own bus and display, so the keyring commands act on the
    // private session.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    // The first argument after the script becomes $0 and the rest $@, so the shell ends by turning
    // into this program with its original arguments. The && keeps the tests from starting when the
    // unlock command fails.
    std::vector<std::string> args = {
        "dbus-run-session", "--", "sh", "-c",
        "printf tavlo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$0\" \"$@\"",
        "/proc/self/exe"};
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    // readlink adds no terminator; the buffer size passed above leaves one byte free for it.
    self[n] = 0;
    // Replaces the placeholder with the real path, since inside the shell /proc/self/exe would
    // name the shell.
    args.back() = self;
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, cargs.data(), environ) != 0) return 2;
    int status = 0;
    waitpid(pid, &status, 0);
    // The keyring daemon ends when its bus goes away; wait for that, and end it if it lingers.
    for (int i = 0; i < 50 && !session_processes(home).empty(); ++i) usleep(100000);
    // This process is not in the list itself: /proc shows the environment a process started with,
    // and the marker was set here only later.
    for (pid_t p : session_processes(home)) kill(p, SIGTERM);
    std::error_code ec;
    // Comes after the session's processes have been waited for, as they may still write there. The
    // error_code form does not throw on a failed removal, so the test status is still returned.
    fs::remove_all(home, ec);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
