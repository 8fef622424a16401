// The image optimiser's command: optimize_image.
#pragma once

#include <vector>

#include "main/command.hpp"

namespace tavlo::images {
std::vector<cmd::CommandEntry> images_commands();
}  // namespace tavlo::images
