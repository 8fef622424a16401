// The archive commands built so far, as command-table entries. The table takes the archive's commands
// all at once, through archivio_commands(), when every one of them exists; until then these entries are
// driven through the dispatcher by the tests.
#pragma once

#include <vector>

#include "main/command.hpp"

namespace tavlo::archivio {

std::vector<cmd::CommandEntry> archivio_built_commands();

}  // namespace tavlo::archivio
