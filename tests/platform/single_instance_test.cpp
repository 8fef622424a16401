// The single instance with real processes: this test program started again as the second instance.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/folders.hpp"
#include "shell/temp_dir.hpp"

namespace tavlo::platform {
namespace {

using namespace std::chrono_literals;

// Started as a child: tries to become the instance in $SI_DIR; exit 0 = handed over, 3 = became primary.
int child_main() {
  const char* dir = std::getenv("SI_DIR");
  std::vector<std::string> argv = {"tavlo", "shop.484202766105.app://callback?code=1"};
  auto s = SingleInstance::start("tavlo-test", argv, "/some/where", nullptr, dir);
  if (!s) return 4;
  return (*s)->primary() ? 3 : 0;
}

int run_child(const std::filesystem::path& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("SI_DIR", dir.c_str(), 1);
    setenv("SI_CHILD", "1", 1);
    execl("/proc/self/exe", "single_instance_test", "--gtest_filter=SingleInstanceChild.*", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstanceChild, Run) {
  if (!std::getenv("SI_CHILD")) GTEST_SKIP() << "only as the second instance";
  std::_Exit(child_main());
}

struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> argvs;
  std::vector<std::string> cwds;
};

TEST(SingleInstance, SecondStartHandsItsCommandLineOver) {
  test::ScratchDir dir;
  Received got;
  auto first = SingleInstance::start("tavlo-test", {"tavlo"}, "/", [&](std::vector<std::string> a, std::string c) {
    std::lock_guard lock(got.mu);
    got.argvs.push_back(std::move(a));
    got.cwds.push_back(std::move(c));
    got.cv.notify_all();
  }, dir.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE((*first)->primary());

  EXPECT_EQ(run_child(dir.path()), 0);
  EXPECT_EQ(run_child(dir.path()), 0);
  std::unique_lock lock(got.mu);
  ASSERT_TRUE(got.cv.wait_for(lock, 5s, [&] { return got.argvs.size() == 2; }));
  EXPECT_EQ(got.argvs[0], (std::vector<std::string>{"tavlo", "shop.484202766105.app://callback?code=1"}));
  EXPECT_EQ(got.cwds[0], "/some/where");
}

TEST(SingleInstance, TheLockGoesWithTheInstanceAndStaleSocketsDoNotMatter) {
  test::ScratchDir dir;
  {
    auto first = SingleInstance::start("tavlo-test", {"tavlo"}, "/", nullptr, dir.path());
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE((*first)->primary());
  }
  // A socket file left behind by an instance that was killed.
  { std::ofstream(dir / "tavlo-test.sock") << "stale"; }
  EXPECT_EQ(run_child(dir.path()), 3);  // nobody holds the lock: the child runs itself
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
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// ---- known folders ----

class Env {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() {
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
  env.set("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(*downloads_dir(), home / "Downloads");
  std::filesystem::create_directories(home / ".config");
  { std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n"; }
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

}  // namespace
}  // namespace tavlo::platform
