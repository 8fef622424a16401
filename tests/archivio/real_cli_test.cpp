// One Archivio chat turn through the real Claude Code CLI (tools/claude-real): a scripted Messages API on
// 127.0.0.1 makes the model call the engine's cerca_archivio, the CLI starts the engine's MCP mode from
// the configuration the command wrote, and that process searches the running engine. The program re-runs
// itself inside a network namespace of its own when it can, so nothing the CLI does leaves the machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <boost/asio/post.hpp>

#include "archivio/commands.hpp"
#include "archivio/folders.hpp"
#include "archivio/proxy.hpp"
#include "command/dispatch.hpp"
#include "platform/process.hpp"
#include "support/processes.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace tavlo;
using json = nlohmann::json;

namespace {

const fs::path kTools = fs::path(TAVLO_SOURCE_DIR) / "tools" / "claude-real";
const fs::path kCli = kTools / "node_modules" / "@anthropic-ai" / "claude-code" / "bin" / "claude.exe";

// Asked twice: the test skips itself on false, and main hands the answer to the namespace
// re-entry. Node is needed besides the CLI because the scripted model is a .mjs program.
bool real_cli_installed() { return fs::exists(kCli) && platform::find_on_path("node"); }

// Runs one command the way the app does, on its main loop, and blocks the calling thread until the
// reply is there. It must therefore not be called from the main loop's own thread, which would
// wait for a handler it cannot run. The name has to be one of the archive's commands, since the
// entry found here is dereferenced in the handler.
shell::Reply run(test::TestApp& app, const std::string& name, json args) {
  // Static, so that the pointer taken into this list is still valid when the posted handler uses
  // it.
  static const auto entries = archivio::archivio_commands();
  const cmd::CommandEntry* entry = nullptr;
  for (const auto& e : entries)
    if (e.name == name) entry = &e;
  // Shared because both the posted handler and the reply callback hold it, and the reply may come
  // after the handler has returned.
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  boost::asio::post(app.main_loop(), [&app, entry, request = test::json_request(name, std::move(args)), done]() mutable {
    cmd::run_entry(app, *entry, std::move(request), [done](shell::Reply r) { done->set_value(std::move(r)); });
  });
  return fut.get();
}

TEST(ArchivioRealCli, ATurnWhoseModelSearchesTheArchiveThroughTheEnginesMcpMode) {
  if (!real_cli_installed()) GTEST_SKIP() << "tools/claude-real is not installed (npm ci in tools/claude-real)";
  test::TempDir dir;
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "bin");
  // The installed program is called claude.exe; the link gives it the plain name claude, in a
  // directory that is put first on PATH.
  fs::create_symlink(kCli, dir / "bin/claude");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  // Set before the app exists, so that every process started below inherits them. Clients that
  // honour the proxy variables send outside requests to a loopback port, while NO_PROXY lets those
  // to the scripted model go straight to it.
  for (auto [k, v] : {std::pair{"DISABLE_AUTOUPDATER", "1"}, {"DISABLE_TELEMETRY", "1"}, {"DISABLE_ERROR_REPORTING", "1"},
                      {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"HTTP_PROXY", "http://127.0.0.1:9"},
                      {"NO_PROXY", "127.0.0.1,localhost"}, {"ANTHROPIC_API_KEY", "sk-test-local"}})
    ::setenv(k, v, 1);

  // The scripted model: the first turn calls the archive's search, the next one answers.
  std::ofstream(dir / "model.script.json")
      << json{{"text", "Secondo [offerta.txt] il referente è [PERSONA_1]."},
              {"tool", {{"name", "mcp__archivio__cerca_archivio"}, {"input", {{"query", "Orione"}}}}}}
             .dump();
  platform::ProcessOptions o;
  o.program = *platform::find_on_path("node");
  o.args = {(kTools / "model-server.mjs").string(), (dir / "model.script.json").string(), (dir / "model.log").string()};
  o.err = platform::Stdio::Inherit;
  auto model = platform::Process::spawn(o);
  ASSERT_TRUE(model) << model.error();
  std::string first;
  // Reads one byte at a time so that nothing after the first line is consumed, and blocks until
  // the server has announced itself. From "PORT 41234" the substr(5) below keeps "41234" for the
  // base URL.
  for (char c; ::read(model->stdout_fd(), &c, 1) == 1 && c != '\n';) first += c;
  ASSERT_TRUE(first.starts_with("PORT ")) << first;
  ::setenv("ANTHROPIC_BASE_URL", ("http://127.0.0.1:" + first.substr(5)).c_str(), 1);

