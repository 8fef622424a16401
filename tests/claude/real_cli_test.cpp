// The main paths against the real Claude Code CLI (tools/claude-real), with a scripted Messages API and MCP
// server on 127.0.0.1. The program re-runs itself inside a network namespace of its own when it can, so
// nothing the CLI does can leave the machine; the environment points every other address at a dead proxy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

#include "claude/cli.hpp"
#include "claude/runs.hpp"
#include "platform/process.hpp"
#include "support/processes.hpp"
#include "stand_in.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlo::shell::Reply;
using tavlo::test::StandIn;
using json = nlohmann::json;
namespace claude = tavlo::claude;
namespace platform = tavlo::platform;

namespace {

// Drives the application's Claude commands through StandIn against the installed CLI, while node
// child processes answer it on loopback. In the usual order a test starts a ModelServer with a
// script, puts its origin into the environment with use_model, issues a command, and collects the
// streamed messages until the run ends. Those messages show what reached the application, and the
// servers' own logs show what the CLI sent. The process environment and the global claude settings
// are shared by the tests, so whatever a test changes there is put back before the next one relies
// on it.
const fs::path kTools = fs::path(TAVLO_SOURCE_DIR) / "tools" / "claude-real";
const fs::path kCli = kTools / "node_modules" / "@anthropic-ai" / "claude-code" / "bin" / "claude.exe";

// Both halves are needed: the CLI is the program under test, and node runs the two servers below.
// Their constructors dereference find_on_path("node") without a check, so they count on this
// having been true in SetUp.
bool real_cli_installed() { return fs::exists(kCli) && platform::find_on_path("node"); }

// The scripted peer: a node process that answers the Messages API and MCP calls.
class ModelServer {
 public:
  // Returns only once the child has announced its port, so port() and origin() are usable from the
  // first call. Any other first line, or a child that ends early, throws and fails the test that
  // was building the server.
  ModelServer(const fs::path& dir, const json& script) : log_(dir / "model.log.jsonl") {
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the child that reads it is spawned.
    std::ofstream(dir / "model.script.json") << script.dump();
    platform::ProcessOptions o;
    o.program = *platform::find_on_path("node");
    o.args = {(kTools / "model-server.mjs").string(), (dir / "model.script.json").string(), log_.string()};
    // Standard error goes to the test's own output, where a node failure can be read; standard
    // output is kept for the port line.
    o.err = platform::Stdio::Inherit;
    auto p = platform::Process::spawn(o);
    if (!p) throw std::runtime_error(p.error());
    proc_ = std::move(*p);
    // Read byte by byte up to the line end. If the child ends first, the loop stops at end of file
    // and leaves an empty or partial text, which the prefix check below turns into an exception.
    std::string first;
    char c;
    while (::read(proc_.stdout_fd(), &c, 1) == 1 && c != '\n') first += c;
    if (!first.starts_with("PORT ")) throw std::runtime_error("model server: " + first);
    // Skips the five characters of "PORT ", so "PORT 41234" gives 41234.
    port_ = std::stoi(first.substr(5));
  }
  // The kill comes before the wait, because the wait returns only when the child has ended.
  ~ModelServer() {
    proc_.kill_tree();
    (void)proc_.wait();
  }
  int port() const { return port_; }
  // The numeric loopback address matches the NO_PROXY value set in SetUp, so the CLI connects here
  // directly and not through the dead proxy.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Reads the file afresh at each call and returns what the server has written so far. A
  // half-written line would make the parse throw, so the tests call it after the run or the draft
  // has finished.
  std::vector<json> log() const {
    std::vector<json> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) out.push_back(json::parse(line));
    return out;
  }

 private:
  fs::path log_;
  platform::Process proc_;
  int port_ = 0;
};

