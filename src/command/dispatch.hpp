// Runs command entries on the thread their kind names and sends exactly one reply; and the one failure
// policy for every handler, the application's commands and the shell's command sets alike: a handler
// that throws anything is answered with an error text and reported to the crash reporter.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "command/command.hpp"
#include "command/panic.hpp"

namespace tavlo::cmd {

// Runs `entry` for `request`: inline on the main loop (the caller must already be on it), as a task on
// the runtime, or as a task whose work runs in the blocking pool. A handler that throws gives the
// runtime's error text as its reply ("command {name} panicked: {message}" inline, "task {n} panicked"
// for a task) and is reported.
void run_entry(shell::App& app, const CommandEntry& entry, shell::Request request, shell::Responder respond);

// Runs the entry of `table` named `request.command` (exact bytes) and answers through `respond`.
// Returns false, leaving both untouched, when no entry has that name; the shell then answers
// "Command {} not found".
bool dispatch(const Table& table, shell::App& app, shell::Request& request, shell::Responder& respond);

// Describes the exception being handled on this thread and hands it to the reporter and the hook.
PanicInfo report_current_exception();

// Runs `fn`; whatever it throws is reported and described in the result (nothing: it returned).
template <class F>
std::optional<PanicInfo> contain(F&& fn) {
  try {
    std::forward<F>(fn)();
    return std::nullopt;
  } catch (...) {
    return report_current_exception();
  }
}

// Receives the message of every handler that failed abnormally (the crash reporter installs one).
void set_panic_reporter(std::function<void(const std::string& message, const std::string& thread)> fn);
// The same, with the place, thread and backtrace of the failure (the crash reporter's hook).
void set_panic_hook(std::function<void(const PanicInfo&)> fn);

}  // namespace tavlo::cmd
