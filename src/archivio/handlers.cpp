/*
 * Carries the Archivio's commands from the dispatcher to the functions that do the work. Each
 * handler first resolves the engine state managed by the application; those that act on the
 * installation then resolve its folder as well. The first step that fails ends the command with
 * its error text, so the functions behind it run only with what they need in hand. The list at the
 * end ties each handler to its command name, its argument names and the place it runs.
 */
#include "archivio/handlers.hpp"

#include "archivio/engine.hpp"
#include "archivio/folders.hpp"
#include "archivio/proxy.hpp"
#include "archivio/status.hpp"

namespace tavlo::archivio {
namespace {

using cmd::Call;
using Dir = std::expected<std::filesystem::path, std::string>;

// The engine state that the application manages for this module.
std::expected<std::shared_ptr<Archivio>, std::string> managed_state(Call& call) {
  // An empty pointer becomes an error here, so a handler that has checked the result may write
  // `**state`: the first star opens the expected, the second the shared pointer.
  if (auto state = call.app.state<Archivio>()) return state;
  return std::unexpected(std::string("the Archivio's state is not managed by this application"));
}

// Worked out again for each call. Only the path is built, so the folder it names need not exist
// yet.
Dir folder(Call& call) {
  auto data = call.app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  return archivio_dir(*data);
}

std::expected<void, std::string> start(Call& call, std::string language) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return start_engine(**state, call.app.runtime(), *dir, language);
}

std::expected<void, std::string> stop(Call& call) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  // Nothing comes back from this call, so the command fails only when the state is not managed.
  stop_engine(**state);
  return {};
}

std::expected<cmd::json, std::string> status(Call& call) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  // The status is written out as text and read back, which gives a cmd::json whatever JSON type
  // archivio_status returns.
  return cmd::json::parse(archivio_status(**state, *dir).dump());
}

std::expected<void, std::string> sync_switch(Call& call, bool on) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return use_sync(**state, *dir, on);
}

std::expected<void, std::string> local_switch(Call& call, bool on) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return use_local(**state, *dir, on);
}

std::expected<void, std::string> remove_all_parts(Call& call, bool data) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  // The engine is stopped before its files are removed, so it is not left running on a tree that
  // disappears under it. This also comes before the folder lookup: if that fails, nothing is
  // removed but the engine has already been told to stop.
  stop_engine(**state);
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  remove_installation(**state, *dir, data);
  return {};
}

std::expected<cmd::json, std::string> api(Call& call, std::string method, std::string path,
                                          std::optional<cmd::json> body) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  return archivio_api(**state, method, path, body);
}

std::expected<cmd::Bytes, std::string> file(Call& call, std::string id) {
  auto state = managed_state(call);
  if (!state) return std::unexpected(state.error());
  auto bytes = archivio_file(**state, id);
  if (!bytes) return std::unexpected(bytes.error());
  return cmd::Bytes(bytes->begin(), bytes->end());
}

}  // namespace

cmd::Module archivio_module() {
  // The table takes the Archivio's commands once all of them exist (see handlers.hpp).
  return {"archivio", {}, {}};
}

std::vector<cmd::CommandEntry> archivio_built_commands() {
  using cmd::Runs;
  using cmd::command;
  // The names in braces are the handler's parameters after `Call`, in the same order. Change a
  // handler's signature and its entry together.
  return {
      command("archivio_status", Runs::Main, {}, &status, "archivio"),
      command("archivio_start", Runs::TaskPool, {"language"}, &start, "archivio"),
      command("archivio_stop", Runs::Main, {}, &stop, "archivio"),
      command("archivio_use_local", Runs::Main, {"on"}, &local_switch, "archivio"),
      command("archivio_use_sync", Runs::Main, {"on"}, &sync_switch, "archivio"),
      command("archivio_remove", Runs::Main, {"data"}, &remove_all_parts, "archivio"),
      command("archivio_api", Runs::Task, {"method", "path", "body"}, &api, "archivio"),
      command("archivio_file", Runs::Task, {"id"}, &file, "archivio"),
  };
}

}  // namespace tavlo::archivio
