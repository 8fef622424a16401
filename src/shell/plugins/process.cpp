// Process: exit and restart. A restart asks the application to end and, once it has ended, starts
// the installed program again with the same arguments (after an update that is the new version).
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// Guards the program and the arguments; the flag is atomic so that it can be read and cleared
// without the lock.
std::mutex restart_mu;
std::string restart_program;
std::vector<std::string> restart_args;
std::atomic<bool> restart_wanted{false};

// The kernel ends each argument with a NUL byte, so splitting there keeps spaces and empty
// arguments; the first entry is the program name as started.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> out;
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

// Runs as an exit handler: execv replaces the process and returns only on failure, after which the
// exit goes on.
void run_restart() {
  if (!restart_wanted.load()) return;
  std::lock_guard lock(restart_mu);
  std::vector<char*> argv;
  for (auto& a : restart_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(restart_program.c_str(), argv.data());
}

class ProcessSet : public TableSet {
 public:
  ProcessSet() : TableSet("process") {
    on("exit", [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      int code = a.contains("code") && a["code"].is_number_integer() ? a["code"].get<int>() : 0;
      app.request_exit(code);
      return ok();
    });
    on("restart", [](App& app, const Request&) -> std::expected<Reply, std::string> {
      // Recorded before the exit is requested, so that the flag is already set when the process
      // ends.
      request_restart();
      app.request_exit(0);
      return ok();
    });
  }
};

}  // namespace

std::filesystem::path running_program() {
  static const std::filesystem::path program = [] {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string s = p.string();
  constexpr std::string_view deleted = " (deleted)";
  // Linux adds this suffix to the link's target once the file has been unlinked; it is not part of
  // the path.
  if (s.ends_with(deleted)) s.resize(s.size() - deleted.size());
  return std::filesystem::path(s);
  }();
  return program;
}

void request_restart(std::optional<std::filesystem::path> program) {
  std::lock_guard lock(restart_mu);
  static bool registered = false;
  restart_args = own_arguments();
  restart_program = program ? program->string() : running_program().string();
  if (restart_args.empty()) restart_args.push_back(restart_program);
  restart_wanted = true;
  if (!registered) {
    registered = true;
    // Registered once, as later requests only replace the values. Exit handlers run in reverse
    // order of registration, so this one runs before the globals it reads are destroyed.
    std::atexit(run_restart);
  }
}

bool restart_requested() { return restart_wanted.load(); }
void cancel_restart() { restart_wanted = false; }

std::unique_ptr<CommandSet> make_process_set() { return std::make_unique<ProcessSet>(); }

}  // namespace tavlo::shell::plugins
