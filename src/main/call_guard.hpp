// The call guard: the interface sets it while a call runs, and the first exit request then only
// brings the call window forward (the run-event handler reads and clears it in one exchange).
#pragma once

#include <atomic>

namespace tavlo::core {

inline std::atomic<bool> CALL_GUARD{false};

}  // namespace tavlo::core
