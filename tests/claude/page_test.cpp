// From a real page in the application's window (the real host with Debian's chromium, headless): a run started
// through the interface's Claude bridge fills the run log in stream order, and a stop through the bridge ends it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <future>

#include <fmt/format.h>

#include "archivio/state.hpp"
#include "claude/cli.hpp"
#include "claude/commands.hpp"
#include "main/dispatch.hpp"
#include "shell/host.hpp"
#include "shell/manifest.hpp"
#include "stand_in.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace tavlo::test {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const shell::Manifest& page_manifest() {
  static const shell::Manifest m = [] {
    shell::Manifest m;
    m.product_name = "Tavlo";
    m.version = "0.0.53";
    m.identifier = "test.tavlo.claude";
    m.main_window.label = "main";
    m.main_window.url = "index.html";
    m.main_window.title = "Tavlo";
    m.main_window.width = 1200;
    m.main_window.height = 660;
    return m;
  }();
  return m;
}

std::vector<std::string> browser_flags() {
  std::vector<std::string> f = {"--host-resolver-rules=MAP * 127.0.0.1", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--no-first-run",
                                "--disable-domain-reliability", "--password-store=basic", "--lang=en-US"};
  if (::geteuid() == 0) {
    f.push_back("--no-sandbox");
    f.push_back("--test-type");
  }
  return f;
}

TEST(ClaudePage, RunLogFillsInOrderAndAStopEndsIt) {
  const fs::path ui = fs::path(TAVLO_SOURCE_DIR) / "ui";
  if (!fs::exists(ui / "node_modules/.bin/vite") || !fs::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work;
  std::string build = fmt::format(
      "cd '{}' && TAVLO_PAGE_OUT='{}' node_modules/.bin/vite build --config '{}' >'{}' 2>&1", ui.string(),
      (work / "out").string(), (fs::path(TAVLO_SOURCE_DIR) / "tests/claude/page/vite.config.mjs").string(),
      (work / "vite.log").string());
  ASSERT_EQ(std::system(build.c_str()), 0) << slurp(work / "vite.log");
  std::string script = slurp(work / "out/page.js");
  std::string style;
  for (const auto& e : fs::directory_iterator(work / "out"))
    if (e.path().extension() == ".css") style += slurp(e.path());
  ASSERT_FALSE(script.empty());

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

  archivio::Archivio state;
  auto report = std::make_shared<std::promise<json>>();
  shell::Builder b;
  shell::HostSettings hs;
  hs.headless = true;
  hs.data_dir = work / "data";
  hs.browser = "/usr/bin/chromium";
  hs.extra_args = browser_flags();
  b.settings(hs);
  auto entries = std::make_shared<std::vector<cmd::CommandEntry>>(claude::claude_commands());
  b.invoke_handler([report, entries, &state](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command == "report") {
      report->set_value(*r.json_body());
      respond(shell::Reply::ok(nullptr));
      return true;
    }
    for (const auto& e : *entries)
      if (e.name == r.command) {
        cmd::run_entry(app, state, e, std::move(r), std::move(respond));
        return true;
      }
    return false;
  });
  shell::Context ctx{&page_manifest(), [&](std::string_view path, std::string_view ipc) {
                       shell::ServedAsset a;
                       a.path = std::string(path);
                       std::string body;
                       if (path == "/page.js") {
                         a.content_type = "text/javascript";
                         body = script;
                       } else if (path == "/page.css") {
                         a.content_type = "text/css";
                         body = style;
                       } else if (path == "/config.json") {
                         a.content_type = "application/json";
                         body = config;
                       } else {
                         a.content_type = "text/html; charset=utf-8";
                         a.csp = fmt::format(
                             "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' {}",
                             ipc);
                         body = "<!doctype html><title>Tavlo</title><link rel=stylesheet href=/page.css>"
                                "<script type=module src=/page.js></script>";
                       }
                       a.body.assign(body.begin(), body.end());
                       return a;
                     }};
  auto host = b.build(ctx, {"tavlo"});
  ASSERT_TRUE(host.has_value()) << host.error();
  shell::App& app = (*host)->app();
  std::thread loop([&] { (*host)->run([](shell::App&, shell::RunEvent, shell::ExitRequest*) {}); });
  auto f = report->get_future();
  bool reported = f.wait_for(50s) == std::future_status::ready;
  json r = reported ? f.get() : json();
  app.request_exit(0);
  loop.join();
  ASSERT_TRUE(reported) << "the page never reported";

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
  EXPECT_EQ(r["kinds"].front(), "start");
  EXPECT_EQ(r["buttonsOpen"], json({"Hide details", "Open in Terminal"}));
  EXPECT_EQ(r["stopAgain"], "la sessione è già finita");
  for (int pid : pids_in(pids)) EXPECT_TRUE(eventually([&] { return !running(pid); })) << "survivor " << pid;
}

}  // namespace
}  // namespace tavlo::test
