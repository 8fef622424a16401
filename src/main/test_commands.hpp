// Commands that only end-to-end tests and benchmarks use; registered only when the environment asks
// for them (TAVLO_TEST_COMMANDS=1), never part of the product's command table.
#pragma once

#include <vector>

#include "command/command.hpp"

namespace tavlo::core {

std::vector<cmd::CommandEntry> test_commands();

}  // namespace tavlo::core
