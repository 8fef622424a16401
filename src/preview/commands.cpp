/*
 * Builds the table that ties each command name to its handler, its argument names and the module
 * label, then bundles it with the hook that stops the previews.
 */
#include "preview/commands.hpp"

#include "preview/preview_runner.hpp"
#include "preview/project_store.hpp"
#include "preview/review.hpp"

namespace tavlo::preview {

// The argument names stand in the order of the handler's parameters after the Call: "company",
// "name" for project_create. Change both together. Commands wrapped in reads_headers list no
// arguments and name the request headers they use instead, such as "x-path" and "x-rel" for
// project_write.
std::vector<cmd::CommandEntry> preview_commands() {
  using cmd::command;
  using cmd::Runs;
  constexpr std::string_view m = "preview";
  return {
      command("project_list", Runs::Main, {}, &project_list, m),
      command("project_create", Runs::Main, {"company", "name"}, &project_create, m),
      command("project_read", Runs::Main, {"path", "rel"}, &project_read, m),
      cmd::reads_headers(command("project_write", Runs::Main, {}, &project_write, m), {"x-path", "x-rel"}),
      command("project_remove", Runs::Main, {"path", "rel"}, &project_remove, m),
      command("project_trash", Runs::Main, {"path"}, &project_trash, m),
      command("project_notes", Runs::Main, {"path"}, &project_notes, m),
      command("preview_start", Runs::Main, {"path", "kind", "store", "events"}, &preview_start, m),
      command("preview_stop", Runs::Main, {"path"}, &preview_stop, m),
      command("review_workspace", Runs::Main, {"company", "instance"}, &review_workspace, m),
      command("review_read_notes", Runs::Main, {"site", "run"}, &review_read_notes, m),
      cmd::reads_headers(command("review_write_file", Runs::Main, {}, &review_write_file, m),
                        {"x-site", "x-run", "x-name"}),
  };
}

cmd::Module preview_module() { return {"preview", preview_commands(), &stop_all_previews}; }

}  // namespace tavlo::preview
