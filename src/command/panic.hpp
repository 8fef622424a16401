// What the crash report needs to know about a failure: its message, where it was raised, the name of
// the thread and a backtrace. Code that fails on purpose throws `Panic`, which records its place and
// the backtrace at the throw; any other exception is reported with the place unknown.
#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace tavlo::cmd {

struct PanicInfo {
  std::string message;    // the exception's text, or "panic" when it carries none
  std::string location;   // "{file}:{line}", or "<unknown>"
  std::string thread;     // the failing thread's name, "?" for a thread without one
  std::string backtrace;  // one frame per line
};

class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message, std::source_location where = std::source_location::current());
  const std::string& location() const { return location_; }
  const std::string& backtrace() const { return backtrace_; }

 private:
  std::string location_;
  std::string backtrace_;
};

// Names the calling thread (also for the operating system, cut to its 15-byte limit).
void set_thread_name(const std::string& name);
// The calling thread's name: the one given to `set_thread_name`, "main" for the process's first
// thread, else the operating system's name if the thread was given one, else "?".
std::string thread_name();

// The calling thread's backtrace, one frame per line, innermost first; `skip` drops frames of the caller.
std::string capture_backtrace(int skip = 0);

// Describes the exception `e` that was thrown on this thread and is being handled now.
PanicInfo describe_exception(std::exception_ptr e);

}  // namespace tavlo::cmd
