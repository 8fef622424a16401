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
#include <utility>
#include <vector>

#include "base/fd.hpp"

namespace tavlo::platform {

enum class Stdio { Null, Pipe, Inherit };

// A pipe on a descriptor of the child beyond its standard streams (a protocol channel such as a
// browser's DevTools pipe on its fds 3 and 4). The other end stays with the parent: `Process::take_pipe`.
struct ExtraPipe {
  int child_fd = 3;         // the number the child sees (3 or more)
  bool child_reads = true;  // the child reads it (we write), or writes it (we read)
};

struct ProcessOptions {
  std::filesystem::path program;            // a path; not looked up on PATH
  std::vector<std::string> args;            // without the program itself
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env_set;
  std::vector<std::string> env_remove;      // exact names
  std::vector<std::string> env_remove_prefixes;  // every variable whose name starts with one of these
  Stdio in = Stdio::Null, out = Stdio::Pipe, err = Stdio::Pipe;
  std::optional<std::filesystem::path> err_file;  // when set, standard error goes to this file (created or emptied)
  bool out_to_err_file = false;             // with err_file: standard output goes to that file too
  std::vector<ExtraPipe> extra_pipes;       // every other descriptor is closed in the child
  bool new_group = true;                    // its own process group, so that its tree can be stopped
  bool new_session = true;                  // with new_group: a session of its own as well (no controlling terminal)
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
               // once it ends by one reaper that serves every dropped child: no thread per child)

  static std::expected<Process, std::string> spawn(const ProcessOptions& options);

  int pid() const { return pid_; }
  // Pipe ends owned by the object (-1 when not piped). take_* hands ownership to the caller; an empty
  // handle when the stream is not piped or was taken already.
  int stdin_fd() const { return in_.get(); }
  int stdout_fd() const { return out_.get(); }
  int stderr_fd() const { return err_.get(); }
  base::UniqueFd take_stdout();
  base::UniqueFd take_stderr();
  base::UniqueFd take_stdin();
  // Our end of the extra pipe on the child's `child_fd`.
  base::UniqueFd take_pipe(int child_fd);
  std::expected<void, std::string> write_stdin(std::string_view data);  // all of it
  void close_stdin();
  // A descriptor that becomes readable once the process has ended (its pidfd), or -1. Owned by the object.
  int exit_fd() const { return pidfd_.get(); }

  std::expected<ExitStatus, std::string> wait();  // blocks; reaps the child
  std::optional<ExitStatus> try_wait();
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  bool reaped() const { return reaped_.load(); }
  // Whether the process has ended, without reaping it: until it is reaped its number stays taken, so a
  // signal sent by number still reaches no other process.
  bool ended() const;
  void kill();       // SIGKILL to the process alone
  void kill_tree();  // SIGKILL to its process group and every descendant

 private:
  void release();
  int pid_ = -1;
  base::UniqueFd in_, out_, err_, pidfd_;
  std::vector<std::pair<int, base::UniqueFd>> extra_;  // child's number -> our end
  bool group_ = false;
  std::atomic<bool> reaped_{false};
  std::optional<ExitStatus> status_;
};

// The number of dropped children that still run and wait for the reaper (for tests and diagnostics).
std::size_t released_children();

// Ends a process and every descendant (found through /proc), like a forced tree kill.
std::expected<void, std::string> kill_process_tree(int pid);
// Ends one process.
std::expected<void, std::string> kill_process(int pid);

// Cuts a byte stream into lines: every line without its "\n" (and a trailing "\r"), a line split over
// several chunks whole, and a last line without "\n" at the end. Bytes are passed as they arrived (no
// UTF-8 check).
class LineSplitter {
 public:
  void feed(std::string_view chunk, const std::function<void(std::string_view line)>& on_line);
  // The unterminated rest, if any, as the last line.
  void finish(const std::function<void(std::string_view line)>& on_line);

 private:
  std::string pending_;
};

// Reads `fd` to its end, calling `on_line` for every line (see LineSplitter). Closes `fd` at the end.
// These block the calling thread: code on an event loop uses the coroutines of process_async.hpp.
void read_lines(base::UniqueFd fd, const std::function<void(std::string_view line)>& on_line);

// The same, but once `stop_fd` becomes readable (typically Process::exit_fd()), reading goes on for at most
// `grace` and then stops, so that a descendant that keeps the pipe open cannot hold the reader forever.
// `stop_fd` < 0 behaves like the plain read_lines.
void read_lines(base::UniqueFd fd, const std::function<void(std::string_view line)>& on_line, int stop_fd,
                std::chrono::milliseconds grace);

// Reads `fd` to its end into bytes (with the same `stop_fd` rule); false when a read failed (what was read
// stays in `out`). Closes `fd` at the end.
bool read_all(base::UniqueFd fd, std::string& out, int stop_fd = -1,
              std::chrono::milliseconds grace = std::chrono::milliseconds(500));

// Finds a program on PATH (or in `path` when given); none when not found. Empty and relative entries of the
// search path are skipped, so the result is always an absolute path.
std::optional<std::filesystem::path> find_on_path(std::string_view name, const char* path = nullptr);

// The process ignores SIGPIPE (a write to a closed pipe then fails with EPIPE). Children get the default back.
// Called by spawn; idempotent.
void ignore_sigpipe();

}  // namespace tavlo::platform
