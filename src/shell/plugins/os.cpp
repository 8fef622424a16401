// OS information.
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// Answers the platform query with the fixed string "linux", without reading the request or asking
// the system at run time.
class OsSet : public TableSet {
 public:
  OsSet() : TableSet("os") {
    on("platform", [](App&, const Request&) { return ok("linux"); });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_os_set() { return std::make_unique<OsSet>(); }

}  // namespace tavlo::shell::plugins
