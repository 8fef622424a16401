// Every claude_ command through the dispatcher against the stand-in CLI, as a real child process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "claude/cli.hpp"
#include "claude/rules.hpp"
#include "claude/runs.hpp"
#include "main/command_table.hpp"
#include "command/dispatch.hpp"
#include "stand_in.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavlo::shell::Reply;
using tavlo::test::StandIn;
using tavlo::test::slurp;
using json = nlohmann::json;
namespace claude = tavlo::claude;

namespace {

using Run = StandIn::Run;

// Puts the value under the one argument name that the command expects, "request" or "run". The
// result holds the command's reply and the channel on which the run's messages arrive, which a
// test reads with run_messages.
Run start(StandIn& s, const std::string& command, const std::string& key, json value) {
  return s.start(command, {{key, std::move(value)}});
}

// The recorded arguments leave out the program itself, so a call of `claude --version` compares
// equal to a list of one element.
std::vector<std::string> argv_of(const json& call) { return call["argv"].get<std::vector<std::string>>(); }

// Makes a link, not a copy. The lookups below expect the link's own path, so find_claude_cli must
// return what it found without resolving it.
void make_cli(const fs::path& dir) {
  fs::create_directories(dir);
  fs::create_symlink(FAKE_CLAUDE, dir / "claude");
}

}  // namespace

// ---- lookup and environment -------------------------------------------------------------------------

TEST(CliLookup, FolderOrderAndWhatCounts) {
  // With false, the set-up installs no CLI, so the test decides where one can be found.
  StandIn s(false);
  auto a = s.root() / "a", b = s.root() / "b", c = s.root() / "c";
  fs::create_directories(a / "claude");  // a folder of that name is skipped
  make_cli(b);
  make_cli(s.home / ".local" / "bin");
  make_cli(s.home / ".claude" / "local");
  ::setenv("PATH", (":relative:" + a.string() + "::" + b.string()).c_str(), 1);
  // Before b, PATH holds two empty entries, a relative one, and a folder whose "claude" is itself
  // a folder; each is passed over. The CLI in b also wins over the two under the home folder,
  // which exist already.
  EXPECT_EQ(claude::find_claude_cli(), b / "claude");

  // Not on PATH: ~/.local/bin, then ~/.claude/local, then npm's global prefix.
  ::setenv("PATH", a.string().c_str(), 1);
  EXPECT_EQ(claude::find_claude_cli(), s.home / ".local" / "bin" / "claude");
  fs::remove(s.home / ".local" / "bin" / "claude");
  // Each removal uncovers the next place in the order, until none is left and the result is empty.
  EXPECT_EQ(claude::find_claude_cli(), s.home / ".claude" / "local" / "claude");
  fs::remove(s.home / ".claude" / "local" / "claude");
  EXPECT_FALSE(claude::find_claude_cli());
  make_cli(s.root() / "npm-global" / "bin");
  // The prefix is found behind another setting and with spaces around the equals sign. The CLI is
  // expected in the prefix's bin folder.
  std::ofstream(s.home / ".npmrc") << "cache=/x\nprefix = " << (s.root() / "npm-global").string() << "\n";
  EXPECT_EQ(claude::find_claude_cli(), s.root() / "npm-global" / "bin" / "claude");

  // A relative PATH entry is never searched, even when the working folder holds a CLI.
  fs::remove(s.home / ".npmrc");
  // The working folder belongs to the whole process, so it is saved here and put back after the
  // check. The check is an EXPECT, which lets the restore run even when it fails.
  auto old = fs::current_path();
  fs::current_path(s.root());
  ::setenv("PATH", "b", 1);
  EXPECT_FALSE(claude::find_claude_cli());
  fs::current_path(old);

  // Without HOME the two folders under it are skipped without error.
  ::unsetenv("HOME");
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(claude::find_claude_cli());
  // A file that is not executable does not count.
  std::ofstream(a / "x");
  ::setenv("PATH", (s.root() / "plain").c_str(), 1);
  fs::create_directories(s.root() / "plain");
  // The stream creates the file without execute permission, so name and folder are right and the
  // permission alone rules it out.
  std::ofstream(s.root() / "plain" / "claude") << "#!/bin/sh\n";
  EXPECT_FALSE(claude::find_claude_cli());
}

TEST(CliEnvironment, ClaudeCodeVariablesNeverReachTheCli) {
  StandIn s;
  // The value tells whether the variable must survive. Removed are the exact name CLAUDECODE and
  // names that begin with CLAUDE_CODE_, the bare prefix included. The match respects case,
  // CLAUDE_CODEX lacks the second underscore, and CLAUDECODE_X is longer than the exact name, so
  // those three stay.
  std::map<std::string, bool> vars = {{"CLAUDECODE", false},   {"CLAUDE_CODE_", false}, {"CLAUDE_CODE_X", false},
                                      {"CLAUDE_CODE_ENTRYPOINT", false}, {"claudecode", true}, {"CLAUDE_CODEX", true},
                                      {"CLAUDECODE_X", true}};
  for (const auto& [name, keep] : vars) ::setenv(name.c_str(), "1", 1);
  auto r = start(s, "claude_run", "request", {{"prompt", "p"}, {"cwd", s.project().string()}});
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  // Reads the run's messages to its end before the status is asked, so the records of both are
  // complete when they are counted.
  s.run_messages(r.channel);
  auto status = s.call("claude_status", json::object());
  // The variables go before the first ASSERT below, which could leave the test early and hand them
  // on to later tests.
  for (const auto& [name, keep] : vars) ::unsetenv(name.c_str());
  auto calls = s.calls();
  // One call for the run and two for the status: the version and the sign-in state.
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    for (const auto& [name, keep] : vars) EXPECT_EQ(call["env"].contains(name), keep) << name << " " << call["shape"];
    EXPECT_EQ(call["env"]["PATH"], std::getenv("PATH"));
  }
}

// ---- site runs --------------------------------------------------------------------------------------

