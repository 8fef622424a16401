/*
 * Exposes the archive to the application's pages as named commands. Most handlers are thin: they
 * find the data folder or the running engine's connection, check their input and pass the work on,
 * with errors returned as text. archivio_commands binds names and argument keys to the handlers,
 * and archivio_module wraps each entry so that it is refused when the host manages no Archivio
 * state. That state is shared by the handlers and holds the engine, the waits and the counter by
 * which local chats are stopped. The chat, file and tagging commands need a running engine; adding
 * a file starts it first.
 */
#include "archivio/commands.hpp"

#include <boost/asio/post.hpp>

#include "archivio/add.hpp"
#include "archivio/autotag.hpp"
#include "archivio/chat.hpp"
#include "archivio/engine.hpp"
#include "archivio/folders.hpp"
#include "archivio/installs.hpp"
#include "archivio/proxy.hpp"
#include "archivio/status.hpp"
#include "archivio/transfers.hpp"
#include "claude/runs.hpp"
#include "command/async_command.hpp"
#include "platform/await.hpp"
#include "claude/text.hpp"
#include "platform/download_names.hpp"
#include "shell/build_settings.hpp"

namespace tavlo::archivio {
namespace {

using cmd::Call;
using Dir = std::expected<std::filesystem::path, std::string>;

// The engine state the application manages for this module; archivio_module() refuses every command
// of a host that does not manage one, so the handlers may take it as given. Each handler looks it up once.
Archivio& state(Call& call) { return *call.app.state<Archivio>(); }

template <class T>
using Async = boost::asio::awaitable<std::expected<T, std::string>>;

// Worked out anew at each call; a failure to find the application's data folder goes back to the
// page as the command's error.
Dir folder(Call& call) {
  auto data = call.app.app_data_dir();
  if (!data) return std::unexpected(data.error());
  return archivio_dir(*data);
}

// The build's own address and key are the defaults. Each is replaced separately when the state
// holds a non-empty value, so a state that sets just the address still checks against the built-in
// key.
ReleaseSource release_source(const Archivio& st) {
  ReleaseSource s{settings::release_url, settings::updater_pubkey, st.waits.release_stall};
  if (!st.release_base.empty()) s.base = st.release_base;
  if (!st.release_key.empty()) s.public_key_b64 = st.release_key;
  return s;
}

// The channel is captured by value, so the sink stays usable after the handler's own parameter is
// gone.
ProgressSink to_channel(shell::Channel channel) {
  return [channel](nlohmann::json event) { channel.send(std::move(event)); };
}

// ---- installs ----------------------------------------------------------------------------------

Async<std::string> install(Call& call, shell::Channel on_progress) {
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  ProgressSink progress = to_channel(on_progress);
  co_return co_await install_engine(*dir, release_source(state(call)), std::move(progress));
}

Async<void> install_local_model(Call& call, shell::Channel on_progress) {
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  ProgressSink progress = to_channel(on_progress);
  co_return co_await install_local(*dir, release_source(state(call)), std::move(progress));
}

Async<void> install_audio_pack(Call& call, shell::Channel on_progress) {
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  ProgressSink progress = to_channel(on_progress);
  co_return co_await install_audio(*dir, release_source(state(call)), std::move(progress));
}

// ---- engine, status, switches ------------------------------------------------------------------

Async<void> start(Call& call, std::string language) {
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  co_return co_await start_engine(state(call), call.app.runtime(), *dir, language);
}

// Always reports success, since stop_engine hands back no error that this command looks at.
Async<void> stop(Call& call) {
  co_await stop_engine(state(call));
  co_return std::expected<void, std::string>{};
}

// Its keys in their own order, as the screen reads them.
std::expected<nlohmann::ordered_json, std::string> status(Call& call) {
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return archivio_status(state(call), *dir);
}

Async<void> sync_switch(Call& call, bool on) {
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  co_return co_await use_sync(state(call), *dir, on);
}

Async<void> local_switch(Call& call, bool on) {
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  co_return co_await use_local(state(call), *dir, on);
}

Async<void> remove_all_parts(Call& call, bool data) {
  Archivio& st = state(call);
  // The engine stops before its files are removed, and before the folder is looked up, so it is
  // stopped even when that lookup fails.
  co_await stop_engine(st);
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  // `data` is passed through as the page sent it: it is the page's choice whether the archive's
  // data goes too.
  co_await remove_installation(st, *dir, data);
  co_return std::expected<void, std::string>{};
}

// ---- the engine's API ------------------------------------------------------------------------------

Async<nlohmann::json> api(Call& call, std::string method, std::string path, std::optional<nlohmann::json> body) {
  co_return co_await archivio_api(state(call), std::move(method), std::move(path), std::move(body));
}

// The bytes are copied into the command layer's own type, which leaves as a binary reply instead
// of JSON.
Async<cmd::Bytes> file(Call& call, std::string id) {
  auto bytes = co_await archivio_file(state(call), std::move(id));
  if (!bytes) co_return std::unexpected(bytes.error());
  co_return cmd::Bytes(bytes->begin(), bytes->end());
}

// The request's body is the file itself, so the name, tags and language travel in headers. The
// steps depend on each other: the engine must be started before engine_connection can give a
// connection, and the document must be added before its tags can be merged in.
Async<void> add_file(Call& call) {
  auto bytes = cmd::raw_body(call.request);
  if (!bytes) co_return std::unexpected(bytes.error());
  // Headers are percent-decoded so that names with accents or other non-ASCII letters survive the
  // trip. The name is cleaned after decoding, because an encoded slash such as %2F becomes a
  // separator only then.
  const std::string name = platform::safe_download_name(cmd::percent_decode_lossy(cmd::header_text(call.request, "x-file-name")));
  // A missing or malformed header gives an empty tag list and does not stop the add.
  auto tags = tags_from_header(cmd::percent_decode_lossy(cmd::header_text(call.request, "x-tags")));
  const std::string language = cmd::percent_decode_lossy(cmd::header_text(call.request, "x-language"));
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  Archivio& st = state(call);
  auto started = co_await start_engine(st, call.app.runtime(), *dir, language);
  if (!started) co_return started;
  auto engine = engine_connection(st);
  if (!engine) co_return std::unexpected(engine.error());
  // The request (and so the body's bytes) lives in this call's frame until the add is over.
  const auto& raw = **bytes;
  // The view points straight at the request's bytes without a copy; the cast only changes the
  // character type.
  auto added = co_await add_to_engine(*engine, *dir, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()),
                                      name, st.waits.engine_call);
  if (!added) co_return std::unexpected(added.error());
  // Not awaited: the command succeeds once the engine has taken the file, while the tagging goes
  // on in the background. The default polls are 600 looks 3 seconds apart, so about 30 minutes,
  // besides the time of the requests themselves.
  tag_after_add(call.app.runtime(), *engine, std::move(*added), std::move(tags), {}, st.waits.engine_call);
  co_return std::expected<void, std::string>{};
}

// ---- chats ---------------------------------------------------------------------------------------

Async<void> local_chat_cmd(Call& call, std::string notebook, std::string question, std::optional<std::string> chat,
                           shell::Channel on_event) {
  Archivio& st = state(call);
  auto engine = engine_connection(st);
  if (!engine) co_return std::unexpected(engine.error());
  // Called on the transfer loop's thread, not on the one that runs this command.
  std::function<void(nlohmann::json)> relay = [on_event](nlohmann::json e) { on_event.send(std::move(e)); };
  // The counter is passed by reference and belongs to the application's state, so it outlives this
  // call. Both this chat and local_chat_stop change it.
  co_return co_await local_chat(*engine, st.local_chat_generation, std::move(notebook), std::move(question),
                                std::move(chat), std::move(relay), st.waits.chat_silence);
}

std::expected<void, std::string> local_chat_stop(Call& call) {
  // The counter must move before the wake: a transfer woken earlier would still find its own
  // number and go on. With no chat running, this merely skips a number.
  state(call).local_chat_generation.fetch_add(1);
  wake_transfers();
  return {};
}

// Checks run from the cheapest to the one with effects: the question and model first, then the
// engine and folder, and last prepare_claude_chat, which may write the terms file. A refused run
// therefore leaves no file behind from the earlier checks.
Async<std::uint32_t> chat(Call& call, ChatRun run, shell::Channel on_event) {
  if (claude::trim(run.text).empty()) co_return std::unexpected(std::string("la domanda è vuota"));
  // The model's name becomes a CLI argument, so it must be one of these three exactly; "Opus" with
  // a capital is refused.
  if (run.model != "haiku" && run.model != "sonnet" && run.model != "opus")
    co_return std::unexpected(std::string("modello non valido"));
  auto engine = engine_connection(state(call));
  if (!engine) co_return std::unexpected(engine.error());
  auto dir = folder(call);
  if (!dir) co_return std::unexpected(dir.error());
  auto prepared = prepare_claude_chat(run, *engine, *dir);
  if (!prepared) co_return std::unexpected(prepared.error());
  // This gives a value to the variable that the MCP config names, so the two spellings must stay
  // the same. If they differ, the engine's MCP process does not get its token.
  claude::EnvPairs env = {{"TAVLO_ARCHIVIO_TOKEN", prepared->token}};
  co_return co_await claude::async_start_claude_stream(prepared->args, prepared->cwd, run.text, std::move(env),
                                                       std::move(on_event));
}

std::expected<nlohmann::ordered_json, std::string> reveal_cmd(Call& call, std::string conversation, std::string text) {
  // Checked before the folder lookup, so an invalid id gives the same error even when no data
  // folder can be found.
  if (!conversation_id_ok(conversation)) return std::unexpected(std::string("conversazione non valida"));
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return reveal(*dir, conversation, text);
}

std::expected<void, std::string> forget_cmd(Call& call, std::string conversation) {
  // Forgetting an invalid id succeeds without touching the disk, as in forget itself.
  if (!conversation_id_ok(conversation)) return {};
  auto dir = folder(call);
  if (!dir) return std::unexpected(dir.error());
  return forget(*dir, conversation);
}

// ---- auto-tagging -------------------------------------------------------------------------------

// The tagging run of the CLI: its waits (the output, the prompt's write, the end) suspend the command;
// no thread is held while the CLI works.
ClaudeRunner cli_runner() {
  // The lambda captures nothing, and its parameters are taken by value into the coroutine's frame.
  // A capture would live in the ClaudeRunner object instead, and would be lost if that object went
  // away while the run was suspended.
  return [](std::vector<std::string> args, std::string prompt) -> Async<std::string> {
    std::error_code ec;
    // Done before every run, since a system may empty its temporary folder at any time. A folder
    // that already exists is not an error.
    std::filesystem::create_directories(chat_folder(), ec);
    if (ec) co_return std::unexpected(ec.message());
    co_return co_await claude::async_run_claude_timed(std::move(args), chat_folder(), std::move(prompt), {},
                                                      std::chrono::seconds(120));
  };
}

Async<bool> autotag_cmd(Call& call, std::string document, std::string language,
                        std::optional<std::vector<std::string>> keep, std::optional<std::vector<std::string>> terms) {
  // autotag puts the id into the engine's URL without checking it, so the check has to stand here.
  if (!document_id_ok(document)) co_return std::unexpected(std::string("documento non valido"));
  Archivio& st = state(call);
  auto engine = engine_connection(st);
  if (!engine) co_return std::unexpected(engine.error());
  ClaudeRunner runner = cli_runner();
  co_return co_await autotag(*engine, std::move(document), std::move(language),
                             keep.value_or(std::vector<std::string>{}), terms.value_or(std::vector<std::string>{}),
                             std::move(runner), st.waits.engine_call);
}

}  // namespace
}  // namespace tavlo::archivio

