// The Archivio's commands, as command-table entries.
#pragma once

#include <vector>

#include "main/command.hpp"

namespace tavlo::archivio {

std::vector<cmd::CommandEntry> archivio_commands();

}  // namespace tavlo::archivio