TEST(SiteRun, BuildsTheArgumentsInOrder) {
  StandIn s;
  // Tool names keep their order and the repeated Read, and the system prompt addition keeps its
  // outer spaces. The prompt is no argument: the expected list does not hold it.
  auto r = start(s, "claude_run", "request",
                 {{"prompt", "costruisci"},
                  {"cwd", s.project().string()},
                  {"resume", "3f2a-77"},
                  {"permissionMode", "acceptEdits"},
                  {"appendSystemPrompt", "  con calma  "},
                  {"allowedTools", {"Read", "mcp__webflow", "Read", "WebFetch"}}});
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  auto msgs = s.run_messages(r.channel);
  EXPECT_EQ(msgs.back(), json::parse(R"({"code":0,"type":"app.exit"})"));
  EXPECT_EQ(argv_of(s.calls().at(0)),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--resume", "3f2a-77",
                                      "--permission-mode", "acceptEdits", "--append-system-prompt", "  con calma  ",
                                      "--allowedTools", "Read", "mcp__webflow", "Read", "WebFetch"}));
  // The array form of the request, without options.
  auto a = start(s, "claude_run", "request", json::array({"p", s.project().string()}));
  ASSERT_EQ(a.reply.kind, Reply::Kind::Json) << a.reply.error;
  s.run_messages(a.channel);
  EXPECT_EQ(argv_of(s.calls().at(1)), (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose"}));
}

// A CLI that never reads its standard input, given a prompt far larger than a pipe holds: while its start waits
// for the prompt to go in, the main thread answers the next commands at once, a stop included.
TEST(SiteRun, ACliThatNeverReadsHoldsNoThread) {
  StandIn s;
  // The hang comes before the read, so the CLI does not get to its standard input.
  s.script({{"stream", {{"do", {{{"hang", true}}, {{"read_stdin", true}}}}}}});
  // A prompt that the pipe takes whole: this run answers at once although its CLI never reads.
  auto small = start(s, "claude_run", "request", {{"prompt", "p"}, {"cwd", s.project().string()}});
  ASSERT_EQ(small.reply.kind, Reply::Kind::Json) << small.reply.error;

  const auto* run = tavlo::cmd::find_command("claude_run");
  const auto* guard = tavlo::cmd::find_command("call_guard");
  ASSERT_NE(run, nullptr);
  ASSERT_NE(guard, nullptr);
  // The channel is made by hand because run_entry takes the finished arguments, and the messages
  // are read from it at the end.
  auto big_channel = s.app->new_channel();
  // Shared with the callback, so the promise still exists if an ASSERT ends the test before the
  // answer comes.
  auto big = std::make_shared<std::promise<Reply>>();
  s.app->on_main([&] {
    // Goes to the dispatcher directly with a callback, so the test thread is free while the start
    // is pending. The prompt is 1 << 20 = 1,048,576 characters, against the 64 KiB that a Linux
    // pipe holds by default.
    tavlo::cmd::run_entry(
        *s.app, *run,
        tavlo::test::json_request(
            "claude_run",
            {{"request", {{"prompt", std::string(1 << 20, 'p')}, {"cwd", s.project().string()}}}, {"onEvent", big_channel}}),
        [big](Reply r) { big->set_value(std::move(r)); });
  });
  auto big_reply = big->get_future();

  const auto t0 = std::chrono::steady_clock::now();
  // Both commands have to pass through the main thread. If the pending start held it, they would
  // have to wait for that start to give up first.
  auto g = tavlo::test::invoke(*s.app, *guard, tavlo::test::json_request("call_guard", {{"on", false}}));
  EXPECT_EQ(g.kind, Reply::Kind::Json) << g.error;
  auto stop = s.call("claude_stop", {{"id", small.reply.value}});
  EXPECT_EQ(stop.kind, Reply::Kind::Json) << stop.error;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << "the main thread was held by the waiting start";
  // Without this check the quick answers would prove nothing, since the big start might already
  // have been over when they were asked for.
  EXPECT_NE(big_reply.wait_for(0s), std::future_status::ready) << "the prompt cannot have gone in";
  EXPECT_EQ(s.run_messages(small.channel).back()["type"], "app.exit");

  // The start answers after its bounded wait with its run id; the run can be stopped as any other.
  ASSERT_EQ(big_reply.wait_for(20s), std::future_status::ready);
  auto r = big_reply.get();
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  // Ids go up by one with each start, so the small run and the big one are neighbours.
  EXPECT_EQ(r.value.get<std::uint32_t>(), small.reply.value.get<std::uint32_t>() + 1);
  EXPECT_EQ(s.call("claude_stop", {{"id", r.value}}).kind, Reply::Kind::Json);
  // The channel argument is an object that holds the channel's number under Channel::key;
  // run_messages wants the number alone.
  auto msgs = s.run_messages(big_channel[std::string(tavlo::shell::Channel::key)].get<std::uint64_t>());
  ASSERT_FALSE(msgs.empty());
  EXPECT_EQ(msgs.back()["type"], "app.exit");
}

TEST(SiteRun, RefusalsStartNothing) {
  StandIn s;
  auto project = s.project().string();
  auto review = s.review_workspace().string();
  auto other = (s.root() / "elsewhere").string();
  fs::create_directories(other);
  // 60 letters and 4 more characters make 64, the longest id that is accepted; 65 is refused
  // below. It also covers the hyphen, a digit and a capital letter.
  std::string hex64 = std::string(60, 'a') + "-0F9";
  // The first case has a blank prompt as well, yet the missing folder is reported, so the folder
  // is checked first. The blank prompt of the third case ends with U+3000, a space outside ASCII.
  // An id that starts with a hyphen is refused: on the command line it would read as an option.
  // Modes and tool names respect case, and WebFetch, which a site run accepts, is refused in a
  // review workspace.
  struct Case {
    json request;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"prompt", " "}, {"cwd", "/does/not/exist"}}, "la cartella del sito non esiste: /does/not/exist"},
      {{{"prompt", "p"}, {"cwd", other}},
       "Scegli di nuovo la cartella del sito: l'app lavora solo nelle cartelle che hai scelto tu."},
      {{{"prompt", " \n\t\xE3\x80\x80"}, {"cwd", project}}, "the prompt is empty"},
      {{{"prompt", "p"}, {"cwd", project}, {"resume", ""}}, "invalid session id: "},
      {{{"prompt", "p"}, {"cwd", project}, {"resume", std::string(65, 'a')}}, "invalid session id: " + std::string(65, 'a')},
      {{{"prompt", "p"}, {"cwd", project}, {"resume", "ab_c"}}, "invalid session id: ab_c"},
      {{{"prompt", "p"}, {"cwd", project}, {"resume", "-p"}}, "invalid session id: -p"},
      {{{"prompt", "p"}, {"cwd", project}, {"permissionMode", "AcceptEdits"}}, "permission mode not allowed: AcceptEdits"},
      {{{"prompt", "p"}, {"cwd", project}, {"permissionMode", ""}}, "permission mode not allowed: "},
      {{{"prompt", "p"}, {"cwd", project}, {"appendSystemPrompt", "\n\r\n"}}, "the system prompt addition is empty"},
      {{{"prompt", "p"}, {"cwd", project}, {"allowedTools", {"Read", "read"}}}, "strumento non permesso: read"},
      {{{"prompt", "p"}, {"cwd", review}, {"allowedTools", {"Read", "WebFetch"}}}, "strumento non permesso: WebFetch"},
      {{{"prompt", "p"}, {"cwd", review}, {"allowedTools", {"Bash(npm:*)"}}}, "strumento non permesso: Bash(npm:*)"},
      {{{"prompt", "p"}, {"cwd", project}, {"allowedTools", {"mcp__a.b"}}}, "strumento non permesso: mcp__a.b"},
  };
  for (const auto& c : cases) {
    auto r = start(s, "claude_run", "request", c.request);
    EXPECT_EQ(r.reply.kind, Reply::Kind::Error) << c.request.dump();
    EXPECT_EQ(r.reply.error, c.error) << c.request.dump();
  }
  // Counted after all the refusals, so a process started by just one of them would show up here.
  EXPECT_TRUE(s.calls().empty());
  // Accepted: a 64-character id, plan, and the narrow set in a review workspace.
  auto ok = start(s, "claude_run", "request",
                  {{"prompt", "p"}, {"cwd", review}, {"resume", hex64}, {"permissionMode", "plan"},
                   {"allowedTools", {"Read", "mcp__x"}}});
  ASSERT_EQ(ok.reply.kind, Reply::Kind::Json) << ok.reply.error;
  s.run_messages(ok.channel);
  // The dispatcher's own argument errors.
  auto bad = s.call("claude_run", {{"request", {{"cwd", project}}}, {"onEvent", s.app->new_channel()}});
  EXPECT_EQ(bad.error, "invalid args `request` for command `claude_run`: missing field `prompt`");
  // The id is an unsigned number, so -1 fails while the arguments are read and does not reach the
  // stop itself. Just the start of the message is fixed here.
  auto bad_stop = s.call("claude_stop", {{"id", -1}});
  EXPECT_TRUE(bad_stop.error.starts_with("invalid args `id` for command `claude_stop`: ")) << bad_stop.error;
}