  auto app = test::TestApp::make(dir / "data");
  const fs::path archivio = archivio::archivio_dir(*app->app_data_dir());
  // Lays out an installed engine by hand: a directory named after the version holds the program,
  // and the file "current" names the version to start.
  fs::create_directories(archivio / "engine/0.2.0");
  fs::copy_file(TAVLO_ENGINE, archivio / "engine/0.2.0" / archivio::kEngineProgram);
  std::ofstream(archivio / "engine/current") << "0.2.0";
  ASSERT_TRUE(run(*app, "archivio_start", {{"language", "it"}}).error.empty());
  fs::create_directories(dir / "in");
  std::ofstream(dir / "in/offerta.txt") << "Offerta per il Progetto Orione, referente Ing. Carlo Neri.\n";
  // The engine reads the file (a path the open dialog would have given).
  archivio::remember_readable_path((dir / "in/offerta.txt").string());
  auto books = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}).value;
  const std::string nb = books[0]["id"];
  ASSERT_TRUE(run(*app, "archivio_api", {{"method", "POST"}, {"path", "/api/notebooks/" + nb + "/paths"},
                                         {"body", {{"paths", {(dir / "in/offerta.txt").string()}}}}})
                  .error.empty());
  // Waits up to 400 × 50 ms = 20 s, plus the time of the requests. The turn must not start
  // earlier: the model's search has to find the passage in an indexed document.
  for (int i = 0; i < 400; ++i) {
    auto docs = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks/" + nb + "/documents"}}).value;
    if (docs.size() == 1 && docs[0]["status"] == "ready") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  auto channel = app->new_channel();
  auto started = run(*app, "archivio_chat",
                     {{"run", {{"text", "Chi è il referente dell'offerta?"}, {"model", "haiku"}, {"conversation", "conv-1"},
                               {"anonymize", true}, {"terms", {"Progetto Orione"}}}},
                      {"onEvent", channel}});
  ASSERT_TRUE(started.error.empty()) << started.error;
  const auto id = channel["__tavloChannel"].get<std::uint64_t>();
  // The search runs on the dumped line because a line may be an object or a string holding JSON,
  // and the text app.exit shows up in both. The turn is over when the last line has it.
  auto lines = app->wait_channel(
      id, [](const std::vector<json>& v) { return !v.empty() && v.back().dump().find("app.exit") != std::string::npos; },
      std::chrono::seconds(120));
  std::vector<json> msgs;
  for (const auto& l : lines) msgs.push_back(l.is_string() ? json::parse(l.get<std::string>(), nullptr, false) : l);
  json init, result, exit;
  for (const auto& m : msgs) {
    // The first system message is kept, since it lists the session's tools; for result and
    // app.exit the last one wins.
    if (m.value("type", "") == "system" && init.is_null()) init = m;
    if (m.value("type", "") == "result") result = m;
    if (m.value("type", "") == "app.exit") exit = m;
  }
  ASSERT_FALSE(init.is_null()) << json(lines).dump();
  // An exact comparison: the model is offered the archive's two tools and none of the CLI's own.
  EXPECT_EQ(init["tools"], json({"mcp__archivio__cerca_archivio", "mcp__archivio__elenco_documenti"})) << init.dump();
  // The token is still in the streamed answer; real values come back only through archivio_reveal
  // below.
  EXPECT_EQ(result["result"], "Secondo [offerta.txt] il referente è [PERSONA_1].") << json(lines).dump();
  EXPECT_EQ(exit["code"], 0);
  // The engine's MCP process anonymised the passage on its way to the model and wrote the conversation's map.
  std::ifstream map_in(archivio / "anon/conv-1.json");
  json map = json::parse(map_in, nullptr, false);
  ASSERT_TRUE(map.is_object()) << "no map written";
  std::map<std::string, std::string> entries;
  for (const auto& e : map["entries"]) entries[e["token"]] = e["real"];
  // This token comes from the terms given with the run, whereas the person's name was not in the
  // request and had to be recognised by the engine.
  EXPECT_EQ(entries["[RISERVATO_1]"], "Progetto Orione");
  EXPECT_EQ(entries["[PERSONA_1]"], "Ing. Carlo Neri");
  // And the answer comes back with the real values.
  auto revealed = run(*app, "archivio_reveal", {{"conversation", "conv-1"}, {"text", result["result"]}});
  EXPECT_EQ(revealed.value["text"], "Secondo [offerta.txt] il referente è Ing. Carlo Neri.");
  run(*app, "archivio_stop", json::object());
  model->kill_tree();
  (void)model->wait();
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before InitGoogleTest, which removes the flags it knows from argv: a program
  // started again after that would lose a filter given on the command line.
  tavlo::test::reenter_in_loopback_namespace(argc, argv, real_cli_installed());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