namespace tavlo::cmd {
// A chat's run record, read field by field with the reader's own texts.
template <>
struct ArgReader<archivio::ChatRun> {
  // Fields are checked in a fixed order and the first problem is returned, so a record lacking
  // both "text" and "model" reports "text". Keys not listed here are ignored.
  static std::expected<archivio::ChatRun, std::string> read(Call&, const json& v) {
    if (!v.is_object()) return std::unexpected("invalid type: " + std::string(v.type_name()) + ", expected struct ChatRun");
    archivio::ChatRun r;
    // Returns the error text, or nullopt once `out` is filled. A "model" of 5 gives "invalid type:
    // number, expected a string".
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
    // A missing flag is an error, not false, so a page that forgets it cannot start a chat without
    // anonymising by accident.
    auto a = v.find("anonymize");
    if (a == v.end()) return std::unexpected(std::string("missing field `anonymize`"));
    if (!a->is_boolean()) return std::unexpected("invalid type: " + std::string(a->type_name()) + ", expected a boolean");
    r.anonymize = a->get<bool>();
    // The one field that may be absent or null, either of which leaves the list empty. Inside an
    // array every item must be a string; a single wrong one refuses the whole record.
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

// The names in braces follow the order of the handler's parameters after Call&, so the two must be
// changed together. This function stands after the ArgReader specialisation because C++ requires a
// specialisation to be declared before the first use that would instantiate the general template.
std::vector<cmd::CommandEntry> archivio_commands() {
  using cmd::Runs;
  using cmd::async_command;
  using cmd::command;
  // Built apart from the list because its headers have to be set on the finished entry. It names
  // no arguments, since its body is the file.
  auto add = async_command("archivio_add_file", Runs::Task, {}, &add_file, "archivio");
  // These must match the names that add_file looks up in the request.
  add.headers = {"x-file-name", "x-tags", "x-language"};
  return {
      async_command("archivio_install", Runs::Task, {"onProgress"}, &install, "archivio"),
      async_command("archivio_install_local", Runs::Task, {"onProgress"}, &install_local_model, "archivio"),
      async_command("archivio_install_audio", Runs::Task, {"onProgress"}, &install_audio_pack, "archivio"),
      command("archivio_status", Runs::Main, {}, &status, "archivio"),
      async_command("archivio_start", Runs::Task, {"language"}, &start, "archivio"),
      async_command("archivio_stop", Runs::Main, {}, &stop, "archivio"),
      async_command("archivio_use_local", Runs::Main, {"on"}, &local_switch, "archivio"),
      async_command("archivio_use_sync", Runs::Main, {"on"}, &sync_switch, "archivio"),
      async_command("archivio_remove", Runs::Main, {"data"}, &remove_all_parts, "archivio"),
      async_command("archivio_api", Runs::Task, {"method", "path", "body"}, &api, "archivio"),
      async_command("archivio_file", Runs::Task, {"id"}, &file, "archivio"),
      std::move(add),
      async_command("archivio_local_chat", Runs::Task, {"notebook", "question", "chat", "onEvent"}, &local_chat_cmd,
                    "archivio"),
      command("archivio_local_chat_stop", Runs::Main, {}, &local_chat_stop, "archivio"),
      async_command("archivio_chat", Runs::Main, {"run", "onEvent"}, &chat, "archivio"),
      command("archivio_reveal", Runs::Main, {"conversation", "text"}, &reveal_cmd, "archivio"),
      command("archivio_forget", Runs::Main, {"conversation"}, &forget_cmd, "archivio"),
      async_command("archivio_autotag", Runs::Task, {"document", "language", "keep", "terms"}, &autotag_cmd,
                    "archivio"),
  };
}

// Wraps the handlers in one place, so a new command in the list gets the same check without code
// of its own. The state is looked for at each call, not when the module is built.
cmd::Module archivio_module() {
  auto commands = archivio_commands();
  for (auto& entry : commands) {
    if (entry.invoke_async) {
      // The original function is moved into the lambda before the lambda takes its place in the
      // entry. `run` lives in that lambda, not in the coroutine's frame, so the entry must outlive
      // every call in progress. `call` is taken by value and stays in the frame while the handler
      // is suspended.
      entry.invoke_async = [run = std::move(entry.invoke_async)](Call call) -> boost::asio::awaitable<shell::Reply> {
        // Without this test, state() would dereference a null pointer in the handler.
        if (!call.app.state<Archivio>())
          co_return shell::Reply::fail("the Archivio's state is not managed by this application");
        co_return co_await run(call);
      };
      // An entry with an asynchronous function is done here; its `invoke` is left as it was.
      continue;
    }
    // The synchronous form can take the call by reference, because it returns its reply before the
    // caller goes on.
    entry.invoke = [run = std::move(entry.invoke)](Call& call) -> shell::Reply {
      if (!call.app.state<Archivio>())
        return shell::Reply::fail("the Archivio's state is not managed by this application");
      return run(call);
    };
  }
  return {"archivio", std::move(commands), {}};
}

}  // namespace tavlo::archivio
