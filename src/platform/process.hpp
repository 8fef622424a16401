// Child processes with piped standard streams, process groups, and the stop of a whole process tree.
// Linux backend: process_posix.cpp.
#pragma once

#include <atomic>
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
  std::optional<std::filesystem::path> err_file;  // when set, standard error goes to this file (created or emptied)
  bool new_group = true;                    // its own session and process group, so that its tree can be stopped
};

// Exit status: the exit code, or none when the process ended by a signal.
struct ExitStatus {
  std::optional<int> code;
  int signal = 0;
};

// Every method but the move operations may be called from several threads at once (for instance
// kill_tree from one thread while another waits). Signals go through a pidfd, so a stop never reaches
// another process that was given the number of a reaped child.
class Process {
 public:
  Process() = default;
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // closes the pipes; never kills or waits (a running child keeps running, and is reaped
               // in the background once it ends)

  static std::expected<Process, std::string> spawn(const ProcessOptions& options);

  int pid() const { return pid_; }
  // Pipe ends owned by the object (-1 when not piped). take_* hands ownership to the caller.
  int stdin_fd() const { return in_; }
  int stdout_fd() const { return out_; }
  int stderr_fd() const { return err_; }
  int take_stdout();
  int take_stderr();
  int take_stdin();
  std::expected<void, std::string> write_stdin(std::string_view data);  // all of it
  void close_stdin();
  // A descriptor that becomes readable once the process has ended (its pidfd), or -1. Owned by the object.
  int exit_fd() const { return pidfd_; }

  std::expected<ExitStatus, std::string> wait();  // blocks; reaps the child
  std::optional<ExitStatus> try_wait();
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  bool reaped() const { return reaped_.load(); }
  void kill();       // SIGKILL to the process alone
  void kill_tree();  // SIGKILL to its process group and every descendant

 private:
  void release();
  int pid_ = -1, in_ = -1, out_ = -1, err_ = -1, pidfd_ = -1;
  bool group_ = false;
  std::atomic<bool> reaped_{false};
  std::optional<ExitStatus> status_;
};

// Ends a process and every descendant (found through /proc), like a forced tree kill.
std::expected<void, std::string> kill_process_tree(int pid);
// Ends one process.
std::expected<void, std::string> kill_process(int pid);

// Reads `fd` to its end, calling `on_line` for every line without its "\n" (a trailing "\r" is removed).
// Bytes are passed as they arrived (no UTF-8 check). Closes `fd` at the end.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line);

// The same, but once `stop_fd` becomes readable (typically Process::exit_fd()), reading goes on for at most
// `grace` and then stops, so that a descendant that keeps the pipe open cannot hold the reader forever.
// `stop_fd` < 0 behaves like the plain read_lines.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line, int stop_fd,
                std::chrono::milliseconds grace);

// Reads `fd` to its end into bytes (with the same `stop_fd` rule); false when a read failed (what was read
// stays in `out`). Closes `fd` at the end.
bool read_all(int fd, std::string& out, int stop_fd = -1,
              std::chrono::milliseconds grace = std::chrono::milliseconds(500));

// Finds a program on PATH (or in `path` when given); none when not found. Empty and relative entries of the
// search path are skipped, so the result is always an absolute path.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const char* path = nullptr);

// The process ignores SIGPIPE (a write to a closed pipe then fails with EPIPE). Children get the default back.
// Called by spawn; idempotent.
void ignore_sigpipe();

}  // namespace tavlo::platform