// The demo server's catalogue (tests/claude/demo_catalog.mjs): its origin and a token that opens its
// MCP server only.
class DemoCatalog {
 public:
  // Like ModelServer, waits for the child's first line before returning, so the origin and the
  // token are known to every test that holds the object.
  DemoCatalog() {
    platform::ProcessOptions o;
    o.program = *platform::find_on_path("node");
    o.args = {(fs::path(TAVLO_SOURCE_DIR) / "tests" / "claude" / "demo_catalog.mjs").string()};
    // Standard input is a pipe because mcp_requests sends its question over it while the server is
    // running.
    o.in = platform::Stdio::Pipe;
    o.err = platform::Stdio::Inherit;
    auto p = platform::Process::spawn(o);
    if (!p) throw std::runtime_error(p.error());
    proc_ = std::move(*p);
    std::string first = line();
    if (!first.starts_with("READY ")) throw std::runtime_error("demo catalogue: " + first);
    auto space = first.find(' ', 6);
    origin_ = first.substr(6, space - 6);
    token_ = first.substr(space + 1);
  }
  ~DemoCatalog() {
    proc_.kill_tree();
    (void)proc_.wait();
  }
  const std::string& origin() const { return origin_; }
  const std::string& token() const { return token_; }
  // The requests the demo server saw at the catalogue's MCP address: [{method, authorization}].
  json mcp_requests() {
    // One question line brings one answer line holding a JSON array. A failed or short write gives
    // an empty array, which the caller's check for a non-empty list then reports.
    std::string ask = "LOG\n";
    if (::write(proc_.stdin_fd(), ask.data(), ask.size()) != static_cast<ssize_t>(ask.size())) return json::array();
    return json::parse(line());
  }

 private:
  // Reads single bytes without a buffer of its own, so nothing after the line end is taken and the
  // next call starts at the next answer. At end of file it returns whatever had arrived, possibly
  // nothing.
  std::string line() {
    std::string out;
    char c;
    while (::read(proc_.stdout_fd(), &c, 1) == 1 && c != '\n') out += c;
    return out;
  }
  platform::Process proc_;
  std::string origin_, token_;
};

// Gives each test a fresh StandIn whose bin directory holds the real CLI under the name claude. A
// skip in SetUp keeps the test body from running, but TearDown still runs, so it has to cope with
// an empty s_.
class RealCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!real_cli_installed()) GTEST_SKIP() << "tools/claude-real is not installed (npm ci in tools/claude-real)";
    s_ = std::make_unique<StandIn>(false);
    // create_symlink throws if the name is already taken, so the StandIn must not have put a
    // claude of its own in this directory.
    fs::create_symlink(kCli, s_->bin / "claude");
    // Keep the CLI local and quiet; CLAUDE_CODE_ variables would be removed by the application anyway.
    for (auto [k, v] : {std::pair{"DISABLE_AUTOUPDATER", "1"}, {"DISABLE_TELEMETRY", "1"}, {"DISABLE_ERROR_REPORTING", "1"},
                        {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"HTTP_PROXY", "http://127.0.0.1:9"},
                        {"NO_PROXY", "127.0.0.1,localhost"}})
      ::setenv(k, v, 1);
  }
  // The address and key set by use_model are removed here, so a test that does not call it never
  // inherits the address of a server that is already gone. The variables from SetUp stay, as the
  // next SetUp writes the same values again.
  void TearDown() override {
    s_.reset();
    for (const char* k : {"ANTHROPIC_BASE_URL", "ANTHROPIC_API_KEY"}) ::unsetenv(k);
  }
  // Must come before the command, since the CLI takes these variables from the environment it is
  // started with. The server has to outlive the run that uses it.
  void use_model(const ModelServer& m) {
    ::setenv("ANTHROPIC_BASE_URL", m.origin().c_str(), 1);
    ::setenv("ANTHROPIC_API_KEY", "sk-test-local", 1);
  }
  std::unique_ptr<StandIn> s_;
};

