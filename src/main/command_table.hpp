// The application's command table: every named command between the interface and the native side,
// assembled from the description each module exports (`<module>_module()` in src/<module>/).
#pragma once

#include <string_view>
#include <vector>

#include "command/command.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tavlo::cmd {

// The assembled table of this application.
const Table& application_table();
// All entries: the application's own and those of every module.
const std::vector<CommandEntry>& command_table();
// The entry with exactly this name (byte for byte), or nullptr.
const CommandEntry* find_command(std::string_view name);

// The shell's invoke handler: runs the entry named `request.command` and answers through `respond`.
// Returns false, leaving both untouched, when no entry has that name; the shell then answers
// "Command {} not found".
bool dispatch_command(shell::App& app, shell::Request& request, shell::Responder& respond);

}  // namespace tavlo::cmd

namespace tavlo::core {
// The application's own commands (call guard, profile, downloads, crash report, sign-in).
cmd::Module main_module();
}  // namespace tavlo::core
