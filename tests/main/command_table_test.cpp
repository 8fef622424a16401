// The command table against the list of commands, and the dispatcher's routing through it.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include <boost/asio/post.hpp>

#include "main/call_guard.hpp"
#include "main/command_table.hpp"
#include "command/dispatch.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using tavlo::shell::json;

namespace {

// Holds a hand-written list of the expected commands and checks the program's command table
// against it in both directions, then sends requests through the dispatcher and checks the
// replies. Rows of modules that are absent from the build are expected to be absent from the table
// too. The dispatch tests share a helper that posts the request to the app's main loop and blocks
// until the reply arrives, so a handler may answer on the loop or later from elsewhere. Changing a
// command's keys, types, run mode or module means changing its row here as well.
struct Row {
  const char* name;
  std::vector<std::string> keys;   // JSON keys in reading order (app and state come from the shell)
  std::vector<std::string> types;  // "record" also accepts a whole JSON value
  cmd::Runs runs;
  const char* module;
};

using R = cmd::Runs;
// Every command of the product, with the module whose library holds its handler.
const std::vector<Row> kRows = {
    {"call_guard", {"on"}, {"bool"}, R::Main, "main"},
    {"app_profile", {}, {}, R::Main, "main"},
    {"save_download", {}, {}, R::Main, "main"},
    {"save_recording_download", {"path", "name"}, {"text", "text"}, R::TaskPool, "main"},
    {"take_crash_report", {}, {}, R::Main, "main"},
    {"sign_in_window", {"url", "scheme"}, {"text", "text"}, R::Task, "main"},
    {"sign_in_window_close", {}, {}, R::Task, "main"},
    {"token_secret_get", {}, {}, R::TaskPool, "secrets"},
    {"token_secret_set", {"value"}, {"text"}, R::TaskPool, "secrets"},
    {"token_secret_delete", {}, {}, R::TaskPool, "secrets"},
    {"optimize_image", {}, {}, R::TaskPool, "images"},
    {"claude_run", {"request", "onEvent"}, {"record", "Channel"}, R::Main, "claude"},
    {"claude_stop", {"id"}, {"uint32"}, R::Main, "claude"},
    {"claude_open_terminal", {"job"}, {"record"}, R::Main, "claude"},
    {"claude_prompt_run", {"run", "onEvent"}, {"record", "Channel"}, R::Main, "claude"},
    {"claude_status", {}, {}, R::Task, "claude"},
    {"claude_plugins", {}, {}, R::Task, "claude"},
    {"claude_mcp_servers", {}, {}, R::Task, "claude"},
    {"claude_mcp_add", {"name", "url", "key"}, {"text", "text", "text"}, R::Task, "claude"},
    {"claude_mcp_remove", {"name"}, {"text"}, R::Task, "claude"},
    {"claude_quote_draft", {"text", "url", "token"}, {"text", "text", "text"}, R::Task, "claude"},
    {"archivio_status", {}, {}, R::Main, "archivio"},
    {"archivio_install", {"onProgress"}, {"Channel"}, R::Task, "archivio"},
    {"archivio_install_local", {"onProgress"}, {"Channel"}, R::Task, "archivio"},
    {"archivio_install_audio", {"onProgress"}, {"Channel"}, R::Task, "archivio"},
    {"archivio_start", {"language"}, {"text"}, R::Task, "archivio"},
    {"archivio_stop", {}, {}, R::Main, "archivio"},
    {"archivio_use_local", {"on"}, {"bool"}, R::Main, "archivio"},
    {"archivio_use_sync", {"on"}, {"bool"}, R::Main, "archivio"},
    {"archivio_remove", {"data"}, {"bool"}, R::Main, "archivio"},
    {"archivio_api", {"method", "path", "body"}, {"text", "text", "optional JSON"}, R::Task, "archivio"},
    {"archivio_file", {"id"}, {"text"}, R::Task, "archivio"},
    {"archivio_add_file", {}, {}, R::Task, "archivio"},
    {"archivio_autotag", {"document", "language", "keep", "terms"}, {"text", "text", "optional list", "optional list"},
     R::Task, "archivio"},
    {"archivio_autotag_stop", {}, {}, R::Main, "claude"},  // the deadline runs' stop: needs no Archivio
    {"archivio_chat", {"run", "onEvent"}, {"record", "Channel"}, R::Main, "archivio"},
    {"archivio_local_chat", {"notebook", "question", "chat", "onEvent"}, {"text", "text", "optional text", "Channel"},
     R::Task, "archivio"},
    {"archivio_local_chat_stop", {}, {}, R::Main, "archivio"},
    {"archivio_reveal", {"conversation", "text"}, {"text", "text"}, R::Main, "archivio"},
    {"archivio_forget", {"conversation"}, {"text"}, R::Main, "archivio"},
    {"project_list", {}, {}, R::Main, "preview"},
    {"project_create", {"company", "name"}, {"text", "text"}, R::Main, "preview"},
    {"project_read", {"path", "rel"}, {"text", "text"}, R::Main, "preview"},
    {"project_write", {}, {}, R::Main, "preview"},
    {"project_remove", {"path", "rel"}, {"text", "text"}, R::Main, "preview"},
    {"project_trash", {"path"}, {"text"}, R::Main, "preview"},
    {"project_notes", {"path"}, {"text"}, R::Main, "preview"},
    {"preview_start", {"path", "kind", "store", "events"}, {"text", "text", "optional text", "Channel"}, R::Main,
     "preview"},
    {"preview_stop", {"path"}, {"text"}, R::Main, "preview"},
    {"review_workspace", {"company", "instance"}, {"text", "text"}, R::Main, "preview"},
    {"review_read_notes", {"site", "run"}, {"text", "text"}, R::Main, "preview"},
    {"review_write_file", {}, {}, R::Main, "preview"},
    {"browser_status", {}, {}, R::Main, "iterate"},
    {"iterate_start", {"site", "url", "overlay", "events"}, {"text", "text", "text", "Channel"}, R::Task, "iterate"},
    // The start's channel names the session to stop, so a late stop of a superseded session is harmless.
    {"iterate_stop", {"events"}, {"optional Channel"}, R::Task, "iterate"},
    {"iterate_front", {}, {}, R::Task, "iterate"},
    {"iterate_navigate", {"url"}, {"text"}, R::Task, "iterate"},
    {"iterate_eval", {"expression", "context"}, {"text", "optional int64"}, R::Task, "iterate"},
    {"iterate_screenshot", {"clip"}, {"optional record"}, R::Task, "iterate"},
    {"iterate_viewport", {"width", "mobile"}, {"uint32", "bool"}, R::Task, "iterate"},
};

// The modules whose library is part of this build.
std::set<std::string> built_modules() {
  // A module counts as built when at least one table entry names it. One that lost all its entries
  // would therefore look unbuilt and have its rows skipped, which is why the first test ends by
  // requiring three modules by name.
  std::set<std::string> m;
  for (const auto& e : cmd::command_table()) m.insert(std::string(e.module));
  return m;
}

// The looser match goes one way: expected "record" accepts an actual "JSON", but expected "JSON"
// would not accept "record". Optionality has to agree too, so "optional record" against plain
// "JSON" is false.
bool type_matches(const std::string& expected, const std::string& actual) {
  if (expected == actual) return true;
  if (expected == "record") return actual == "JSON";
  if (expected == "optional record") return actual == "optional JSON";
  return false;
}

// Blocks the calling thread until the loop has run the posted work and the reply is in, so the
// main loop must be running on another thread. There is no timeout: a handler that never responds
// hangs the test.
shell::Reply dispatch(test::TestApp& app, shell::Request request, bool* handled = nullptr) {
  // Shared, because a command that runs as a task may keep the responder and answer after the
  // posted lambda has ended. The promise takes one value only; a second response would throw.
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  std::promise<bool> was_handled;
  // Capturing by reference works because this function waits for was_handled before it leaves, and
  // the lambda sets that as its last step.
  boost::asio::post(app.main_loop(), [&] {
    shell::Responder respond = [done](shell::Reply r) { done->set_value(std::move(r)); };
    const bool h = cmd::dispatch_command(app, request, respond);
    // When no command matches, the reply is filled in here; otherwise the wait on fut would never
    // end.
    if (!h) done->set_value(shell::Reply::fail(cmd::not_found_text(request.command)));
    was_handled.set_value(h);
  });
  const bool h = was_handled.get_future().get();
  if (handled) *handled = h;
  return fut.get();
}

}  // namespace

