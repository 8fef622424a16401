// From a real page in the application's window (the real host with Debian's chromium, headless): a run started
// through the interface's Claude bridge fills the run log in stream order, and a stop through the bridge ends it;
// a real child's output lines reach the page whole, however its reads cut them.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "archivio/state.hpp"
#include "claude/cli.hpp"
#include "claude/commands.hpp"
#include "claude/runs.hpp"
#include "command/dispatch.hpp"
#include "stand_in.hpp"
#include "support/host_fixture.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace tavlo::test {
namespace {

TEST(ClaudePage, RunLogFillsInOrderAndAStopEndsIt) {
  if (!page_tools_present()) GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work;
  auto page = build_page(fs::path(TAVLO_SOURCE_DIR) / "tests/claude/page/entry.ts", work.path());
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_FALSE(page->script.empty());

  StandIn s;
  auto pids = s.root() / "pids";
  auto line = [](json v) { return v.dump() + "\n"; };
  s.script({{"stream",
             {{"do",
               {{{"out", line({{"type", "system"}, {"subtype", "init"}, {"session_id", "0a1b-22"}, {"model", "m"}})}},
                {{"out", line({{"type", "assistant"}, {"message", {{"content", {{{"type", "text"}, {"text", "uno"}}}}}}})}},
                {{"out", line({{"type", "assistant"},
                               {"message",
                                {{"content",
                                  {{{"type", "tool_use"}, {"name", "Read"}, {"input", {{"file_path", "/site/src/index.html"}}}},
                                   {{"type", "text"}, {"text", "due"}}}}}}})}},
                {{"err", "attenzione\n"}},
                {{"out", "{\"type\":\"assis\n"}},
                {{"out", line({{"type", "assistant"}, {"message", {{"content", {{{"type", "text"}, {"text", "tre"}}}}}}})}},
                {{"grandchild", pids.string()}},
                {{"hang", true}}}}}},
            {"auth", {{"do", {{{"out", "{\"loggedIn\": false}"}}, {{"exit", 1}}}}}}});
  // The terminal of the sign-in job: a stand-in that runs the job's command with a shell that ends at once.
  auto term = s.root() / "term";
  std::ofstream(term) << "#!/bin/sh\nshift\nSHELL=/bin/true exec \"$@\"\n";
  fs::permissions(term, fs::perms::owner_all);
  auto settings = claude::settings();
  settings.terminal_program = term.string();
  claude::set_settings(settings);
  auto project = s.project();
  const std::string config = json{{"cwd", project.string()}}.dump();

  shell::Manifest manifest = page_manifest("test.tavlo.claude");
  manifest.version = "0.0.53";
  shell::HostSettings hs = page_host_settings(work / "data");
  hs.extra_args.push_back("--lang=en-US");
  PageHost host(hs);
  auto entries = std::make_shared<std::vector<cmd::CommandEntry>>(claude::claude_commands());
  host.on_command([entries](shell::App& app, shell::Request& r, shell::Responder& respond) {
    for (const auto& e : *entries)
      if (e.name == r.command) {
        cmd::run_entry(app, e, std::move(r), std::move(respond));
        return true;
      }
    return false;
  });
  auto started = host.start(
      manifest, page_assets("<!doctype html><title>Tavlo</title><link rel=stylesheet href=/page.css>"
                            "<script type=module src=/page.js></script>",
                            {{"/page.js", {"text/javascript", page->script}},
                             {"/page.css", {"text/css", page->style}},
                             {"/config.json", {"application/json", config}}},
                            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src "
                            "'self' {}"));
  ASSERT_TRUE(started.has_value()) << started.error();
  auto report = host.report_then_stop(50s);
  ASSERT_TRUE(report.has_value()) << "the page never reported";
  json r = *report;

  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["status"], json::parse(R"j({"installed":true,"loggedIn":false,"version":"9.9.9 (Claude Code)"})j"));
  EXPECT_EQ(r["missing"], "login");
  EXPECT_EQ(r["callout"], "login");
  EXPECT_EQ(r["calloutLive"], "polite");
  EXPECT_EQ(r["calloutHeading"], "Sign in to Claude Code");
  EXPECT_EQ(r["calloutButtons"], json({"Sign in in Terminal", "Check again"}));
  EXPECT_EQ(r["compact"], "");
  // The sign-in button opened the terminal job, which started the CLI with no arguments.
  bool login_seen = eventually([&] {
    for (const auto& c : s.calls())
      if (c["shape"] == "login") return true;
    return false;
  });
  EXPECT_TRUE(login_seen);
  claude::set_settings(claude::Settings{std::string("https://api.tavlo.studio")});
  EXPECT_EQ(r["buttonsClosed"], json({"Show details (5)", "Open in Terminal"})) << r.dump();
  EXPECT_EQ(r["expanded"], "true");
  // Standard output in its order; the standard-error record may come anywhere among them.
  std::vector<std::string> before = r["rowsBeforeStop"];
  std::vector<std::string> out_rows;
  for (const auto& row : before)
    if (row != "attenzione") out_rows.push_back(row);
  EXPECT_EQ(out_rows, (std::vector<std::string>{"uno", "▸ Read index.html", "due", "tre"})) << r.dump();
  EXPECT_NE(std::find(before.begin(), before.end(), "attenzione"), before.end()) << r.dump();
  EXPECT_TRUE(r["stop"].is_null());
  std::vector<std::string> rows = r["rows"];
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "Closed with code ?.") << r.dump();
  // The two streams reach the channel on two reader threads with no order between them: standard output keeps
  // its own order with the start first, the standard-error record keeps its own, and the exit comes after all
  // of standard output (the page waited for the standard-error record before it stopped the run).
  std::vector<std::string> kinds = r["kinds"];
  std::vector<std::string> out_kinds, err_kinds;
  for (const auto& k : kinds) (k == "stderr" ? err_kinds : out_kinds).push_back(k);
  EXPECT_EQ(out_kinds, (std::vector<std::string>{"start", "text", "tool", "text", "text", "exit"})) << r.dump();
  EXPECT_EQ(err_kinds, std::vector<std::string>{"stderr"}) << r.dump();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), "exit") << r.dump();
  EXPECT_EQ(r["buttonsOpen"], json({"Hide details", "Open in Terminal"}));
  EXPECT_EQ(r["stopAgain"], "la sessione è già finita");
  for (int pid : pids_in(pids)) EXPECT_TRUE(eventually([&] { return !running(pid); })) << "survivor " << pid;
}

