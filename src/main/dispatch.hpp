// Runs command-table entries on the thread their kind names and sends exactly one reply.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "main/command.hpp"
#include "main/panic.hpp"

namespace tavlo::cmd {

// Runs `entry` for `request`: inline on the main loop (the caller must already be on it), as a task on
// the runtime, or as a task whose work runs in the blocking pool. A handler that throws gives the
// runtime's error text as its reply and is reported to `set_panic_reporter`'s function.
void run_entry(shell::App& app, archivio::Archivio& state, const CommandEntry& entry, shell::Request request,
               shell::Responder respond);

// The shell's invoke handler: runs the command-table entry named `request.command` (exact bytes) and
// answers through `respond`. Returns false, leaving both untouched, when no entry has that name; the
// shell then answers "Command {} not found".
bool dispatch_command(shell::App& app, archivio::Archivio& state, shell::Request& request,
                      shell::Responder& respond);

// Receives the message of every handler that failed abnormally (the crash reporter installs one).
void set_panic_reporter(std::function<void(const std::string& message, const std::string& thread)> fn);
// The same, with the place, thread and backtrace of the failure (the crash reporter's hook).
void set_panic_hook(std::function<void(const PanicInfo&)> fn);

}  // namespace tavlo::cmd
