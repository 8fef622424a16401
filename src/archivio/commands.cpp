#include "archivio/commands.hpp"

#include "archivio/add.hpp"
#include "archivio/autotag.hpp"
#include "archivio/chat.hpp"
#include "archivio/engine.hpp"
#include "archivio/folders.hpp"
#include "archivio/installs.hpp"
#include "archivio/proxy.hpp"
#include "archivio/status.hpp"
#include "claude/runs.hpp"
#include "claude/text.hpp"
#include "platform/download_names.hpp"
#include "shell/build_settings.hpp"

namespace tavlo::archivio {
namespace {

using cmd::Call;
using Dir = std::expected<std::filesystem::path, std::string>;

// The engine state the application manages for this module; archivio_module() refuses every command
// of a host that does not manage one, so the handlers may take it as given.
Archivio& state(Call& call) { return *call.app.state<Archivio>(); }

Dir folder(Call& call) {
  auto data = call.app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  return archivio_dir(*data);
}

ReleaseSource release_source(Call& call) {
  ReleaseSource s{settings::release_url, settings::updater_pubkey};
  if (!state(call).release_base.empty()) s.base = state(call).release_base;
  if (!state(call).release_key.empty()) s.public_key_b64 = state(call).release_key;
  return s;
}

ProgressSink to_channel(shell::Channel channel) {
  return [channel](nlohmann::json event) { channel.send(std::move(event)); };
}

// ---- installs ----------------------------------------------------------------------------------

std::expected<std::string, std::string> install(Call& call, shell::Channel on_progress) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return install_engine(*dir, release_source(call), to_channel(on_progress));
}

std::expected<void, std::string> install_local_model(Call& call, shell::Channel on_progress) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return install_local(*dir, release_source(call), to_channel(on_progress));
}

std::expected<void, std::string> install_audio_pack(Call& call, shell::Channel on_progress) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return install_audio(*dir, release_source(call), to_channel(on_progress));
}

// ---- engine, status, switches ------------------------------------------------------------------

std::expected<void, std::string> start(Call& call, std::string language) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return start_engine(state(call), call.app.runtime(), *dir, language);
}

std::expected<void, std::string> stop(Call& call) {
  stop_engine(state(call));
  return {};
}

std::expected<nlohmann::json, std::string> status(Call& call) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return nlohmann::json::parse(archivio_status(state(call), *dir).dump());
}

std::expected<void, std::string> sync_switch(Call& call, bool on) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return use_sync(state(call), *dir, on);
}

std::expected<void, std::string> local_switch(Call& call, bool on) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return use_local(state(call), *dir, on);
}

std::expected<void, std::string> remove_all_parts(Call& call, bool data) {
  stop_engine(state(call));
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  remove_installation(state(call), *dir, data);
  return {};
}

// ---- the engine's API ------------------------------------------------------------------------------

std::expected<nlohmann::json, std::string> api(Call& call, std::string method, std::string path,
                                               std::optional<nlohmann::json> body) {
  return archivio_api(state(call), method, path, body);
}

std::expected<cmd::Bytes, std::string> file(Call& call, std::string id) {
  auto bytes = archivio_file(state(call), id);
  if (!bytes) return std::unexpected(bytes.error());
  return cmd::Bytes(bytes->begin(), bytes->end());
}

std::expected<void, std::string> add_file(Call& call) {
  auto bytes = cmd::raw_body(call.request);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string name = platform::safe_download_name(cmd::percent_decode_lossy(cmd::header_text(call.request, "x-file-name")));
  auto tags = tags_from_header(cmd::percent_decode_lossy(cmd::header_text(call.request, "x-tags")));
  const std::string language = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-language"));
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  if (auto s = start_engine(state(call), call.app.runtime(), *dir, language); !s) return s;
  auto engine = engine_connection(state(call));
  if (!engine) return std::unexpected(engine.error());
  const auto& raw = **bytes;
  auto added = add_to_engine(*engine, *dir, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), name);
  if (!added) return std::unexpected(added.error());
  tag_after_add(call.app.runtime(), call.app.blocking_pool(), *engine, std::move(*added), std::move(tags));
  return {};
}

// ---- chats ---------------------------------------------------------------------------------------

std::expected<void, std::string> local_chat_cmd(Call& call, std::string notebook, std::string question,
                                                std::optional<std::string> chat, shell::Channel on_event) {
  auto engine = engine_connection(state(call));
  if (!engine) return std::unexpected(engine.error());
  return local_chat(*engine, state(call).local_chat_generation, notebook, question, chat,
                    [on_event](nlohmann::json e) { on_event.send(std::move(e)); });
}

std::expected<void, std::string> local_chat_stop(Call& call) {
  state(call).local_chat_generation.fetch_add(1);
  return {};
}

std::expected<std::uint32_t, std::string> chat(Call& call, ChatRun run, shell::Channel on_event) {
  if (claude::trim(run.text).empty()) return std::unexpected(std::string("la domanda è vuota"));
  if (run.model != "haiku" && run.model != "sonnet" && run.model != "opus")
    return std::unexpected(std::string("modello non valido"));
  auto engine = engine_connection(state(call));
  if (!engine) return std::unexpected(engine.error());
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  auto prepared = prepare_claude_chat(run, *engine, *dir);
  if (!prepared) return std::unexpected(prepared.error());
  return claude::start_claude_stream(prepared->args, prepared->cwd, run.text,
                                     {{"TAVLO_ARCHIVIO_TOKEN", prepared->token}}, std::move(on_event));
}

