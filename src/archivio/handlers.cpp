#include "archivio/handlers.hpp"

#include "archivio/engine.hpp"
#include "archivio/folders.hpp"
#include "archivio/proxy.hpp"
#include "archivio/status.hpp"

namespace tavlo::archivio {
namespace {

using cmd::Call;
using Dir = std::expected<std::filesystem::path, std::string>;

Dir folder(Call& call) {
  auto data = call.app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  return archivio_dir(*data);
}

std::expected<void, std::string> start(Call& call, std::string language) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return start_engine(call.state, call.app.runtime(), *dir, language);
}

std::expected<void, std::string> stop(Call& call) {
  stop_engine(call.state);
  return {};
}

std::expected<cmd::json, std::string> status(Call& call) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return cmd::json::parse(archivio_status(call.state, *dir).dump());
}

std::expected<void, std::string> sync_switch(Call& call, bool on) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return use_sync(call.state, *dir, on);
}

std::expected<void, std::string> local_switch(Call& call, bool on) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return use_local(call.state, *dir, on);
}

std::expected<void, std::string> remove_all_parts(Call& call, bool data) {
  stop_engine(call.state);
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  remove_installation(call.state, *dir, data);
  return {};
}

std::expected<cmd::json, std::string> api(Call& call, std::string method, std::string path,
                                          std::optional<cmd::json> body) {
  return archivio_api(call.state, method, path, body);
}

std::expected<cmd::Bytes, std::string> file(Call& call, std::string id) {
  auto bytes = archivio_file(call.state, id);
  if (!bytes) return std::unexpected(bytes.error());
  return cmd::Bytes(bytes->begin(), bytes->end());
}

}  // namespace

std::vector<cmd::CommandEntry> archivio_built_commands() {
  using cmd::Runs;
  using cmd::command;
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