// A real child's output reaches the page as it was written, line by line: a line split between two reads
// in the middle of a character, one longer than a read whose reads end inside characters, blank lines
// dropped, a byte that is not UTF-8 replaced, an unended last line, the standard-error record, and the end
// record after every line.
TEST(ClaudePage, StreamLinesArriveWholeAcrossReads) {
  if (!page_tools_present()) GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work;
  auto page = build_page(fs::path(TAVLO_SOURCE_DIR) / "tests/claude/page/lines.ts", work.path());
  ASSERT_TRUE(page.has_value()) << page.error();

  StandIn s;
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "è✓🎉";  // 180,000 bytes: reads of 64 KiB end inside characters
  const std::string split = R"({"type":"assistant","text":"caffé ✓"})";
  const std::string longest = R"({"type":"long","text":")" + wide + R"("})";
  s.script({{"stream",
             {{"do",
               {{{"out", R"({"type":"assistant","text":"caff)"}},
                {{"out_hex", "c3"}},
                {{"drained", true}},
                {{"out_hex", "a9"}},
                {{"out", " ✓\"}\n\n   \n"}},
                {{"out", longest + "\r\n"}},
                {{"out", R"({"type":"odd","text":"a)"}},
                {{"out_hex", "ff"}},
                {{"out", "b\"}\n"}},
                {{"err", "attenzione\n"}},
                {{"drained", true}},
                {{"out", R"({"type":"last"})"}},
                {{"exit", 3}}}}}}});
  auto project = s.project();

  PageHost host(page_host_settings(work / "data"));
  host.on_command([project](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command != "run_stream") return false;
    auto ch = app.channel(r, r.json_body()->value("onEvent", json()));
    if (!ch) return respond(shell::Reply::fail(ch.error())), true;
    auto id = claude::start_claude_stream({"-p", "--output-format", "stream-json", "--verbose"}, project, "x", {}, *ch);
    respond(id ? shell::Reply::ok(*id) : shell::Reply::fail(id.error()));
    return true;
  });
  auto started = host.start(page_manifest("test.tavlo.claude-lines"),
                            page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                        {{"/page.js", {"text/javascript", page->script}}}));
  ASSERT_TRUE(started.has_value()) << started.error();
  auto report = host.report_then_stop(50s);
  ASSERT_TRUE(report.has_value()) << "the page never reported";
  json r = *report;
  ASSERT_FALSE(r.contains("error")) << r.dump();

  std::vector<json> out, err;
  for (const auto& m : r["messages"]) {
    ASSERT_TRUE(m.is_string()) << m.dump();
    (m.get<std::string>().find("app.stderr") != std::string::npos ? err : out).push_back(m);
  }
  const std::vector<json> expected = {split, longest, "{\"type\":\"odd\",\"text\":\"a\uFFFDb\"}",
                                      R"({"type":"last"})", R"({"code":3,"type":"app.exit"})"};
  ASSERT_EQ(out.size(), expected.size()) << json(out).dump().substr(0, 2000);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(out[i], expected[i]) << i << ": " << out[i].dump().substr(0, 300);
  EXPECT_EQ(err, std::vector<json>{R"({"text":"attenzione","type":"app.stderr"})"});
}

}  // namespace
}  // namespace tavlo::test
