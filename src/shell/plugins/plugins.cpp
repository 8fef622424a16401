/*
 * Builds the shell's command sets in a fixed order and hands their ownership to the caller, after
 * making sure that the running program's path has been read.
 */
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell {

std::vector<std::unique_ptr<CommandSet>> make_command_sets(App& app) {
  using namespace plugins;
  (void)running_program();  // read now, before an update can move the installed folder
  std::vector<std::unique_ptr<CommandSet>> sets;
  sets.push_back(make_deep_link_set(app));
  sets.push_back(make_opener_set());
  sets.push_back(make_dialog_set());
  sets.push_back(make_os_set());
  sets.push_back(make_process_set());
  sets.push_back(make_notification_set());
  sets.push_back(make_http_set());
  sets.push_back(make_fs_set());
  sets.push_back(make_app_set());
  sets.push_back(make_event_set());
  sets.push_back(make_path_set());
  sets.push_back(make_window_set());
  sets.push_back(make_webview_set());
  sets.push_back(make_resources_set());
  // The updater's program and install folder come from the path that the running_program() call
  // above cached.
  sets.push_back(make_updater_set(default_updater_config(app)));
  return sets;
}

}  // namespace tavlo::shell
