#include "shell/chromium/browser_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

extern char** environ;

namespace tavlo::shell::chromium {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string start_page(const std::string& title) {
  std::string url = "data:text/html,<title>";
  for (unsigned char c : title) url += std::isalnum(c) || c == ' ' ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  return url + "</title>";
}

std::vector<std::string> web_view_arguments(const fs::path& executable, const fs::path& profile,
                                            const WindowOptions& main_window, const HostSettings& settings, bool as_root,
                                            const std::function<const char*(const char*)>& env) {
  std::vector<std::string> args = {
      executable.string(),
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-domain-reliability",
      "--disable-default-apps",
      "--disable-client-side-phishing-detection",
      "--password-store=basic",
      // background throttling off: timers and sockets keep full speed when hidden or minimised
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--disable-features=Translate,MediaRouter,OptimizationHints",
      "--class=Tavlo",
      fmt::format("--window-size={},{}", static_cast<int>(main_window.width), static_cast<int>(main_window.height)),
      "--app=" + start_page(main_window.title),
  };
  // The desktop's languages, as a system web view would take them: the pages choose their own from these.
  if (auto languages = desktop_languages(env); !languages.empty()) {
    args.push_back("--lang=" + languages.front());
    args.push_back(fmt::format("--accept-lang={}", fmt::join(languages, ",")));
  }
  if (as_root) {
    args.push_back("--no-sandbox");
    args.push_back("--test-type");
  }
  if (settings.headless) args.push_back("--headless");
  if (settings.devtools_port) {
    args.push_back(fmt::format("--remote-debugging-port={}", *settings.devtools_port));
    args.push_back("--remote-debugging-address=127.0.0.1");
  }
  for (auto& a : settings.extra_args) args.push_back(a);
  return args;
}

std::expected<BrowserProcess, std::string> spawn_browser(const std::vector<std::string>& command, bool keep_output) {
  if (command.empty()) return std::unexpected(std::string("no browser to start"));
  std::vector<std::string> args = command;
  int to_browser[2], from_browser[2];
  if (::pipe2(to_browser, O_CLOEXEC) != 0) return std::unexpected(fmt::format("pipe: {}", std::strerror(errno)));
  if (::pipe2(from_browser, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(to_browser[0]);
    ::close(to_browser[1]);
    return std::unexpected(fmt::format("pipe: {}", std::strerror(e)));
  }
  // Above the target numbers, so that dup2 onto 3 and 4 always makes fresh inheritable copies.
  int child_in = ::fcntl(to_browser[0], F_DUPFD_CLOEXEC, 10);
  int child_out = ::fcntl(from_browser[1], F_DUPFD_CLOEXEC, 10);
  const int dup_error = errno;
  ::close(to_browser[0]);
  ::close(from_browser[1]);
  if (child_in < 0 || child_out < 0) {
    for (int fd : {child_in, child_out, to_browser[1], from_browser[0]})
      if (fd >= 0) ::close(fd);
    return std::unexpected(fmt::format("pipe: {}", std::strerror(dup_error)));
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!keep_output) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, child_in, 3);
  posix_spawn_file_actions_adddup2(&fa, child_out, 4);
  posix_spawn_file_actions_addclosefrom_np(&fa, 5);  // whatever a library left inheritable stays here
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(child_in);
  ::close(child_out);
  if (rc != 0) {
    ::close(to_browser[1]);
    ::close(from_browser[0]);
    return std::unexpected(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
  }
  return BrowserProcess{pid, to_browser[1], from_browser[0]};
}

void end_browser(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Helpers of the browser that outlived it.
  ::kill(-pid, SIGKILL);
}

}  // namespace tavlo::shell::chromium
