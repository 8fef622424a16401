// The single instance with real processes: this test program started again as the second instance.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <cstring>

#include "platform/folders.hpp"
#include "shell/temp_dir.hpp"

namespace tavlo::platform {
namespace {

using namespace std::chrono_literals;

// Started as a child: tries to become the instance in $SI_DIR; exit 0 = handed over, 3 = became primary.
int child_main() {
  // SI_DIR is set by run_child before it starts this program again, so the child works in the same
  // folder as the test that started it.
  const char* dir = std::getenv("SI_DIR");
  // The link and the folder "/some/where" come back in SecondStartHandsItsCommandLineOver as
  // argvs[0] and cwds[0], so both places change together.
  std::vector<std::string> argv = {"tavlo", "shop.484202766105.app://callback?code=1"};
  auto s = SingleInstance::start("tavlo-test", argv, "/some/where", nullptr, dir);
  // A failed start gets a code of its own, so a test that expects 0 or 3 cannot take an error for
  // either role.
  if (!s) return 4;
  return (*s)->primary() ? 3 : 0;
}

// Forks and executes this same binary, so the role is contested by a separate process. The filter
// limits the child to SingleInstanceChild.Run, whose exit code is returned. The call blocks until
// the child has ended.
int run_child(const std::filesystem::path& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    // Set between fork and exec, these variables change only the child's environment. In the
    // parent SI_CHILD stays as it was, so its own pass over SingleInstanceChild.Run is skipped.
    setenv("SI_DIR", dir.c_str(), 1);
    setenv("SI_CHILD", "1", 1);
    execl("/proc/self/exe", "single_instance_test", "--gtest_filter=SingleInstanceChild.*", nullptr);
    // Reached only when execl fails. _exit skips the exit handlers and the buffered output that
    // fork copied from the parent, and 127 matches none of child_main's codes.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code; -1 cannot be mistaken for 0, 3 or 4.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceChild, Run) {
  if (!std::getenv("SI_CHILD")) GTEST_SKIP() << "only as the second instance";
  // Leaves at once with child_main's code. Returning to GoogleTest would replace it with the
  // result of the test run, and a 3 would be lost.
  std::_Exit(child_main());
}

// Collects the hand-overs for the waiting test. The callback fills both vectors under mu, so
// argvs[i] and cwds[i] belong to the same start.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> argvs;
  std::vector<std::string> cwds;
};

TEST(SingleInstance, SecondStartHandsItsCommandLineOver) {
  test::ScratchDir dir;
  Received got;
  // The callback holds got by reference, so got is declared before first and is destroyed after
  // it.
  auto first = SingleInstance::start("tavlo-test", {"tavlo"}, "/", [&](std::vector<std::string> a, std::string c) {
    std::lock_guard lock(got.mu);
    got.argvs.push_back(std::move(a));
    got.cwds.push_back(std::move(c));
    got.cv.notify_all();
  }, dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE((*first)->primary());

  // Two children in a row: the primary has to go on accepting after its first hand-over.
  EXPECT_EQ(run_child(dir.path()), 0);
  EXPECT_EQ(run_child(dir.path()), 0);
  std::unique_lock lock(got.mu);
  // A child's exit does not show that the callback has run, hence the wait. The predicate is
  // checked under the lock before sleeping, so a hand-over that came earlier is not missed.
  ASSERT_TRUE(got.cv.wait_for(lock, 5s, [&] { return got.argvs.size() == 2; }));
  EXPECT_EQ(got.argvs[0], (std::vector<std::string>{"tavlo", "shop.484202766105.app://callback?code=1"}));
  EXPECT_EQ(got.cwds[0], "/some/where");
}

TEST(SingleInstance, TheLockGoesWithTheInstanceAndStaleSocketsDoNotMatter) {
  test::ScratchDir dir;
  {
    // The inner block destroys this instance, and with it the primary role, before the child
    // starts.
    auto first = SingleInstance::start("tavlo-test", {"tavlo"}, "/", nullptr, dir.path());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE((*first)->primary());
  }
  // A socket file left behind by an instance that was killed.
  { std::ofstream(dir / "tavlo-test.sock") << "stale"; }
  EXPECT_EQ(run_child(dir.path()), 3);  // nobody holds the lock: the child runs itself
  // The child was primary and has ended, so the role must be free once more, whatever the child
  // left in the folder.
  auto again = SingleInstance::start("tavlo-test", {"tavlo"}, "/", nullptr, dir.path());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE((*again)->primary());
}

TEST(SingleInstance, TheSocketIsOnlyForThisUser) {
  test::ScratchDir dir;
  auto first = SingleInstance::start("tavlo-test", {"tavlo"}, "/", nullptr, dir.path());
  ASSERT_TRUE(first.has_value());
  struct stat st{};
  ASSERT_EQ(::stat((*first)->socket_path().c_str(), &st), 0);
  // 077 covers the bits of group and others: mode 0600 gives 0, while 0660 would give 060 and
  // fail.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// ---- known folders ----

class Env {
 public:
  // Remembers the present value before changing it; a null value removes the variable.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // nullopt keeps "was not set" apart from "was set but empty". The value is copied because the
    // setenv below may invalidate the pointer.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() {
    // Undone last to first, so a name set twice ends at its first saved value.
    // PrivateRuntimeFolder sets XDG_RUNTIME_DIR to null and then to a folder: this removes it
    // first, then brings back what the test found.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Folders, XdgVariablesOnlyWhenAbsolute) {
  struct Case {
    const char* data_home;
    const char* want;
  };
  Case cases[] = {{"/x/data", "/x/data/studio.tavlo"},
                  {"relative/data", "/home/u/.local/share/studio.tavlo"},
                  {"", "/home/u/.local/share/studio.tavlo"},
                  {nullptr, "/home/u/.local/share/studio.tavlo"}};
  for (auto& c : cases) {
    // Lives for one round of the loop, so each case starts from the untouched environment.
    Env env;
    env.set("HOME", "/home/u");
    env.set("XDG_DATA_HOME", c.data_home);
    auto d = app_data_dir("studio.tavlo");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->string(), c.want) << (c.data_home ? c.data_home : "(unset)");
  }
  EXPECT_FALSE(app_data_dir("../x").has_value());
  EXPECT_FALSE(app_data_dir("").has_value());
}

TEST(Folders, DownloadsFromUserDirs) {
  test::ScratchDir home;
  Env env;
  env.set("HOME", home.path().c_str());
  // Removed so that the folder is looked for under the scratch home and not in the configuration
  // of whoever runs the test.
  env.set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(*downloads_dir(), home / "Downloads");
  // Each stream below has its own braces, so the file is written out and closed before
  // downloads_dir reads it.
  std::filesystem::create_directories(home / ".config");
  { std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n"; }
  // The comment line is passed over and $HOME becomes the scratch home. The later rewrites show
  // that the file is read again on each call.
  EXPECT_EQ(*downloads_dir(), home / "Scaricati");
  { std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n"; }
  EXPECT_EQ(downloads_dir()->string(), "/srv/dl");
  { std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"; }  // switched off
  EXPECT_EQ(*downloads_dir(), home / "Downloads");
}

TEST(Folders, RuntimeFolderFallsBackToTemp) {
  Env env;
  env.set("XDG_RUNTIME_DIR", "/no/such/folder");
  env.set("TMPDIR", nullptr);
  EXPECT_EQ(runtime_dir().string(), "/tmp");
}

// One parser of user-dirs.dirs for every module; its answers for the lines that once split them.
TEST(Folders, DownloadFolderOfUserDirs) {
  const std::filesystem::path home = "/home/u";
  // Leading blanks, a CRLF ending and missing quotes are tolerated. A path that resolves to the
  // home, above it or to the root gives nothing: "$HOME/a/../.." is /home. The last matching line
  // decides even when it is refused, so /srv/first does not come back after "$HOME/".
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n", "/home/u/Scaricati"},
      {"   XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n", "/home/u/Scaricati"},
      {"\tXDG_DOWNLOAD_DIR=\"/srv/dl/\"\r\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=$HOME/dl\n", "/home/u/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/..\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a/../..\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", std::nullopt},
      {"# XDG_DOWNLOAD_DIR=\"/srv/old\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/srv/first\"\nXDG_DOWNLOAD_DIR=\"/srv/last\"\n", "/srv/last"},
      {"XDG_DOWNLOAD_DIR=\"/srv/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = download_dir_of(c.text, home);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.want) << c.text;
  }
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside the text; as a plain literal it would end at /srv/dl.
  EXPECT_FALSE(download_dir_of("XDG_DOWNLOAD_DIR=\"/srv/dl\0/x\"\n"s, home).has_value());
}

TEST(Folders, PlainNames) {
  using namespace std::string_literals;
  // With the s suffix "..\0" is three characters long and not equal to "..", so it has to be
  // refused for its zero byte.
  for (std::string bad : {""s, "."s, ".."s, "a/b"s, "..\0"s, "a\0b"s, "\0"s}) EXPECT_FALSE(plain_name(bad)) << bad;
  // Names are taken as they stand: "%2e%2e" is not decoded into "..", and only exactly one or two
  // dots are special.
  for (std::string good : {"a"s, "..."s, ".hidden"s, "%2e%2e"s, "\xC0\xAE\xC0\xAE"s}) EXPECT_TRUE(plain_name(good)) << good;
}

// Without XDG_RUNTIME_DIR the lock and the socket go into a folder of the user's own, never into the
// shared temporary folder itself, and a folder planted by another account is refused.
TEST(Folders, PrivateRuntimeFolder) {
  test::ScratchDir tmp;
  Env env;
  env.set("XDG_RUNTIME_DIR", nullptr);
  env.set("TMPDIR", tmp.path().c_str());
  auto dir = private_runtime_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  EXPECT_EQ(dir->parent_path(), tmp.path());
  struct stat st{};
  // lstat looks at the entry itself, so a link to a folder would not pass for a folder.
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Wider, but ours: narrowed.
  ::chmod(dir->c_str(), 0777);
  ASSERT_TRUE(private_runtime_dir().has_value());
  ::lstat(dir->c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link in its place, or a folder of another account's: refused.
  std::filesystem::remove(*dir);
  std::filesystem::create_directories(tmp / "elsewhere");
  std::filesystem::create_directory_symlink(tmp / "elsewhere", *dir);
  // Refused although the link leads to a folder of our own.
  EXPECT_FALSE(private_runtime_dir().has_value());
  std::filesystem::remove(*dir);
  // Only root can give a folder to another account.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(*dir);
    ASSERT_EQ(::chown(dir->c_str(), 65534, 65534), 0);
    EXPECT_FALSE(private_runtime_dir().has_value());
    // And the single instance will not start there.
    EXPECT_FALSE(SingleInstance::start("tavlo-test", {"tavlo"}, "/", nullptr).has_value());
  }
  // A runtime folder that others may write is not used either.
  std::filesystem::create_directories(tmp / "run");
  ::chmod((tmp / "run").c_str(), 0777);
  env.set("XDG_RUNTIME_DIR", (tmp / "run").c_str());
  auto fallback = private_runtime_dir();
  // As root the folder given away above is still in the way, so a refusal is allowed; for other
  // users it was removed and can be made again.
  ASSERT_TRUE(fallback.has_value() || ::geteuid() == 0);
  if (fallback) EXPECT_NE(*fallback, tmp / "run");
  ::chmod((tmp / "run").c_str(), 0700);
  // Once closed to others, the runtime folder is used directly, with no folder of its own inside.
  EXPECT_EQ(*private_runtime_dir(), tmp / "run");
}

// A socket another account planted (with its lock held) never gets our command line.
TEST(SingleInstance, NoHandOverToAnotherUsersSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's socket needs root to plant";
  test::ScratchDir dir;
  // The "other instance": it holds the lock and listens on the socket, both owned by nobody.
  auto lock_path = dir / "tavlo-test.lock";
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // flock belongs to this open file description, so another open of the file conflicts with it
  // even within one process. No child is needed here.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto sp = (dir / "tavlo-test.sock").string();
  std::memcpy(addr.sun_path, sp.data(), sp.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // Done after bind, which creates the socket file as ours. The listener stays open, so a
  // connection would still get through.
  ASSERT_EQ(::chown(sp.c_str(), 65534, 65534), 0);
  auto second = SingleInstance::start("tavlo-test", {"tavlo", "secret-argument"}, "/", nullptr, dir.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().find("another user"), std::string::npos) << second.error();
  // Nothing was sent: the planted listener has no connection with data waiting.
  pollfd p{listener, POLLIN, 0};
  // No waiting: start has already returned, so a connection it made would be queued by now.
  if (::poll(&p, 1, 0) == 1) {
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    char buf[64];
    // 0 means closed without data and -1 that nothing is waiting; the accepted socket does not
    // block, so both come back at once.
    EXPECT_LE(::recv(c, buf, sizeof buf, 0), 0);
    ::close(c);
  }
  // A lock file of another account's is refused as well, before any hand-over.
  ::close(listener);
  ::close(lock);
  std::filesystem::remove(sp);
  // With the lock released and the socket removed, the owner of the lock file is the only thing
  // left to refuse.
  ASSERT_EQ(::chown(lock_path.c_str(), 65534, 65534), 0);
  auto third = SingleInstance::start("tavlo-test", {"tavlo"}, "/", nullptr, dir.path());
  ASSERT_FALSE(third.has_value());
  EXPECT_NE(third.error().find("another user"), std::string::npos) << third.error();
}

}  // namespace
}  // namespace tavlo::platform