TEST(CommandTable, RowsOfBuiltModulesArePresentOnceWithTheirShape) {
  // Pins the list's own size, so a row lost by accident is noticed. Adding or removing a command
  // means updating this number.
  ASSERT_EQ(kRows.size(), 60u);
  const auto& table = cmd::command_table();
  const auto modules = built_modules();
  std::map<std::string, int> seen;
  // Counts entries per name, so a command registered twice shows up as 2 and fails the check for
  // exactly 1.
  for (const auto& e : table) ++seen[std::string(e.name)];
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // Looking up an absent name in seen inserts it with count 0. The reverse check further down
    // visits those names too, but they come from kRows and so pass as known.
    if (!modules.contains(row.module)) {
      // Not built yet: the command stays out of the table.
      EXPECT_EQ(seen[row.name], 0);
      continue;
    }
    ASSERT_EQ(seen[row.name], 1);
    const cmd::CommandEntry* e = cmd::find_command(row.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->module, row.module);
    // Compared as whole vectors, so the order of the keys counts as well as their names.
    EXPECT_EQ(std::vector<std::string>(e->keys.begin(), e->keys.end()), row.keys);
    // Stops the test on a length mismatch, since the loop below indexes both type lists with the
    // same i.
    ASSERT_EQ(e->types.size(), row.types.size());
    for (std::size_t i = 0; i < row.types.size(); ++i)
      EXPECT_TRUE(type_matches(row.types[i], e->types[i])) << row.keys[i] << ": " << e->types[i];
    EXPECT_EQ(static_cast<int>(e->runs), static_cast<int>(row.runs));
  }
  // Nothing in the table that is not a command of the product.
  for (const auto& [name, count] : seen) {
    bool known = false;
    // The comparison binds tighter than |=, so known becomes true once one row has this name and
    // stays true.
    for (const auto& row : kRows) known |= name == row.name;
    EXPECT_TRUE(known) << name;
  }
  // This subsystem's commands are always built.
  for (const char* m : {"main", "secrets", "images"}) EXPECT_TRUE(modules.contains(m)) << m;
}

