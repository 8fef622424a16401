// Application information: name, identifier, version.
#include "shell/build_settings.hpp"
#include "shell/manifest.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/system_handlers.hpp"

namespace tavlo::shell::plugins {

namespace {

class AppSet : public TableSet {
 public:
  AppSet() : TableSet("app") {
    on("name", [](App& app, const Request&) { return ok(app.manifest().product_name); });
    on("version", [](App& app, const Request&) { return ok(app.manifest().version); });
    on("identifier", [](App& app, const Request&) { return ok(app.manifest().identifier); });
    on("shell_version", [](App&, const Request&) { return ok(std::string(settings::version)); });
    // "deb" from the Debian package; null for a program installed any other way (a folder of its own,
    // as the updater keeps it, or a build).
    on("bundle_type", [](App&, const Request&) {
      static const std::optional<std::string> kind = shell::bundle_type();
      return kind ? ok(*kind) : ok(nullptr);
    });
    on("supports_multiple_windows", [](App&, const Request&) { return ok(true); });
    // Application-level listeners (a mobile platform's back button and the like) have nothing to
    // deliver on a desktop; registering one succeeds and never fires.
    on("register_listener", [](App&, const Request&) { return ok(); });
    on("remove_listener", [](App&, const Request&) { return ok(); });
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_app_set() { return std::make_unique<AppSet>(); }

}  // namespace tavlo::shell::plugins
