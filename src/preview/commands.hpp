// The project_, preview_ and review_ commands.
#pragma once

#include <vector>

#include "command/command.hpp"

namespace tavlo::preview {

std::vector<cmd::CommandEntry> preview_commands();
// This module as the application assembles it: its commands, and the stop of every preview at the end.
cmd::Module preview_module();

}  // namespace tavlo::preview