std::expected<nlohmann::ordered_json, std::string> reveal_cmd(Call& call, std::string conversation, std::string text) {
  if (!conversation_id_ok(conversation)) return std::unexpected(std::string("conversazione non valida"));
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return reveal(*dir, conversation, text);
}

std::expected<void, std::string> forget_cmd(Call& call, std::string conversation) {
  if (!conversation_id_ok(conversation)) return {};
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return forget(*dir, conversation);
}

// ---- auto-tagging -------------------------------------------------------------------------------

std::expected<bool, std::string> autotag_cmd(Call& call, std::string document, std::string language,
                                             std::optional<std::vector<std::string>> keep,
                                             std::optional<std::vector<std::string>> terms) {
  if (!document_id_ok(document)) return std::unexpected(std::string("documento non valido"));
  auto engine = engine_connection(state(call));
  if (!engine) return std::unexpected(engine.error());
  ClaudeRunner run = [](const std::vector<std::string>& args, const std::string& prompt)
      -> std::expected<std::string, std::string> {
    std::error_code ec;
    std::filesystem::create_directories(chat_folder(), ec);
    if (ec) return std::unexpected(ec.message());
    return claude::run_claude_timed(args, chat_folder(), prompt, {}, std::chrono::seconds(120));
  };
  return autotag(*engine, document, language, keep.value_or(std::vector<std::string>{}),
                 terms.value_or(std::vector<std::string>{}), run);
}

}  // namespace
}  // namespace tavlo::archivio

namespace tavlo::cmd {
// A chat's run record, read field by field with the reader's own texts.
template <>
struct ArgReader<archivio::ChatRun> {
  static std::expected<archivio::ChatRun, std::string> read(Call&, const json& v) {
    if (!v.is_object()) return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected struct ChatRun");
    archivio::ChatRun r;
    auto text = [&](const char* key, std::string& out) -> std::optional<std::string> {
      auto it = v.find(key);
      if (it == v.end()) return std::string("missing field `") + key + "`";
      if (!it->is_string()) return "invalid type: " + std::string(it->type_name()) + ", expected a string";
      out = it->get<std::string>();
      return std::nullopt;
    };
    if (auto e = text("text", r.text)) return std::unexpected(*e);
    if (auto e = text("model", r.model)) return std::unexpected(*e);
    if (auto e = text("conversation", r.conversation)) return std::unexpected(*e);
    auto a = v.find("anonymize");
    if (a == v.end()) return std::unexpected(std::string("missing field `anonymize`"));
    if (!a->is_boolean()) return std::unexpected("invalid type: " + std::string(a->type_name()) + ", expected a boolean");
    r.anonymize = a->get<bool>();
    if (auto t = v.find("terms"); t != v.end() && !t->is_null()) {
      if (!t->is_array()) return std::unexpected("invalid type: " + std::string(t->type_name()) + ", expected a sequence");
      for (const auto& item : *t) {
        if (!item.is_string()) return std::unexpected("invalid type: " + std::string(item.type_name()) + ", expected a string");
        r.terms.push_back(item.get<std::string>());
      }
    }
    return r;
  }
  static constexpr bool optional = false;
};
}  // namespace tavlo::cmd

namespace tavlo::archivio {

std::vector<cmd::CommandEntry> archivio_commands() {
  using cmd::Runs;
  using cmd::command;
  auto add = command("archivio_add_file", Runs::Task, {}, &add_file, "archivio");
  add.headers = {"x-file-name", "x-tags", "x-language"};
  return {
      command("archivio_install", Runs::Task, {"onProgress"}, &install, "archivio"),
      command("archivio_install_local", Runs::Task, {"onProgress"}, &install_local_model, "archivio"),
      command("archivio_install_audio", Runs::Task, {"onProgress"}, &install_audio_pack, "archivio"),
      command("archivio_status", Runs::Main, {}, &status, "archivio"),
      command("archivio_start", Runs::TaskPool, {"language"}, &start, "archivio"),
      command("archivio_stop", Runs::Main, {}, &stop, "archivio"),
      command("archivio_use_local", Runs::Main, {"on"}, &local_switch, "archivio"),
      command("archivio_use_sync", Runs::Main, {"on"}, &sync_switch, "archivio"),
      command("archivio_remove", Runs::Main, {"data"}, &remove_all_parts, "archivio"),
      command("archivio_api", Runs::Task, {"method", "path", "body"}, &api, "archivio"),
      command("archivio_file", Runs::Task, {"id"}, &file, "archivio"),
      std::move(add),
      command("archivio_local_chat", Runs::Task, {"notebook", "question", "chat", "onEvent"}, &local_chat_cmd,
              "archivio"),
      command("archivio_local_chat_stop", Runs::Main, {}, &local_chat_stop, "archivio"),
      command("archivio_chat", Runs::Main, {"run", "onEvent"}, &chat, "archivio"),
      command("archivio_reveal", Runs::Main, {"conversation", "text"}, &reveal_cmd, "archivio"),
      command("archivio_forget", Runs::Main, {"conversation"}, &forget_cmd, "archivio"),
      command("archivio_autotag", Runs::TaskPool, {"document", "language", "keep", "terms"}, &autotag_cmd, "archivio"),
  };
}

cmd::Module archivio_module() {
  auto commands = archivio_commands();
  for (auto& entry : commands) {
    entry.invoke = [run = std::move(entry.invoke)](Call& call) -> shell::Reply {
      if (!call.app.state<Archivio>())
        return shell::Reply::fail("the Archivio's state is not managed by this application");
      return run(call);
    };
  }
  return {"archivio", std::move(commands), {}};
}

}  // namespace tavlo::archivio