// Used in failure messages to show which records arrived and in what order; a record without a
// type appears as "?".
std::vector<std::string> types(const std::vector<json>& msgs) {
  std::vector<std::string> out;
  for (const auto& m : msgs) out.push_back(m.value("type", "?"));
  return out;
}

// Returns a copy of the first record of this type. Later ones are ignored, so a test that needs
// all of them, such as the search for a tool call, walks the list itself.
json find_type(const std::vector<json>& msgs, const std::string& type) {
  for (const auto& m : msgs)
    if (m.value("type", "") == type) return m;
  // Becomes a JSON null, which callers test with is_null before they look inside.
  return nullptr;
}

}  // namespace

TEST_F(RealCli, StatusPluginsAndMcpServers) {
  auto status = s_->call("claude_status", json::object());
  // The version is compared as a whole, so installing another CLI under tools/claude-real means
  // changing this text too.
  EXPECT_EQ(status.value, json::parse(R"j({"installed":true,"version":"2.1.328 (Claude Code)","loggedIn":false})j"));
  EXPECT_EQ(s_->call("claude_plugins", json::object()).value, json::array());
  EXPECT_EQ(s_->call("claude_mcp_servers", json::object()).value, json::array());

  auto add = s_->call("claude_mcp_add", {{"name", "acme-tools"}, {"url", "http://127.0.0.1:9/mcp"}, {"key", "tvk_abc"}});
  ASSERT_EQ(add.kind, Reply::Kind::Json) << add.error;
  // Adding the same name again replaces it.
  add = s_->call("claude_mcp_add", {{"name", "acme-tools"}, {"url", "http://127.0.0.1:9/v2/mcp"}, {"key", "tvk_def"}});
  ASSERT_EQ(add.kind, Reply::Kind::Json) << add.error;
  auto list = s_->call("claude_mcp_servers", json::object());
  // One entry with the second address shows that the first was replaced and not kept beside it. It
  // is not connected because the test starts no server at that address.
  EXPECT_EQ(list.value, json::parse(R"([{"name":"acme-tools","url":"http://127.0.0.1:9/v2/mcp","connected":false}])"));
  // The list does not show keys, so the CLI's own configuration in the test's home is read: the
  // new key must be there and the old one gone altogether.
  std::ifstream config(s_->home / ".claude.json");
  std::string text((std::istreambuf_iterator<char>(config)), {});
  EXPECT_NE(text.find("Bearer tvk_def"), std::string::npos);
  EXPECT_EQ(text.find("tvk_abc"), std::string::npos);

  EXPECT_TRUE(s_->call("claude_mcp_remove", {{"name", "acme-tools"}}).value.is_null());
  // Removing a name that is no longer there succeeds in the same way, so the interface can repeat
  // the command without harm.
  EXPECT_TRUE(s_->call("claude_mcp_remove", {{"name", "acme-tools"}}).value.is_null());
  EXPECT_EQ(s_->call("claude_mcp_servers", json::object()).value, json::array());
}

TEST_F(RealCli, SiteRunStreamsATurnWithAToolCall) {
  auto project = s_->project();
  // The scripted model first asks for the tool call and, once it sees the tool's result, closes
  // the turn with the text. The path is absolute and inside the project that the run uses as its
  // working directory.
  ModelServer model(s_->root(), {{"text", "Fatto"},
                                 {"tool", {{"name", "Write"}, {"input", {{"file_path", (project / "hello.txt").string()},
                                                                         {"content", "ciao\n"}}}}}});
  use_model(model);
  auto [r, ch] = s_->start("claude_run", {{"request",
                                           {{"prompt", "Scrivi hello.txt"},
                                            {"cwd", project.string()},
                                            {"permissionMode", "acceptEdits"},
                                            {"allowedTools", {"Write", "Read"}}}}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  auto msgs = s_->run_messages(ch, 60s);
  auto init = find_type(msgs, "system");
  ASSERT_FALSE(init.is_null()) << json(types(msgs)).dump();
  EXPECT_EQ(init["subtype"], "init");
  EXPECT_TRUE(init["session_id"].is_string());
  auto result = find_type(msgs, "result");
  ASSERT_FALSE(result.is_null()) << json(types(msgs)).dump();
  EXPECT_EQ(result["subtype"], "success");
  EXPECT_EQ(result["is_error"], false);
  EXPECT_EQ(result["result"], "Fatto");
  EXPECT_EQ(find_type(msgs, "app.exit"), json::parse(R"({"code":0,"type":"app.exit"})"));
  // The turn spans several assistant messages, each with a list of content items, so all of them
  // are searched and not just the first that find_type would return.
  bool tool_seen = false;
  for (const auto& m : msgs)
    if (m.value("type", "") == "assistant")
      for (const auto& item : m["message"]["content"])
        if (item.value("type", "") == "tool_use" && item.value("name", "") == "Write") tool_seen = true;
  EXPECT_TRUE(tool_seen);
  // The stream shows only that the call was requested; the file on disk shows that the CLI carried
  // it out under the permissions given.
  std::ifstream written(project / "hello.txt");
  std::string content((std::istreambuf_iterator<char>(written)), {});
  EXPECT_EQ(content, "ciao\n");
}

// A web project's first turn with the build tools of an Astro project writes its questions into
// .tavlo/ask.json; the answer turn resumes that session, so the model sees its earlier tool result and
// answers without writing again.
TEST_F(RealCli, WebProjectTurnAsksAndTheAnswerResumesItsSession) {
  auto project = s_->project();
  fs::create_directories(project / ".tavlo");
  const std::string ask = R"({"questions":[{"id":"dominio","question":"Qual è il dominio?"}]})";
  ModelServer model(s_->root(), {{"text", "Fatto"},
                                 {"tool", {{"name", "Write"}, {"input", {{"file_path", (project / ".tavlo/ask.json").string()},
                                                                         {"content", ask}}}}}});
  use_model(model);
  const json tools = {"Read", "Glob", "Grep", "Edit", "Write", "MultiEdit", "TodoWrite", "Skill", "WebFetch", "WebSearch",
                      "Bash(npm:*)", "Bash(pnpm:*)", "Bash(npx:*)", "Bash(node:*)", "Bash(git:*)", "Bash(mkdir:*)", "Bash(ls:*)"};
  // Checks with EXPECT because ASSERT can only be used in a function returning void, and this one
  // returns the messages. A refused run is therefore recorded as a failure and the turn goes on.
  auto turn = [&](const std::string& prompt, const std::optional<std::string>& resume) {
    json request = {{"prompt", prompt}, {"cwd", project.string()}, {"permissionMode", "acceptEdits"}, {"allowedTools", tools}};
    // The key is added only when there is a session to resume; the first request goes without it.
    if (resume) request["resume"] = *resume;
    auto [r, ch] = s_->start("claude_run", {{"request", request}});
    EXPECT_EQ(r.kind, Reply::Kind::Json) << r.error;
    return s_->run_messages(ch, 90s);
  };
  auto first = turn("Crea il progetto «Sito». In questo primo turno chiedi con .tavlo/ask.json i requisiti.", std::nullopt);
  auto init = find_type(first, "system");
  // Stops the test here if there is no session id, as the second turn cannot be built without one.
  ASSERT_TRUE(init.is_object() && init["session_id"].is_string()) << json(types(first)).dump();
  EXPECT_EQ(find_type(first, "app.exit"), json::parse(R"({"code":0,"type":"app.exit"})"));
  std::ifstream written(project / ".tavlo/ask.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), ask);
  // Clears the first turn's file so that, after the second turn, its presence could only mean the
  // model had written it again.
  fs::remove(project / ".tavlo/ask.json");

  auto second = turn(R"({"answers":{"dominio":"morvant.it"}})", init["session_id"].get<std::string>());
  EXPECT_EQ(find_type(second, "app.exit"), json::parse(R"({"code":0,"type":"app.exit"})")) << json(types(second)).dump();
  EXPECT_FALSE(fs::exists(project / ".tavlo/ask.json"));
  std::ifstream log(s_->root() / "model.log.jsonl");
  std::vector<json> requests;
  // Parsing without exceptions turns a broken line into a discarded value, which is not an object
  // and is skipped. Requests that offer no tools are left out too, so side calls of the CLI do not
  // disturb the counts below.
  for (std::string l; std::getline(log, l);)
    if (auto j = json::parse(l, nullptr, false); j.is_object() && j.value("kind", "") == "messages" && j.contains("tools") &&
                                                  !j["tools"].empty())
      requests.push_back(j);
  // The first turn needs two requests, one answered with the tool call and one after its result,
  // and the resumed turn at least one more.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests.front()["answered"], "tool_use");
  EXPECT_EQ(requests.back()["answered"], "text");
  // Each comparison adds 0 or 1. A second turn that had not resumed the session would carry no
  // tool result, the model would ask for Write again, and the count would be 2.
  int writes = 0;
  for (const auto& r : requests) writes += r["answered"] == "tool_use";
  EXPECT_EQ(writes, 1);
}

TEST_F(RealCli, PromptRunReachesItsMcpServerWithTheKeyFromTheEnvironment) {
  // One process plays both parts here: it answers as the model and, at /mcp, as the tool server.
  // The tool's name joins the server name given in the run, tools-acme, with the server's own
  // search_products.
  ModelServer model(s_->root(), {{"text", "Fatto"},
                                 {"tool", {{"name", "mcp__tools-acme__search_products"}, {"input", {{"query", "viti"}}}}},
                                 {"mcpKey", "Bearer tvk_secret"},
                                 {"products", {{{"code", "P1"}}}}});
  use_model(model);
  auto [r, ch] = s_->start("claude_prompt_run", {{"run",
                                                  {{"text", "cerca le viti"},
                                                   {"name", "tools-acme"},
                                                   {"url", model.origin() + "/mcp"},
                                                   {"key", "tvk_secret"},
                                                   {"run", 5}}}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  auto msgs = s_->run_messages(ch, 60s);
  auto init = find_type(msgs, "system");
  ASSERT_FALSE(init.is_null()) << json(types(msgs)).dump();
  // The whole list is compared, so a built-in tool such as Read or Bash appearing in the run would
  // fail the test.
  EXPECT_EQ(init["tools"], json::parse(R"(["mcp__tools-acme__search_products"])"));
  auto result = find_type(msgs, "result");
  ASSERT_FALSE(result.is_null());
  EXPECT_EQ(result["result"], "Fatto");
  // The header check sits inside the loop and would pass unnoticed if no tool call had been
  // logged; this flag makes that case fail.
  bool called = false;
  for (const auto& e : model.log())
    if (e["kind"] == "mcp" && e["method"] == "tools/call") {
      called = true;
      EXPECT_EQ(e["authorization"], "Bearer tvk_secret");
    }
  EXPECT_TRUE(called);
  // If the exit record were missing, indexing the null value would give another null, which
  // differs from 0, so the check fails without throwing.
  EXPECT_EQ(find_type(msgs, "app.exit")["code"], 0);
}

TEST_F(RealCli, QuoteDraftCollectsTheCatalogueProducts) {
  json answer = {{"customer", {{"name", "Rossi"}, {"company", ""}, {"email", ""}, {"phone", ""}}},
                 {"items", {{{"asked", "viti"}, {"qty", 100}, {"note", ""}, {"code", "P1"}, {"alternatives", json::array()}}}}};
  // The answer is preceded by a line of prose, so the command has to find the JSON inside the
  // model's text instead of parsing all of it.
  ModelServer model(s_->root(), {{"text", "Ecco la bozza:\n" + answer.dump()},
                                 {"tool", {{"name", "mcp__tavlo-catalogo__search_products"}, {"input", {{"query", "viti"}}}}},
                                 {"mcpKey", "Bearer user-token"},
                                 {"products", {{{"code", "P1"}, {"name", "Vite 4x40"}}}}});
  use_model(model);
  auto settings = claude::settings();
  // The draft accepts only catalogue addresses on the configured API server, so the local server
  // has to be that server for the duration of the call.
  settings.api_origin = model.origin();
  claude::set_settings(settings);
  auto r = s_->call("claude_quote_draft",
                    {{"text", "Buongiorno, vorrei 100 viti. Rossi"}, {"url", model.origin() + "/app/catalog/42/mcp"},
                     {"token", "user-token"}});
  // Put back before the first ASSERT, which would leave the function and let the local origin
  // reach later tests.
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.value["answer"], answer);
  // The product name occurs only in the server's product list and not in the model's answer, so
  // these products must come from the tool result in the stream.
  EXPECT_EQ(r.value["products"], json::parse(R"([{"code":"P1","name":"Vite 4x40"}])"));
  bool sonnet = false;
  for (const auto& e : model.log())
    if (e["kind"] == "messages" && e["model"].get<std::string>().find("sonnet") != std::string::npos) sonnet = true;
  EXPECT_TRUE(sonnet);
}

TEST_F(RealCli, QuoteDraftSearchesTheDemoCatalogueWithItsCatalogueToken) {
  // Two servers share the work here: ModelServer plays the model, and the demo catalogue answers
  // the product search. That is why the API origin below is the demo's and not the model's.
  DemoCatalog demo;
  json answer = {{"customer", {{"name", "Anna Conti"}, {"company", "Hotel Bellavista"}, {"email", ""}, {"phone", ""}}},
                 {"items", {{{"asked", "filtri olio"}, {"qty", 4}, {"note", "urgenti"}, {"code", "FIL-001"}, {"alternatives", json::array()}}}}};
  ModelServer model(s_->root(), {{"text", answer.dump()},
                                 {"tool", {{"name", "mcp__tavlo-catalogo__search_products"}, {"input", {{"query", "filtro olio"}}}}}});
  use_model(model);
  auto settings = claude::settings();
  settings.api_origin = demo.origin();
  claude::set_settings(settings);
  auto r = s_->call("claude_quote_draft", {{"text", "Buongiorno, ci servono 4 filtri olio, urgenti. Anna Conti, Hotel Bellavista"},
                                           {"url", demo.origin() + "/app/catalog/101/mcp"},
                                           {"token", demo.token()}});
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.value["answer"], answer);
  // The products are the demo catalogue's own answer to the tool call, prices per list included.
  ASSERT_TRUE(r.value["products"].is_array() && !r.value["products"].empty()) << r.value.dump();
  // The search may bring back several products. Each must match the query, while the one the
  // model's answer names, FIL-001, has to be among them only once or more.
  bool found = false;
  for (const auto& p : r.value["products"]) {
    EXPECT_NE(p["description"].get<std::string>().find("Filtro olio"), std::string::npos) << p.dump();
    EXPECT_TRUE(p["prices"].contains("gross1"));
    found = found || p["code"] == "FIL-001";
  }
  EXPECT_TRUE(found);
  // Asked after the draft has ended and while the demo server is still alive, so the answer covers
  // the requests the draft made.
  auto seen = demo.mcp_requests();
  ASSERT_FALSE(seen.empty());
  for (const auto& q : seen) EXPECT_EQ(q["authorization"], "Bearer " + demo.token());
}

int main(int argc, char** argv) {
  // Runs before InitGoogleTest, which removes the options it recognises from argv; the re-run
  // program thus receives the command line complete, filters included. Without the CLI the last
  // argument is false, and the tests only skip.
  tavlo::test::reenter_in_loopback_namespace(argc, argv, real_cli_installed());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
