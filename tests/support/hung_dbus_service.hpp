// Runs hung_dbus_service (a program of the test build whose path the test gets as HUNG_DBUS_SERVICE) on
// the session bus of this process, under a name, until the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tavlo::test {

class HungDbusService {
 public:
  HungDbusService(const std::string& program, const std::string& name) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string prog = program, arg = name;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    const int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) pid_ = 0;
    // It says "ready" once the name is its own.
    std::string said;
    char c;
    while (pid_ && said.size() < 6 && read(out[0], &c, 1) == 1) said += c;
    close(out[0]);
    ready_ = said == "ready\n";
  }
  ~HungDbusService() {
    if (!pid_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  HungDbusService(const HungDbusService&) = delete;
  HungDbusService& operator=(const HungDbusService&) = delete;
  // Whether it owns its name.
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
};

}  // namespace tavlo::test
