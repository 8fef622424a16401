// The web view's command line, and the descriptors of a start that failed.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "shell/chromium/browser_process.hpp"

using namespace tavlo::shell;
using namespace tavlo::shell::chromium;

namespace {

bool has(const std::vector<std::string>& args, const std::string& a) { return std::ranges::find(args, a) != args.end(); }

std::function<const char*(const char*)> env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

}  // namespace

TEST(WebViewArguments, WhatTheBrowserIsStartedWith) {
  WindowOptions main;
  main.title = "Tavlo Studio";
  main.width = 1200;
  main.height = 800;
  struct Case {
    const char* name;
    HostSettings settings;
    bool as_root;
    std::map<std::string, std::string> env;
    std::vector<std::string> present, absent;
  };
  HostSettings plain, headless, port, extra;
  headless.headless = true;
  port.devtools_port = 9333;
  extra.extra_args = {"--host-resolver-rules=MAP * 127.0.0.1", "--last"};
  const Case cases[] = {
      {"plain", plain, false, {},
       {"--remote-debugging-pipe", "--user-data-dir=/p/webview", "--window-size=1200,800", "--class=Tavlo", "--name=tavlo",
        "--app=data:tavlo?,", "--no-first-run", "--disable-background-networking"},
       {"--headless", "--no-sandbox", "--test-type", "--remote-debugging-address=127.0.0.1"}},
      {"headless", headless, false, {}, {"--headless"}, {"--no-sandbox"}},
      {"root", plain, true, {}, {"--no-sandbox", "--test-type"}, {}},
      {"port", port, false, {}, {"--remote-debugging-port=9333", "--remote-debugging-address=127.0.0.1"}, {}},
      {"languages", plain, false, {{"LANG", "it_IT.UTF-8"}}, {"--lang=it-IT", "--accept-lang=it-IT,it"}, {}},
      {"no language", plain, false, {{"LANG", "C"}}, {}, {"--lang=it-IT"}},
  };
  for (const auto& c : cases) {
    auto args = web_view_arguments("/usr/bin/chromium", "/p/webview", main, c.settings, c.as_root, env_of(c.env));
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "/usr/bin/chromium") << c.name;
    for (auto& a : c.present) EXPECT_TRUE(has(args, a)) << c.name << ": " << a;
    for (auto& a : quiet_browser_flags()) EXPECT_TRUE(has(args, a)) << c.name << ": " << a;
    // The browser reads only the last of a repeated switch: one list of features for all.
    EXPECT_EQ(std::ranges::count_if(args, [](auto& a) { return a.starts_with("--disable-features="); }), 1) << c.name;
    for (auto& a : c.absent) EXPECT_FALSE(has(args, a)) << c.name << ": " << a;
    EXPECT_EQ(std::ranges::count_if(args, [](auto& a) { return a.starts_with("--lang="); }),
              c.env.empty() || c.env.begin()->second == "C" ? 0 : 1)
        << c.name;
  }
  // The settings' own arguments come last, in their order.
  auto args = web_view_arguments("/usr/bin/chromium", "/p", main, extra, false, env_of({}));
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "--host-resolver-rules=MAP * 127.0.0.1");
  EXPECT_EQ(args.back(), "--last");
}

namespace {

int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (auto* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n - 1;  // the listing's own
}

// In a child process of its own: room for exactly `free` more descriptors, then a start of /bin/true.
// Exits 0 when the start failed and left every descriptor as it found them, 1 when it started, 2 when
// it failed but kept some.
int start_with_room_for(int free) {
  pid_t pid = ::fork();
  if (pid == 0) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    std::vector<int> fill;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fill.push_back(fd);
    for (int i = 0; i < free && !fill.empty(); ++i) {
      ::close(fill.back());
      fill.pop_back();
    }
    const int before = open_descriptors();
    auto r = spawn_browser({"/bin/true"}, false);
    if (r) ::_exit(1);
    ::_exit(open_descriptors() == before ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SpawnBrowser, AStartThatRunsOutOfDescriptorsKeepsNone) {
  // Fewer than two free: the first pipe fails; two or three: the second; four or five: the copies
  // of the browser's ends.
  for (int free : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(start_with_room_for(free), 0) << free << " free";
}
