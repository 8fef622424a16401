// The Archivio's commands, as command-table entries.
#pragma once

#include <vector>

#include "command/command.hpp"

namespace tavlo::archivio {

std::vector<cmd::CommandEntry> archivio_commands();
// This module as the application assembles it. Its engine state is managed by the application
// (`App::state<Archivio>()`); a command reached without it fails instead of running.
cmd::Module archivio_module();

}  // namespace tavlo::archivio
