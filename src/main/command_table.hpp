// The one command table: every named command between the interface and the native side.
#pragma once

#include <string_view>
#include <vector>

#include "main/command.hpp"

namespace tavlo::cmd {

// All entries: this subsystem's and those of every module that is built.
const std::vector<CommandEntry>& command_table();
// The entry with exactly this name (byte for byte), or nullptr.
const CommandEntry* find_command(std::string_view name);

}  // namespace tavlo::cmd

namespace tavlo::core {
// The commands of the shell and command layer (call guard, profile, downloads, crash report, sign-in).
std::vector<cmd::CommandEntry> main_commands();
}  // namespace tavlo::core