TEST(CommandTable, RepliesAndHeadersOfThisSubsystem) {
  // Expected reply type and request headers per command. Headers are compared as an ordered list,
  // so optimize_image must list x-max-side before x-quality.
  struct Case { const char* name; const char* reply; std::vector<std::string_view> headers; } cases[] = {
      {"call_guard", "null", {}},
      {"app_profile", "null", {}},
      {"save_download", "text", {"x-file-name"}},
      {"save_recording_download", "text", {}},
      {"take_crash_report", "optional text", {}},
      {"sign_in_window", "null", {}},
      {"sign_in_window_close", "null", {}},
      {"token_secret_get", "optional text", {}},
      {"token_secret_set", "null", {}},
      {"token_secret_delete", "null", {}},
      {"optimize_image", "raw", {"x-max-side", "x-quality"}},
  };
  for (const auto& c : cases) {
    // Nothing is skipped here: the commands belong to the modules that the previous test requires
    // in every build, so a missing entry is a failure.
    const auto* e = cmd::find_command(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->reply, c.reply) << c.name;
    EXPECT_EQ(e->headers, c.headers) << c.name;
  }
}

TEST(Dispatch, NamesMatchByExactBytesOnly) {
  // Declared before the app, so it is destroyed after it and the folder outlives the app that uses
  // it.
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // Near misses of real names: changed case, a letter dropped or doubled at the end, a hyphen for
  // the underscore, spaces around. They would expose a lookup that folds case, trims or compares
  // prefixes.
  for (const char* name : {"Call_guard", "CALL_GUARD", "call_guar", "call_guardd", "call-guard", "app_profil",
                           "app_profile ", " app_profile", "take_crash_reports", "", "x", "token_secret_ge"}) {
    // Starts as true, so the check below passes only if the helper really wrote false.
    bool handled = true;
    auto r = dispatch(*app, test::json_request(name, {{"on", true}}), &handled);
    EXPECT_FALSE(handled) << name;
    EXPECT_EQ(r.error, std::string("Command ") + name + " not found");
  }
  // A name with a NUL byte inside is a different name too.
  bool handled = true;
  // The explicit length 12 covers the 11 letters of app_profile plus the NUL. Without it the
  // string would end at the NUL and become the real command name.
  dispatch(*app, test::json_request(std::string("app_profile\0", 12), json::object()), &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(cmd::not_found_text("nope"), "Command nope not found");
}

TEST(Dispatch, InlineCommands) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // The flag is global to the process, so it is put in a known state first; a true left over from
  // earlier would make the check after the first call meaningless.
  core::CALL_GUARD.store(false);
  auto on = dispatch(*app, test::json_request("call_guard", {{"on", true}}));
  EXPECT_EQ(on.kind, shell::Reply::Kind::Json);
  EXPECT_EQ(on.value, nullptr);
  EXPECT_TRUE(core::CALL_GUARD.load());
  dispatch(*app, test::json_request("call_guard", {{"on", false}}));
  EXPECT_FALSE(core::CALL_GUARD.load());

  auto missing = dispatch(*app, test::json_request("call_guard", json::object()));
  EXPECT_EQ(missing.error, "invalid args `on` for command `call_guard`: command call_guard missing required key on");
  // Only the start of the message is compared here, while the missing key above is checked in
  // full. The flag is false at this point, so a handler that took "yes" as true would be caught by
  // the check that follows.
  auto wrong = dispatch(*app, test::json_request("call_guard", {{"on", "yes"}}));
  EXPECT_TRUE(wrong.error.starts_with("invalid args `on` for command `call_guard`: ")) << wrong.error;
  EXPECT_FALSE(core::CALL_GUARD.load());

  // app_profile answers null whatever it is sent, bytes included.
  for (auto req : {test::json_request("app_profile", json::object()),
                   test::json_request("app_profile", {{"name", "x"}, {"store", {1, 2}}}),
                   test::json_request("app_profile", json::array()), test::raw_request("app_profile", {1, 2, 3}, {})}) {
    auto r = dispatch(*app, req);
    EXPECT_EQ(r.kind, shell::Reply::Kind::Json);
    EXPECT_EQ(r.value, nullptr);
  }
}

