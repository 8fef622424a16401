// Debian's chromium, headless, with its DevTools pipe on fds 3 and 4 of ours.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/temp_dir.hpp"

// Starts a headless browser with a scratch profile, holds the parent's ends of the two pipes to
// it, and kills it on destruction. A caller may first use wait_exit to let it end by itself. If a
// pipe cannot be made, pid and both descriptors stay -1 and the destructor does nothing.
extern char** environ;

namespace tavlo::test {

// The flags every browser of the tests runs with: nothing leaves the machine.
inline std::vector<std::string> test_browser_flags() {
  std::vector<std::string> f = {"--host-resolver-rules=MAP * 127.0.0.1", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--no-first-run",
                                "--disable-domain-reliability", "--password-store=basic"};
  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) {
    f.push_back("--no-sandbox");
    f.push_back("--test-type");
  }
  return f;
}

struct PipeBrowser {
  pid_t pid = -1;
  int to_browser = -1, from_browser = -1;
  ScratchDir profile;

  PipeBrowser() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // Numbers from 10 up keep the sources clear of 3 and 4. If child_out were 3, the first dup2
    // below would overwrite it.
    int child_in = fcntl(in[0], F_DUPFD_CLOEXEC, 10), child_out = fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    ::close(in[0]);
    ::close(out[1]);
    std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile.path().string()};
    for (auto& f : test_browser_flags()) args.push_back(f);
    args.push_back("about:blank");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // dup2 clears close-on-exec on the new descriptor, so 3 and 4 survive the exec while the
    // originals close.
    posix_spawn_file_actions_adddup2(&fa, child_in, 3);
    posix_spawn_file_actions_adddup2(&fa, child_out, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the browser leader of a new group numbered like its pid, so kill(-pid) also
    // reaches its helper processes.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(child_in);
    ::close(child_out);
    to_browser = in[1];
    from_browser = out[0];
  }
  // Waits for the browser's end; true when it ended by itself within `timeout`.
  bool wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        // The process is reaped and its number may be reused, so the destructor must not signal
        // it.
        pid = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~PipeBrowser() {
    if (pid > 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace tavlo::test