// ---- prompt runs ------------------------------------------------------------------------------------

TEST(PromptRun, KeyTravelsOnlyInTheEnvironment) {
  StandIn s;
  // The object form may carry a field that the command does not use, here "run". The array form
  // below has just the four fields text, name, address and key.
  json run = {{"run", 77}, {"text", " leggi i dati "}, {"name", "tools-acme"}, {"url", "http://127.0.0.1:8080/mcp"},
              {"key", "tvk_secret-KEY_1"}};
  auto r = start(s, "claude_prompt_run", "run", run);
  ASSERT_EQ(r.reply.kind, Reply::Kind::Json) << r.reply.error;
  auto msgs = s.run_messages(r.channel);
  EXPECT_EQ(msgs.back()["type"], "app.exit");
  auto call = s.calls().at(0);
  EXPECT_EQ(call["shape"], "prompt-run");
  auto argv = argv_of(call);
  ASSERT_EQ(argv.size(), 14u);
  // The configuration holds the placeholder ${TAVLO_MCP_KEY}, not the key, which the CLI gets
  // through its environment. Arguments can be read by other processes on the machine, so the loop
  // below searches each of them for the key.
  EXPECT_EQ(argv[7],
            R"({"mcpServers":{"tools-acme":{"headers":{"Authorization":"Bearer ${TAVLO_MCP_KEY}"},"type":"http","url":"http://127.0.0.1:8080/mcp"}}})");
  EXPECT_EQ(argv[9], claude::kPromptRunSystemPrompt);
  EXPECT_EQ(argv[10], "--tools");
  // The empty text after --tools must arrive as an argument of its own. If it were dropped,
  // --tools would take the next flag as its value and the later positions would shift.
  EXPECT_EQ(argv[11], "");
  EXPECT_EQ(argv[13], "mcp__tools-acme");
  for (const auto& a : argv) EXPECT_EQ(a.find("tvk_secret"), std::string::npos) << a;
  EXPECT_EQ(call["env"]["TAVLO_MCP_KEY"], "tvk_secret-KEY_1");
  // The prompt goes in through standard input with its outer spaces; blank text is refused, but
  // other text is not trimmed.
  EXPECT_EQ(call["stdin"], " leggi i dati ");
  auto folder = s.tmp / "tavlo-prompt-runs";
  // Both sides are resolved first, because the temp folder may itself be reached through a link,
  // while the CLI reports its real working folder.
  EXPECT_EQ(fs::canonical(call["cwd"].get<std::string>()), fs::canonical(folder));
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The scratch folder is open to its owner alone, whatever the umask would have allowed.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The array form.
  auto a = start(s, "claude_prompt_run", "run", json::array({"t", "n", "https://x/mcp", "tvk_"}));
  ASSERT_EQ(a.reply.kind, Reply::Kind::Json) << a.reply.error;
  s.run_messages(a.channel);
}

TEST(PromptRun, ChecksComeFirstInOrder) {
  StandIn s;
  auto run = [](std::string text, std::string name, std::string url, std::string key) {
    return json{{"text", text}, {"name", name}, {"url", url}, {"key", key}};
  };
  struct Case {
    json run;
    std::string error;
  } cases[] = {
      {run("   \n", "bad_name", "x", "x"), "the prompt is empty"},
      {run("t", "tools_acme", "x", "x"), "invalid server name: tools_acme"},
      {run("t", "tools", "http://localhost/mcp", "x"), "invalid address: http://localhost/mcp"},
      {run("t", "tools", "https://x", "TVK_abc"), "invalid key"},
  };
  for (const auto& c : cases) EXPECT_EQ(start(s, "claude_prompt_run", "run", c.run).reply.error, c.error);
  // An array that is too short fails while the arguments are read, with both lengths in the
  // message.
  EXPECT_EQ(start(s, "claude_prompt_run", "run", json::array({"t", "n"})).reply.error,
            "invalid args `run` for command `claude_prompt_run`: invalid length 2, expected struct PromptRun with 4 "
            "elements");
  EXPECT_TRUE(s.calls().empty());

  // A scratch folder that someone replaced with a link is refused.
  auto target = s.root() / "target";
  // The refused runs above have not made the scratch folder, so its name is still free for the
  // link; create_symlink would throw if it were taken.
  fs::create_directories(target);
  fs::create_symlink(target, s.tmp / "tavlo-prompt-runs");
  auto linked = start(s, "claude_prompt_run", "run", run("t", "n", "https://x", "tvk_a"));
  EXPECT_EQ(linked.reply.error, (s.tmp / "tavlo-prompt-runs").string() + " is a link, not a folder");
  EXPECT_TRUE(s.calls().empty());
}

// ---- status -----------------------------------------------------------------------------------------

TEST(Status, InstalledVersionAndSignIn) {
  {
    // Without a CLI the answer has one field. Version and sign-in state are left out, not set to
    // null.
    StandIn none(false);
    auto r = none.call("claude_status", json::object());
    EXPECT_EQ(r.value, json::parse(R"({"installed":false})"));
  }
  StandIn s;
  struct Case {
    json script;
    json want;
  } cases[] = {
      {json::object(), {{"installed", true}, {"version", "9.9.9 (Claude Code)"}, {"loggedIn", true}}},
      {{{"version", {{"do", {{{"out", "  9.9.9 (build 7)\r\nmore\n"}}}}}},
        {"auth", {{"do", {{{"out", R"({"loggedIn": false})"}}, {{"exit", 1}}}}}}},
       {{"installed", true}, {"version", "9.9.9 (build 7)"}, {"loggedIn", false}}},
      {{{"version", {{"do", {{{"out", "\nlater text\n"}}}}}}, {"auth", {{"do", {{{"out", R"({"loggedIn": "true"})"}}}}}}},
       {{"installed", true}, {"version", nullptr}, {"loggedIn", false}}},
      {{{"version", {{"do", {{{"out_hex", "ff"}}}}}}, {"auth", {{"do", {{{"out", R"({"loggedIn": true})"}}, {{"exit", 3}}}}}}},
       {{"installed", true}, {"version", nullptr}, {"loggedIn", true}}},
      {{{"auth", {{"do", {{{"out", "[true]"}}}}}}}, {{"installed", true}, {"version", "9.9.9 (Claude Code)"}, {"loggedIn", false}}},
  };
  for (const auto& c : cases) {
    s.script(c.script);
    EXPECT_EQ(s.call("claude_status", json::object()).value, c.want) << c.script.dump();
  }
  // Version first, then the sign-in state.
  auto calls = s.calls();
  // Each case adds a version call and a sign-in call; the first two records belong to the first
  // case.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(argv_of(calls[0]), std::vector<std::string>{"--version"});
  EXPECT_EQ(argv_of(calls[1]), (std::vector<std::string>{"auth", "status", "--json"}));
}

// ---- MCP servers and plugins ------------------------------------------------------------------------

TEST(McpServers, ListAddRemoveThroughTheCli) {
  StandIn s;
  // No server is known yet. This listing is also the first record, which shifts the positions
  // checked below by one.
  EXPECT_EQ(s.call("claude_mcp_servers", json::object()).value, json::array());
  auto add = s.call("claude_mcp_add", {{"name", "acme-tools"}, {"url", "http://127.0.0.1:8080/mcp"}, {"key", "tvk_abc"}});
  ASSERT_EQ(add.kind, Reply::Kind::Json) << add.error;
  EXPECT_TRUE(add.value.is_null());
  // Adding again replaces: the stand-in refuses duplicates like the real CLI, so the remove must come first.
  add = s.call("claude_mcp_add", {{"name", "acme-tools"}, {"url", "https://new.example/mcp"}, {"key", "tvk_new"}});
  ASSERT_EQ(add.kind, Reply::Kind::Json) << add.error;
  auto list = s.call("claude_mcp_servers", json::object());
  EXPECT_EQ(list.value, json::parse(R"([{"name":"acme-tools","url":"https://new.example/mcp","connected":true}])"));
  auto calls = s.calls();
  // Record 0 is the listing above. An add makes two calls, the remove and then add-json, so the
  // first add is records 1 and 2 and the second is 3 and 4.
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(argv_of(calls[1]), (std::vector<std::string>{"mcp", "remove", "--scope", "user", "acme-tools"}));
  // The final "-" makes the CLI take the server's JSON from standard input. That keeps the key out
  // of the arguments, which the loop below confirms for each call so far.
  EXPECT_EQ(argv_of(calls[2]), (std::vector<std::string>{"mcp", "add-json", "--scope", "user", "acme-tools", "-"}));
  EXPECT_EQ(calls[2]["stdin"], R"({"headers":{"Authorization":"Bearer tvk_abc"},"type":"http","url":"http://127.0.0.1:8080/mcp"})");
  for (const auto& c : calls) EXPECT_EQ(c["argv"].dump().find("tvk_"), std::string::npos) << c["argv"].dump();

  EXPECT_TRUE(s.call("claude_mcp_remove", {{"name", "acme-tools"}}).value.is_null());
  // Removing a name that is not there answers like a removal that worked, so a caller may repeat
  // it without harm.
  EXPECT_TRUE(s.call("claude_mcp_remove", {{"name", "unknown"}}).value.is_null());
  EXPECT_EQ(s.call("claude_mcp_servers", json::object()).value, json::array());
  // The three refusals below must leave this count alone: names, keys and missing arguments are
  // checked before the CLI is called, the remove that precedes an add included.
  auto before = s.calls().size();
  EXPECT_EQ(s.call("claude_mcp_remove", {{"name", "tools_acme"}}).error, "invalid server name: tools_acme");
  EXPECT_EQ(s.call("claude_mcp_add", {{"name", "ok"}, {"url", "https://x"}, {"key", "bad"}}).error, "invalid key");
  EXPECT_EQ(s.call("claude_mcp_add", {{"name", "ok"}, {"url", "https://x"}}).error,
            "invalid args `key` for command `claude_mcp_add`: command claude_mcp_add missing required key key");
  EXPECT_EQ(s.calls().size(), before);
}

// The replies' keys keep their written order: name, url, connected; installed, version, loggedIn.
TEST(McpServers, RepliesKeepTheirKeyOrder) {
  {
    StandIn none(false);
    EXPECT_EQ(none.call("claude_status", json::object()).text, R"({"installed":false})");
  }
  StandIn s;
  // Compares the reply's text, because a parsed json object sorts its keys and could not show the
  // order in which they were written.
  EXPECT_EQ(s.call("claude_status", json::object()).text,
            R"js({"installed":true,"version":"9.9.9 (Claude Code)","loggedIn":true})js");
  ASSERT_EQ(s.call("claude_mcp_add", {{"name", "acme-tools"}, {"url", "http://127.0.0.1:8080/mcp"}, {"key", "tvk_abc"}})
                .kind,
            Reply::Kind::Json);
  auto list = s.call("claude_mcp_servers", json::object());
  EXPECT_EQ(list.text, R"([{"name":"acme-tools","url":"http://127.0.0.1:8080/mcp","connected":true}])");
  // The text that is sent and the value that other tests compare must describe the same list.
  EXPECT_EQ(list.value, json::parse(list.text));
}

TEST(McpServers, ListingReadsLinesAndNeverFails) {
  StandIn s;
  // A server's line has a name, an address and a mark. The name runs to the first colon that a
  // space follows, so "plugin:figma:figma" stays whole, and the kind in parentheses is not part of
  // the address. The check mark means connected, the cross not. The heading, the blank line and
  // the bracketed noise are skipped, and so is the carriage return at the end of a line.
  s.script({{"mcp-list",
             {{"do",
               {{{"out", "Checking MCP server health\xE2\x80\xA6\r\n\r\n"
                         "plugin:figma:figma: https://mcp.figma.com/mcp (HTTP) - \xE2\x9C\x94 Connected\r\n"
                         "[mcp-sdk] noise: x - y\r\n"
                         "lumaro: https://mcp.lumaro.test/mcp (HTTP) - \xE2\x9C\x98 Failed to connect\r\n"}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_servers", json::object()).value,
            json::parse(R"([{"name":"plugin:figma:figma","url":"https://mcp.figma.com/mcp","connected":true},
                            {"name":"lumaro","url":"https://mcp.lumaro.test/mcp","connected":false}])"));
  // Output that is not valid UTF-8 gives an empty list, not an error.
  s.script({{"mcp-list", {{"do", {{{"out_hex", "613a2062202d20ff0a"}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_servers", json::object()).value, json::array());
  // The exit code is ignored: a line that can be read counts although the CLI ended with 1. This
  // line also shows that the kind in parentheses may be missing.
  s.script({{"mcp-list", {{"do", {{{"out", "a: b - \xE2\x9C\x94\n"}}, {{"exit", 1}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_servers", json::object()).value.size(), 1u);
}

TEST(McpServers, AddFailures) {
  StandIn s;
  // What the CLI wrote to its error output becomes the message, trimmed of the outer blanks. When
  // it wrote nothing, as in the next script, a fixed sentence takes its place.
  s.script({{"mcp-add", {{"do", {{{"err", "  Invalid URL\n\n"}}, {{"exit", 1}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_add", {{"name", "a"}, {"url", "https://x"}, {"key", "tvk_a"}}).error, "Invalid URL");
  s.script({{"mcp-add", {{"do", {{{"exit", 1}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_add", {{"name", "a"}, {"url", "https://x"}, {"key", "tvk_a"}}).error,
            "Claude Code non ha aggiunto il server MCP");
}

// A removal that Claude Code refuses is an error, so that the caller keeps the key; an unknown name is removed.
TEST(McpServers, RemoveFailures) {
  StandIn s;
  s.script({{"mcp-remove", {{"do", {{{"err", "Failed to write the config: EACCES\n"}}, {{"exit", 1}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_remove", {{"name", "a"}}).error, "Failed to write the config: EACCES");
  s.script({{"mcp-remove", {{"do", {{{"exit", 1}}}}}}});
  EXPECT_EQ(s.call("claude_mcp_remove", {{"name", "a"}}).error, "Claude Code non ha tolto il server MCP");
  // The exit code is 1 as in the failures above. The text about the unknown name is what turns
  // this one into a success, so the match depends on the CLI's wording.
  s.script({{"mcp-remove", {{"do", {{{"err", "No MCP server named \"a\" in user scope\n"}}, {{"exit", 1}}}}}}});
  EXPECT_TRUE(s.call("claude_mcp_remove", {{"name", "a"}}).value.is_null());
}

TEST(McpServers, WithoutTheCli) {
  // The two listings take a missing CLI as nothing to list, while the two commands that change
  // something report it, so a caller does not believe that the change was made.
  StandIn s(false);
  EXPECT_EQ(s.call("claude_mcp_servers", json::object()).value, json::array());
  EXPECT_EQ(s.call("claude_plugins", json::object()).value, json::array());
  EXPECT_EQ(s.call("claude_mcp_add", {{"name", "a"}, {"url", "https://x"}, {"key", "tvk_a"}}).error,
            "Claude Code non è installato su questo computer");
  EXPECT_EQ(s.call("claude_mcp_remove", {{"name", "a"}}).error, "Claude Code non è installato su questo computer");
}

TEST(Plugins, EnabledIdsInOrder) {
  StandIn s;
  EXPECT_EQ(s.call("claude_plugins", json::object()).value, json::array());
  // "c" has no enabled field and counts as enabled. "b" is switched off, the id 5 is not text, and
  // the last entry has no id, so these three drop out.
  s.script({{"plugin-list",
             {{"do", {{{"out", R"([{"id":"a","enabled":true},{"id":"b","enabled":false},{"id":"c"},{"id":5},{"enabled":true}])"}}}}}}});
  EXPECT_EQ(s.call("claude_plugins", json::object()).value, json::parse(R"(["a","c"])"));
  // Valid JSON that is not an array gives an empty list too.
  s.script({{"plugin-list", {{"do", {{{"out", R"({"id":"a"})"}}}}}}});
  EXPECT_EQ(s.call("claude_plugins", json::object()).value, json::array());
  EXPECT_EQ(argv_of(s.calls().back()), (std::vector<std::string>{"plugin", "list", "--json"}));
}

// Short CLI calls whose CLI never answers hold no thread: with more of them waiting than the blocking pool and
// the runtime have threads, work posted to either runs at once, and each call ends at its deadline with its
// own answer.
TEST(ShortCalls, HungCliCallsHoldNoThread) {
  StandIn s;
  // The sign-in call is not scripted to hang. That is why the status still reports loggedIn as
  // true after its version call has run out of time and left null.
  json hang = {{"do", {{{"hang", true}}}}};
  s.script({{"version", hang}, {"plugin-list", hang}, {"mcp-list", hang}, {"mcp-remove", hang}, {"mcp-add", hang}});
  // The status and the listings turn a timeout into null or an empty list; the two changing
  // commands report it. An add waits for two calls in turn: the remove takes 15 of its 45 seconds,
  // as the last case shows for the remove alone, and the other 30 are left to add-json. A remove
  // that runs out of time therefore does not stop the add from being tried.
  struct Case {
    std::string command;
    json args;
    std::chrono::seconds deadline;  // the sum of the deadlines of its CLI calls that hang
    json value;                     // the answer, or
    std::string error;              // the error text
  } cases[] = {
      {"claude_status", json::object(), 15s, {{"installed", true}, {"version", nullptr}, {"loggedIn", true}}, ""},
      {"claude_plugins", json::object(), 15s, json::array(), ""},
      {"claude_mcp_servers", json::object(), 60s, json::array(), ""},
      {"claude_mcp_add", {{"name", "acme"}, {"url", "https://x/mcp"}, {"key", "tvk_a"}}, 45s, nullptr,
       "Claude Code non ha risposto in tempo: riprova tra poco"},
      {"claude_mcp_remove", {{"name", "acme"}}, 15s, nullptr, "Claude Code non ha risposto in tempo: riprova tra poco"},
  };
  constexpr int kEach = 3;
  // The moment of the answer is stored together with the reply. The futures are read one after the
  // other further down, so the time of reading would say nothing about when a command answered.
  struct Pending {
    const Case* c;
    std::shared_ptr<std::promise<std::pair<Reply, std::chrono::steady_clock::time_point>>> reply;
  };
  std::vector<Pending> pending;
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    const auto* entry = tavlo::cmd::find_command(c.command);
    ASSERT_NE(entry, nullptr) << c.command;
    for (int i = 0; i < kEach; ++i) {
      auto p = std::make_shared<std::promise<std::pair<Reply, std::chrono::steady_clock::time_point>>>();
      pending.push_back({&c, p});
      // The entry and the promise are copied, because they are local to the loop. The case is
      // taken by reference and lives in the array until the test ends.
      s.app->on_main([&s, entry, &c, p] {
        tavlo::cmd::run_entry(*s.app, *entry, tavlo::test::json_request(c.command, c.args),
                              [p](Reply r) { p->set_value({std::move(r), std::chrono::steady_clock::now()}); });
      });
    }
  }
  // Every call has its CLI running: the status's version, the list, the plugins, both removals.
  ASSERT_TRUE(tavlo::test::eventually([&] { return s.calls().size() == std::size(cases) * kEach; }, 10s))
      << s.calls().size();
  // The limit of 2 seconds lies far below the shortest deadline of 15, so a thread that a timeout
  // had just set free could not explain a quick answer.
  for (auto* ex : {"pool", "runtime"}) {
    std::promise<void> ran;
    const auto posted = std::chrono::steady_clock::now();
    if (std::string_view(ex) == "pool")
      boost::asio::post(s.app->blocking_pool(), [&ran] { ran.set_value(); });
    else
      boost::asio::post(s.app->runtime(), [&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(2s), std::future_status::ready) << "the hung calls hold the " << ex;
    EXPECT_LT(std::chrono::steady_clock::now() - posted, 2s) << ex;
  }
  for (auto& p : pending) {
    auto f = p.reply->get_future();
    // Longer than the longest deadline of 60 seconds with its 15 of tolerance, so a late answer
    // fails the time check below and not this wait.
    ASSERT_EQ(f.wait_for(90s), std::future_status::ready) << p.c->command;
    auto [r, at] = f.get();
    if (p.c->error.empty()) {
      EXPECT_EQ(r.kind, Reply::Kind::Json) << p.c->command << " " << r.error;
      EXPECT_EQ(r.value, p.c->value) << p.c->command;
    } else {
      EXPECT_EQ(r.error, p.c->error) << p.c->command;
    }
    // The time counts from before the first command was posted. An add, with its deadline of 45
    // seconds, must answer after at least 45 and before 60. An earlier answer would mean that a
    // hanging call was cut short or not waited for.
    EXPECT_GE(at - t0, p.c->deadline) << p.c->command << " answered before its deadline";
    EXPECT_LT(at - t0, p.c->deadline + 15s) << p.c->command << " answered long after its deadline";
  }
}

// The stand-in's log is read while other calls are still recording (the hung calls above poll it): with
// records longer than a page, each read sees whole records only, never one half written.
TEST(StandInLog, ReadsWhileCallsRecordSeeWholeRecords) {
  StandIn s;
  constexpr int kCalls = 64;
  std::string command = "BIG=$(head -c 40000 /dev/zero | tr '\\0' x); export BIG; for i in $(seq " +
                        std::to_string(kCalls) + "); do '" + (s.bin / "claude").string() +
                        "' --version >/dev/null & done; wait";
  // Runs on a thread of its own because system returns only when the shell has ended, and the log
  // has to be read while the calls still write.
  auto writers = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
  std::size_t seen = 0;
  std::string failure;
  auto end = std::chrono::steady_clock::now() + 30s;
  // Ends when all the records are seen, when a read fails, or after 30 seconds, so a lost record
  // cannot hang the test.
  while (seen < kCalls && failure.empty() && std::chrono::steady_clock::now() < end) {
    try {
      auto calls = s.calls();
      // The log only grows, so a later read may not find fewer records than an earlier one.
      EXPECT_GE(calls.size(), seen) << "a record went missing";
      seen = calls.size();
      for (const auto& c : calls) EXPECT_EQ(c["env"]["BIG"].get<std::string>().size(), 40000u);
    } catch (const std::exception& e) {
      // The failure is kept and ends the loop instead of leaving the test, so the writers are
      // still waited for before it is reported.
      failure = e.what();
    }
  }
  // A wait without arguments returns 0 whatever its children returned, so this shows that the
  // shell itself ran. The count of records below shows that the calls did.
  EXPECT_EQ(writers.get(), 0);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(s.calls().size(), std::size_t(kCalls));
}

// ---- quote drafts -----------------------------------------------------------------------------------

TEST(QuoteDraft, RunsWithTheInstructionAndReadsTheAnswer) {
  StandIn s;
  auto settings = claude::settings();
  // The address of the catalogue is checked against this origin, so it has to be the one that url
  // begins with.
  settings.api_origin = "http://127.0.0.1:8443";
  claude::set_settings(settings);
  std::string url = "http://127.0.0.1:8443/app/catalog/42/mcp";
  // The tool's answer is a text that holds JSON of its own, hence the doubled escapes. The
  // products in the reply come from it, while the answer comes from the object inside the prose of
  // the result message, behind the word "Ecco:".
  std::string tool = R"({"type":"user","message":{"content":[{"type":"tool_result","content":"{\"products\":[{\"code\":\"P1\"}]}"}]}})";
  std::string result = R"({"type":"result","subtype":"success","is_error":false,"result":"Ecco: {\"customer\":{\"name\":\"Bianchi\"},\"items\":[{\"code\":\"P1\"}]}"})";
  s.script({{"quote", {{"do", {{{"out", tool + "\n" + result + "\n"}}}}}}});
  // The limit is 8,000 characters after trimming: 7,999 letters and the accented one stay, and
  // "tail" is cut. The accented letter takes bytes 8,000 and 8,001, so a limit in bytes would
  // split it in the middle.
  std::string request = std::string(7999, 'a') + "\xC3\xA8" + "tail";  // 8,004 characters
  auto r = s.call("claude_quote_draft", {{"text", "  \n" + request + " \n"}, {"url", url}, {"token", "tok.en-1"}});
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_EQ(r.value, json::parse(R"({"answer":{"customer":{"name":"Bianchi"},"items":[{"code":"P1"}]},"products":[{"code":"P1"}]})"));
  auto call = s.calls().at(0);
  EXPECT_EQ(call["shape"], "quote");
  EXPECT_EQ(call["stdin"], std::string(claude::kQuoteInstruction) + std::string(7999, 'a') + "\xC3\xA8");
  EXPECT_EQ(call["env"]["TAVLO_CATALOG_TOKEN"], "tok.en-1");
  // The token reaches the CLI through its environment, as the key of a prompt run does, and must
  // not appear in an argument.
  for (const auto& a : argv_of(call)) EXPECT_EQ(a.find("tok.en-1"), std::string::npos);
  EXPECT_EQ(fs::canonical(call["cwd"].get<std::string>()), fs::canonical(s.tmp / "tavlo-quotes"));

  // 8,000 accented letters (16,000 bytes) go whole.
  std::string accented;
  for (int i = 0; i < 8000; ++i) accented += "\xC3\xA0";
  s.call("claude_quote_draft", {{"text", accented}, {"url", url}, {"token", "t"}});
  // The whole text follows the instruction directly. A limit that counted bytes would have kept
  // just half of it.
  EXPECT_EQ(s.calls().back()["stdin"], std::string(claude::kQuoteInstruction) + accented);

  // The first case lacks a token too, yet the missing text is reported, so the text is checked
  // first. A token that is empty or holds a space or a line break is answered like an expired
  // sign-in. The address must have the configured origin and match the expected path exactly: one
  // slash at its end is enough for a refusal.
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"text", " \n "}, {"url", url}, {"token", ""}}, "Serve il testo della richiesta."},
      {{{"text", "x"}, {"url", url}, {"token", ""}}, "Accesso scaduto: esci e rientra nell'app."},
      {{{"text", "x"}, {"url", url}, {"token", "a b"}}, "Accesso scaduto: esci e rientra nell'app."},
      {{{"text", "x"}, {"url", url}, {"token", "a\nb"}}, "Accesso scaduto: esci e rientra nell'app."},
      {{{"text", "x"}, {"url", "https://elsewhere.test/app/catalog/42/mcp"}, {"token", "t"}},
       "invalid address: https://elsewhere.test/app/catalog/42/mcp"},
      {{{"text", "x"}, {"url", "http://127.0.0.1:8443/app/catalog/42/mcp/"}, {"token", "t"}},
       "invalid address: http://127.0.0.1:8443/app/catalog/42/mcp/"},
  };
  auto before = s.calls().size();
  for (const auto& c : cases) EXPECT_EQ(s.call("claude_quote_draft", c.args).error, c.error) << c.args.dump();
  EXPECT_EQ(s.calls().size(), before);

  // The runner's and the reader's failures.
  s.script({{"quote", {{"do", {{{"err", "boom\n"}}, {{"exit", 1}}}}}}});
  EXPECT_EQ(s.call("claude_quote_draft", {{"text", "x"}, {"url", url}, {"token", "t"}}).error, "boom");
  // Here the CLI reports no error of its own, but its stream holds no result message, so the
  // reader fails and not the runner.
  s.script({{"quote", {{"do", {{{"out", "{\"type\":\"system\"}\n"}}}}}}});
  EXPECT_EQ(s.call("claude_quote_draft", {{"text", "x"}, {"url", url}, {"token", "t"}}).error,
            "Claude Code non ha finito la bozza");
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
}

TEST(QuoteDraft, AStopOfTheDeadlineRunsEndsIt) {
  StandIn s;
  auto settings = claude::settings();
  settings.api_origin = "https://api.test";
  claude::set_settings(settings);
  s.script({{"quote", {{"do", {{{"hang", true}}}}}}});
  Reply r;
  // The call returns only with the draft's answer, so it needs a thread of its own. That thread
  // writes r, and the test reads it after the join.
  std::thread t([&] {
    r = s.call("claude_quote_draft", {{"text", "x"}, {"url", "https://api.test/app/catalog/1/mcp"}, {"token", "t"}});
  });
  // The stop reaches runs that are already counted. Sent earlier it would find none, and the draft
  // would go on hanging.
  ASSERT_TRUE(tavlo::test::eventually([] { return claude::timed_run_count() == 1; }));
  claude::stop_timed_runs();
  t.join();
  EXPECT_EQ(r.error, "Claude Code non ha risposto");
}

// Drafts whose CLI never answers hold no thread: with more of them waiting than the blocking pool has
// threads, work posted to the pool still runs at once; a stop then ends every one.
TEST(QuoteDraft, WaitingDraftsHoldNoPoolThread) {
  StandIn s;
  auto settings = claude::settings();
  settings.api_origin = "https://api.test";
  claude::set_settings(settings);
  s.script({{"quote", {{"do", {{{"hang", true}}}}}}});
  const auto* draft = tavlo::cmd::find_command("claude_quote_draft");
  ASSERT_NE(draft, nullptr);
  constexpr int kDrafts = 12;
  std::vector<std::shared_ptr<std::promise<Reply>>> replies;
  for (int i = 0; i < kDrafts; ++i) {
    auto p = std::make_shared<std::promise<Reply>>();
    replies.push_back(p);
    // Each draft is started on the main thread with a callback, so the twelve need no waiting
    // threads in the test that would blur what is measured.
    s.app->on_main([&s, draft, p] {
      tavlo::cmd::run_entry(*s.app, *draft,
                            tavlo::test::json_request("claude_quote_draft", {{"text", "x"},
                                                                             {"url", "https://api.test/app/catalog/1/mcp"},
                                                                             {"token", "t"}}),
                            [p](Reply r) { p->set_value(std::move(r)); });
    });
  }
  // All twelve must be running at the same moment. If drafts queued for a pool thread, the count
  // would stay below twelve and this wait would fail.
  ASSERT_TRUE(tavlo::test::eventually([] { return claude::timed_run_count() == kDrafts; }));
  std::promise<void> ran;
  const auto t0 = std::chrono::steady_clock::now();
  boost::asio::post(s.app->blocking_pool(), [&ran] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(2s), std::future_status::ready) << "the waiting drafts hold the pool";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  // One stop has to end all the drafts, and each must still answer through its own callback, with
  // the same text as a single stopped draft.
  claude::stop_timed_runs();
  for (auto& p : replies) {
    auto f = p->get_future();
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(f.get().error, "Claude Code non ha risposto");
  }
}

// The Archivio's stop of the deadline runs ends a running quote draft too, with the runner's text.
TEST(QuoteDraft, TheAutotagStopEndsIt) {
  StandIn s;
  auto settings = claude::settings();
  settings.api_origin = "https://api.test";
  claude::set_settings(settings);
  s.script({{"quote", {{"do", {{{"hang", true}}}}}}});
  Reply r;
  std::thread t([&] {
    r = s.call("claude_quote_draft", {{"text", "x"}, {"url", "https://api.test/app/catalog/1/mcp"}, {"token", "t"}});
  });
  ASSERT_TRUE(tavlo::test::eventually([] { return claude::timed_run_count() == 1; }));
  // The stop goes through the dispatcher this time, under the Archivio's command, and must end a
  // draft that the Archivio did not start.
  auto stop = s.call("archivio_autotag_stop", json::object());
  EXPECT_EQ(stop.kind, Reply::Kind::Json) << stop.error;
  EXPECT_TRUE(stop.value.is_null());
  t.join();
  EXPECT_EQ(r.error, "Claude Code non ha risposto");
  // By the time the draft has answered, its run is no longer counted.
  EXPECT_EQ(claude::timed_run_count(), 0u);
  // With nothing running it does nothing and never fails.
  EXPECT_TRUE(s.call("archivio_autotag_stop", json::object()).value.is_null());
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
}

// ---- terminal jobs ----------------------------------------------------------------------------------

namespace {
// A stand-in terminal: records its arguments and environment, then runs the "-e" command with a SHELL that
// ends at once, so the job's command really runs (and reaches the stand-in CLI).
fs::path make_terminal(StandIn& s) {
  // The script writes the environment first and the arguments second, next to itself in the test's
  // root, so whoever finds term.log.args also has a complete term.log.env. Its shift drops "-e",
  // which leaves the program and arguments of the job for exec. Both files are in place before the
  // job starts, so a recorded CLI call means that they can be read.
  auto term = s.root() / "term";
  std::ofstream(term) << "#!/bin/sh\n"
                         "out=\"$(dirname \"$0\")/term.log\"\n"
                         // Written aside and renamed, so that a reader never sees a half-written file.
                         "env > \"$out.env.part\" && mv \"$out.env.part\" \"$out.env\"\n"
                         "printf '%s\\n' \"$@\" > \"$out.args.part\" && mv \"$out.args.part\" \"$out.args\"\n"
                         "shift\n"
                         "SHELL=/bin/true exec \"$@\"\n";
  fs::permissions(term, fs::perms::owner_all);
  auto settings = claude::settings();
  // The tests open their terminals through this setting, so a call of make_terminal must come
  // before the job.
  settings.terminal_program = term.string();
  claude::set_settings(settings);
  return term;
}

}  // namespace

TEST(TerminalJob, ResumeRunsTheCliInTheFolder) {
  StandIn s;
  auto term = make_terminal(s);
  // The name holds a quote, a space, a dollar sign, backticks and a semicolon. Unless the folder
  // is quoted for the shell, the cd would fail or run part of the name.
  auto folder = s.root() / "L'officina $x `y`;";
  fs::create_directories(folder);
  ::setenv("CLAUDE_CODE_A", "1", 1);
  ::setenv("CLAUDECODE", "1", 1);
  ::setenv("CLAUDE_CODEX", "1", 1);
  auto r = s.call("claude_open_terminal", {{"job", {{"kind", "resume"}, {"cwd", folder.string()}, {"session", "0A-bc-9"}}}});
  ::unsetenv("CLAUDE_CODE_A");
  ::unsetenv("CLAUDECODE");
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  EXPECT_TRUE(r.value.is_null());
  // The reply tells that the terminal was opened, not that the job has run, so the CLI's record
  // has to be waited for.
  ASSERT_TRUE(tavlo::test::eventually([&] { return !s.calls().empty(); }));
  auto call = s.calls().at(0);
  EXPECT_EQ(call["shape"], "resume");
  EXPECT_EQ(argv_of(call), (std::vector<std::string>{"--resume", "0A-bc-9"}));
  // The CLI's own working folder shows that the cd reached the folder with its special characters
  // intact.
  EXPECT_EQ(fs::canonical(call["cwd"].get<std::string>()), fs::canonical(folder));
  EXPECT_FALSE(call["env"].contains("CLAUDE_CODE_A"));
  EXPECT_FALSE(call["env"].contains("CLAUDECODE"));
  EXPECT_TRUE(call["env"].contains("CLAUDE_CODEX"));
  ::unsetenv("CLAUDE_CODEX");
  auto args = slurp(s.root() / "term.log.args");
  // The "--" ends the options of cd, so a folder whose name begins with a hyphen is still taken as
  // a folder.
  EXPECT_TRUE(args.starts_with("-e\n/bin/sh\n-c\ncd -- '")) << args;
  auto env = slurp(s.root() / "term.log.env");
  // The variable is missing from the terminal's own environment already, so it is taken out before
  // the terminal starts and not just by the job's command.
  EXPECT_EQ(env.find("CLAUDE_CODE_A="), std::string::npos);
}

TEST(TerminalJob, LoginInstallAndRefusals) {
  StandIn s;
  make_terminal(s);
  // A login takes no notice of the folder: this one does not exist, and the job still runs.
  EXPECT_TRUE(s.call("claude_open_terminal", {{"job", {{"kind", "login"}, {"cwd", "/ignored"}}}}).value.is_null());
  ASSERT_TRUE(tavlo::test::eventually([&] { return !s.calls().empty(); }));
  EXPECT_EQ(s.calls().at(0)["shape"], "login");
  auto args = slurp(s.root() / "term.log.args");
  // The quoted path ends its line, so the CLI is started without arguments.
  EXPECT_NE(args.find("'" + (s.bin / "claude").string() + "'\n"), std::string::npos) << args;

  auto settings = claude::settings();
  // An address on the loopback keeps the job's command, which really runs, from fetching and
  // running an installer from the network.
  settings.install_shell_script_url = "https://127.0.0.1:9/install.sh";
  claude::set_settings(settings);
  // The login left this file behind. Without the removal, the wait below would end at once and
  // read the login's arguments.
  fs::remove(s.root() / "term.log.args");
  EXPECT_TRUE(s.call("claude_open_terminal", {{"job", {{"kind", "install"}}}}).value.is_null());
  ASSERT_TRUE(tavlo::test::eventually([&] { return fs::exists(s.root() / "term.log.args"); }));
  EXPECT_NE(slurp(s.root() / "term.log.args").find("curl --proto '=https' --tlsv1.2 -fsSL 'https://127.0.0.1:9/install.sh' | bash"),
            std::string::npos);

  auto calls = s.calls().size();
  // The same kinds of id that a site run refuses: empty, with an underscore, with a leading
  // hyphen, with a space. Such an id would otherwise become part of a shell command.
  for (std::string bad : {"", "abc_def", "-x", "a b"})
    EXPECT_EQ(s.call("claude_open_terminal", {{"job", {{"kind", "resume"}, {"cwd", "/x"}, {"session", bad}}}}).error,
              "sessione non valida");
  EXPECT_EQ(s.call("claude_open_terminal", {{"job", {{"kind", "Login"}}}}).error,
            "invalid args `job` for command `claude_open_terminal`: unknown variant `Login`, expected one of "
            "`install`, `login`, `resume`");
  settings.terminal_program = (s.root() / "no-terminal").string();
  claude::set_settings(settings);
  // The words before the colon are fixed; the rest is the system's text for a program that does
  // not exist.
  EXPECT_EQ(s.call("claude_open_terminal", {{"job", {{"kind", "login"}}}}).error,
            "PowerShell non si è aperto: No such file or directory");
  // A terminal started by mistake would need a moment to reach the CLI. Without the pause the
  // count could be right just because it was taken too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.calls().size(), calls);
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
}

// A real terminal (xterm) under an X server of the test's own: the sign-in job starts the CLI inside it.
TEST(TerminalJob, LoginInARealTerminal) {
  auto xterm = tavlo::platform::find_on_path("xterm", "/usr/bin:/bin");
  auto xvfb = tavlo::platform::find_on_path("Xvfb", "/usr/bin:/bin");
  if (!xterm || !xvfb) GTEST_SKIP() << "needs xterm and Xvfb";
  StandIn s;
  tavlo::platform::ProcessOptions x;
  x.program = *xvfb;
  // With -displayfd the server picks a free display number and writes it to descriptor 1, so it
  // cannot collide with a display in use. -noreset keeps it from starting over when its last
  // client leaves.
  x.args = {"-displayfd", "1", "-noreset", "-screen", "0", "800x600x24", "-nolisten", "tcp"};
  x.err = tavlo::platform::Stdio::Null;
  auto server = tavlo::platform::Process::spawn(x);
  ASSERT_TRUE(server) << server.error();
  std::string display;
  char c;
  while (::read(server->stdout_fd(), &c, 1) == 1 && c != '\n') display += c;
  // The line arrives once the server is ready for clients, so the read loop above doubles as the
  // wait for its start. Nothing was read if the server ended first.
  ASSERT_FALSE(display.empty());
  ::setenv("DISPLAY", (":" + display).c_str(), 1);
  // The shell that keeps the terminal open after the job ends at once here, so the terminal closes itself.
  const char* old_shell = std::getenv("SHELL");
  // Copied, because the setenv that follows may invalidate the pointer that getenv returned.
  std::string saved_shell = old_shell ? old_shell : "";
  ::setenv("SHELL", "/bin/true", 1);
  auto settings = claude::settings();
  settings.terminal_program = "xterm";
  claude::set_settings(settings);
  auto r = s.call("claude_open_terminal", {{"job", {{"kind", "login"}}}});
  EXPECT_TRUE(r.value.is_null()) << r.error;
  // The outcome is kept and asserted after SHELL and the settings have been put back, since a
  // failing ASSERT would leave the test before that.
  bool started = tavlo::test::eventually([&] { return !s.calls().empty(); }, 15s);
  if (saved_shell.empty())
    ::unsetenv("SHELL");
  else
    ::setenv("SHELL", saved_shell.c_str(), 1);
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
  ASSERT_TRUE(started);
  auto call = s.calls().at(0);
  EXPECT_EQ(call["shape"], "login");
  // The display's number ties the recorded call to the terminal on this test's own server, not to
  // one on the desktop.
  EXPECT_EQ(call["env"]["DISPLAY"], ":" + display);
  int cli = call["pid"].get<int>();
  // The CLI must have ended by itself before the server is killed, or its end would prove nothing
  // about the job.
  EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(cli); }, 10s));
  // The terminal ends with its shell; then the X server goes.
  std::this_thread::sleep_for(500ms);
  // Ends the server with any processes below it; the wait that follows collects its exit status.
  server->kill_tree();
  (void)server->wait();
  ::unsetenv("DISPLAY");
}