TEST(Dispatch, ArgumentErrorsOfTaskCommands) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // The handler does not run: nothing reaches the credential store.
  auto r = dispatch(*app, test::json_request("token_secret_set", {{"value", 5}}));
  // Asserted first, because the error text means something only for an error reply.
  ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
  EXPECT_TRUE(r.error.starts_with("invalid args `value` for command `token_secret_set`: ")) << r.error;
  EXPECT_NE(r.error.find("expected a string"), std::string::npos) << r.error;
  // The command takes url and scheme, and the expected message names url, the first key: a bytes
  // payload is refused before scheme matters.
  auto bytes = dispatch(*app, test::raw_request("sign_in_window", {1}, {}));
  EXPECT_EQ(bytes.error,
            "invalid args `url` for command `sign_in_window`: command sign_in_window expected a value for key url but "
            "the IPC call used a bytes payload");
}

TEST(Dispatch, RawBodyCommandsRefuseJson) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  // A "bytes" key in a JSON object does not stand in for a raw body. The table lists no keys for
  // these commands, so the refusal is visible only by calling them.
  EXPECT_EQ(dispatch(*app, test::json_request("save_download", {{"bytes", {1, 2}}})).error, "expected the file's bytes");
  EXPECT_EQ(dispatch(*app, test::json_request("optimize_image", {{"bytes", {1, 2}}})).error,
            "serve il contenuto dell'immagine");
  // These commands belong to modules that may be absent from the build, so a name that is not in
  // the table is passed over.
  for (const char* name : {"project_write", "review_write_file", "archivio_add_file"}) {
    if (!cmd::find_command(name)) continue;
    EXPECT_EQ(dispatch(*app, test::json_request(name, json::object())).error, "expected the file's bytes") << name;
  }
}
