// Child processes with piped standard streams, process groups, and the stop of a whole process tree.
// Linux backend: process_posix.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::platform {

enum class Stdio { Null, Pipe, Inherit };

struct ProcessOptions {
  std::filesystem::path program;            // a path; not looked up on PATH
  std::vector<std::string> args;            // without the program itself
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env_set;
  std::vector<std::string> env_remove;      // exact names
  std::vector<std::string> env_remove_prefixes;  // every variable whose name starts with one of these
  Stdio in = Stdio::Null, out = Stdio::Pipe, err = Stdio::Pipe;
  bool new_group = true;                    // its own process group, so that its tree can be stopped
};

// Exit status: the exit code, or none when the process ended by a signal.
struct ExitStatus {
  std::optional<int> code;
  int signal = 0;
};

class Process {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // closes the pipes; never kills or waits (a running child keeps running)

  static std::expected<Process, std::string> spawn(const ProcessOptions& options);

  int pid() const { return pid_; }
  // Pipe ends owned by the object (-1 when not piped). take_* hands ownership to the caller.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  int take_stdout();
  int take_stderr();
  std::expected<void, std::string> write_stdin(std::string_view data);  // all of it
  void close_stdin();

  std::expected<ExitStatus, std::string> wait();  // blocks; reaps the child
  std::optional<ExitStatus> try_wait();
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  void kill();       // SIGKILL to the process alone
  void kill_tree();  // SIGKILL to its process group and every descendant

 private:
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
};

// Ends a process and every descendant (found through /proc), like a forced tree kill.
std::expected<void, std::string> kill_process_tree(int pid);
// Ends one process.
std::expected<void, std::string> kill_process(int pid);

// Reads `fd` to its end, calling `on_line` for every line without its "\n" (a trailing "\r" is removed).
// Bytes are passed as they arrived (no UTF-8 check). Closes `fd` at the end.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line);

// Finds a program on PATH (or in `path` when given); none when not found.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const char* path = nullptr);

}  // namespace tavlo::platform
