// The archive commands built so far, as command-table entries. The table takes the archive's commands
// all at once, through archivio_commands(), when every one of them exists; until then these entries are
// driven through the dispatcher by the tests.
#pragma once

#include <vector>

#include "command/command.hpp"

namespace tavlo::archivio {

std::vector<cmd::CommandEntry> archivio_built_commands();
// This module as the application assembles it. Its engine state is managed by the application
// (`App::state<Archivio>()`).
cmd::Module archivio_module();

}  // namespace tavlo::archivio
