// The image optimiser's command: optimize_image.
#pragma once

#include <vector>

#include "command/command.hpp"

namespace tavlo::images {
std::vector<cmd::CommandEntry> images_commands();
// This module as the application assembles it.
cmd::Module images_module();
}  // namespace tavlo::images
