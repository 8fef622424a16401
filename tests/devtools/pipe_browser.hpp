// Debian's chromium, headless, with its DevTools pipe on fds 3 and 4 of ours.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/temp_dir.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::test {

// Starts a headless chromium and holds our ends of two pipes to it, with one process and one
// scratch profile per object. If either pipe can't be made, pid stays -1, so tests check it before
// using the descriptors.
struct PipeBrowser {
  pid_t pid = -1;
  int to_browser = -1, from_browser = -1;
  ScratchDir profile;

  PipeBrowser() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // The browser's pipe switch reads on 3 and writes on 4; copies at 10 or above can't already
    // occupy those numbers.
    int child_in = fcntl(in[0], F_DUPFD_CLOEXEC, 10), child_out = fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    ::close(in[0]);
    ::close(out[1]);
    std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--remote-debugging-pipe",
                                     "--user-data-dir=" + profile.path().string()};
    for (auto& f : test_browser_flags()) args.push_back(f);
    args.push_back("about:blank");
    pid = spawn_quiet(args, child_in, child_out);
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
        // The process has been reaped, so its number may be reused; -1 keeps the destructor from
        // killing a stranger.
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
