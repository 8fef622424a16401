// The project_, preview_ and review_ commands.
#pragma once

#include <vector>

#include "main/command.hpp"

namespace tavlo::preview {

std::vector<cmd::CommandEntry> preview_commands();

}  // namespace tavlo::preview
