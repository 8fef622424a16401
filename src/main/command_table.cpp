#include "main/command_table.hpp"

#include "archivio/commands.hpp"
#include "claude/commands.hpp"
#include "command/dispatch.hpp"
#include "images/commands.hpp"
#include "iterate/commands.hpp"
#include "main/call_guard.hpp"
#include "main/crash_report.hpp"
#include "main/downloads.hpp"
#include "main/recording_download.hpp"
#include "main/run_events.hpp"
#include "command/async_command.hpp"
#include "main/sign_in.hpp"
#include "preview/commands.hpp"
#include "secrets/commands.hpp"

namespace tavlo::core {
namespace {
std::expected<void, std::string> call_guard(cmd::Call&, bool on) {
  CALL_GUARD.exchange(on);
  return {};
}

// No profile exists in this product: the answer is always none.
std::expected<void, std::string> app_profile(cmd::Call&) { return {}; }
}  // namespace

cmd::Module main_module() {
  using cmd::Runs;
  std::vector<cmd::CommandEntry> v;
  v.push_back(cmd::command("call_guard", Runs::Main, {"on"}, &call_guard));
  v.push_back(cmd::command("app_profile", Runs::Main, {}, &app_profile));
  v.push_back(cmd::reads_headers(cmd::command("save_download", Runs::Main, {}, &save_download), {"x-file-name"}));
  v.push_back(cmd::command("save_recording_download", Runs::TaskPool, {"path", "name"}, &save_recording_download));
  v.push_back(cmd::command("take_crash_report", Runs::Main, {}, &take_crash_report));
  v.push_back(cmd::async_command("sign_in_window", Runs::Task, {"url", "scheme"}, &sign_in_window));
  v.push_back(cmd::async_command("sign_in_window_close", Runs::Task, {}, &sign_in_window_close));
  return {"main", std::move(v), {}};
}

void run_exit_cleanup() { cmd::application_table().shut_down(); }
}  // namespace tavlo::core

namespace tavlo::cmd {
namespace {
std::vector<Module> modules() {
  // The order is also that of the shutdown steps at exit: the review browser first (it shows a
  // preview's page), then every Claude Code run, then the process tree of every preview.
  std::vector<Module> m;
  m.push_back(core::main_module());
  m.push_back(secrets::secrets_module());
  m.push_back(images::images_module());
  m.push_back(iterate::iterate_module());
  m.push_back(claude::claude_module());
  m.push_back(archivio::archivio_module());
  m.push_back(preview::preview_module());
  return m;
}
}  // namespace

const Table& application_table() {
  static const Table table(modules());
  return table;
}

const std::vector<CommandEntry>& command_table() { return application_table().entries(); }

const CommandEntry* find_command(std::string_view name) { return application_table().find(name); }

bool dispatch_command(shell::App& app, shell::Request& request, shell::Responder& respond) {
  return dispatch(application_table(), app, request, respond);
}

}  // namespace tavlo::cmd
