// A page that stops reading a body stops the transfer: from a real page in the application's window
// (the real host with Debian's chromium, headless), the interface's fetch wrapper cancels one endless
// download through the body's reader and two through their AbortSignal (one while reading the whole
// body at once), and the loopback HTTPS server sees every connection end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include <fmt/format.h>

#include "shell/host.hpp"
#include "shell/manifest.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PageAbort, StoppingTheBodyEndsTheTransfer) {
  const fs::path ui = fs::path(TAVLO_SOURCE_DIR) / "ui";
  if (!fs::exists(ui / "node_modules/.bin/vite") || !fs::exists("/usr/bin/chromium"))
    GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work;
  std::string build = fmt::format(
      "cd '{}' && TAVLO_PAGE_OUT='{}' node_modules/.bin/vite build --config '{}' >'{}' 2>&1", ui.string(),
      (work / "out").string(), (fs::path(TAVLO_SOURCE_DIR) / "tests/shell_plugins/page_abort/vite.config.mjs").string(),
      (work / "vite.log").string());
  ASSERT_EQ(std::system(build.c_str()), 0) << slurp(work / "vite.log");
  const std::string script = slurp(work / "out/page.js");

  EndlessServer endless;
  const std::string config = json{{"endless", endless.url("/endless")}}.dump();
  shell::Manifest manifest;
  manifest.product_name = "Tavlo";
  manifest.version = "0.0.53";
  manifest.identifier = "test.tavlo.abort";
  manifest.main_window.label = "main";
  manifest.main_window.url = "index.html";
  manifest.main_window.title = "Tavlo";
  manifest.main_window.width = 1200;
  manifest.main_window.height = 660;

  auto report = std::make_shared<std::promise<json>>();
  shell::Builder b;
  shell::HostSettings s;
  s.headless = true;
  s.data_dir = work / "data";
  s.browser = "/usr/bin/chromium";
  s.extra_args = {"--host-resolver-rules=MAP * 127.0.0.1", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-first-run",
                  "--disable-domain-reliability", "--password-store=basic"};
  if (::geteuid() == 0) {
    s.extra_args.push_back("--no-sandbox");
    s.extra_args.push_back("--test-type");
  }
  b.settings(s);
  b.command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  b.invoke_handler([report](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command != "report") return false;
    report->set_value(*r.json_body());
    respond(shell::Reply::ok(nullptr));
    return true;
  });
  shell::Context ctx{&manifest, [&](std::string_view path, std::string_view ipc) {
                       shell::ServedAsset a;
                       a.path = std::string(path);
                       std::string body;
                       if (path == "/page.js") {
                         a.content_type = "text/javascript";
                         body = script;
                       } else if (path == "/config.json") {
                         a.content_type = "application/json";
                         body = config;
                       } else {
                         a.content_type = "text/html; charset=utf-8";
                         a.csp = fmt::format("default-src 'self'; script-src 'self'; connect-src 'self' {}", ipc);
                         body = "<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>";
                       }
                       a.body.assign(body.begin(), body.end());
                       return a;
                     }};
  auto host = b.build(ctx, {"tavlo"});
  ASSERT_TRUE(host.has_value()) << host.error();
  shell::App& app = (*host)->app();
  std::thread loop([&] { (*host)->run([](shell::App&, shell::RunEvent, shell::ExitRequest*) {}); });
  auto f = report->get_future();
  bool reported = f.wait_for(40s) == std::future_status::ready;
  json r = reported ? f.get() : json();
  // All three transfers end while the page is still open: nothing but the page's stop ends them.
  bool ended = reported && endless.wait_ended(3, 20s);
  app.request_exit(0);
  loop.join();

  ASSERT_TRUE(reported) << "the page never reported";
  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["firstPart"], true);
  EXPECT_EQ(r["cancelled"], true);
  EXPECT_EQ(r["firstPart2"], true);
  EXPECT_EQ(r["aborted"], "AbortError");
  EXPECT_EQ(r["aborted3"], "AbortError");
  EXPECT_TRUE(ended) << "the server still sends after the page stopped reading";
}

}  // namespace
}  // namespace tavlo::test
