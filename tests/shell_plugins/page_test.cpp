// From a real page in the application's window (the real host with Debian's chromium, headless):
// the interface's wrappers drive the command sets through the command channel and its grant checks.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/files.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A plain HTTP server standing for the web shop's sign-in page.
LoopbackServer::Serve sign_in_page() {
  return one_request_each([](const StringRequest& req) {
    StringResponse res{http::status::ok, 11};
    res.set(http::field::content_type, "text/html");
    res.body() = req.target() == "/signin"
                     ? "<!doctype html><title>Accedi</title><script>location.href = '/result?bridge=' + "
                       "typeof window.__TAVLO__ + '&listen=' + typeof window.__tavloListen;</script>"
                     : "<!doctype html><title>done</title>";
    return res;
  });
}

TEST(Page, CommandSetsFromARealPage) {
  if (!page_tools_present()) GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work, home;
  // The page script, bundled with the interface's wrappers.
  auto page = build_page(fs::path(TAVLO_SOURCE_DIR) / "tests/shell_plugins/page/entry.ts", work.path());
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_FALSE(page->script.empty());

  use_home(home.path());
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents/brief.txt") << "the brief";
  // The open dialog: a stand-in that picks the brief.
  fs::path dialog = work / "dialog";
  std::ofstream(dialog) << "#!/bin/sh\necho '" << (home / "Documents/brief.txt").string() << "'\n";
  fs::permissions(dialog, fs::perms::owner_all);
  ::setenv("TAVLO_DIALOG_PROGRAM", dialog.c_str(), 1);

  // A release-server-like HTTPS peer with a 50 MiB body.
  std::string big(50u << 20, '\0');
  std::mt19937_64 rng(5);
  for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
    auto v = rng();
    std::memcpy(big.data() + i, &v, 8);
  }
  HttpsServer server([&](const HttpRequest& r) {
    HttpResponse res{http::status::ok, r.version()};
    if (r.target() == "/big") res.body() = r[http::field::authorization] == "Bearer t" ? big : "no token";
    else res.body() = r.body();
    return res;
  });
  const std::string config = json{{"big", server.url("/big")}, {"echo", server.url("/echo")}}.dump();

  auto close_prevented = std::make_shared<std::promise<void>>();
  shell::Manifest manifest = page_manifest("test.tavlo.sets");
  manifest.version = "0.0.53";
  PageHost host(page_host_settings(work / "data"));
  host.builder().command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  host.on_command([close_prevented](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command == "close_prevented") close_prevented->set_value();
    else return false;
    respond(shell::Reply::ok(nullptr));
    return true;
  });
  auto started = host.start(
      manifest, page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                            {{"/page.js", {"text/javascript", page->script}},
                             {"/config.json", {"application/json", config}}}));
  ASSERT_TRUE(started.has_value()) << started.error();
  shell::App& app = host.app();
  auto report = host.wait_report(50s);
  const bool reported = report.has_value();
  json r = reported ? *report : json();

  // A close request of the main window goes to its page, which holds it back.
  bool held = false;
  if (reported && app.close_window("main")) {
    held = close_prevented->get_future().wait_for(20s) == std::future_status::ready;
    std::this_thread::sleep_for(300ms);
  }
  bool main_stays = app.has_window("main");

  // A sign-in window: a page from the web, which finds no bridge to the shell at all. Its script tells
  // what it sees by navigating, and the window's navigation filter reads it.
  LoopbackServer web(sign_in_page());
  std::promise<std::string> seen;
  std::once_flag once;
  shell::WindowOptions o;
  o.label = "sign-in-1";
  o.url = fmt::format("http://127.0.0.1:{}/signin", web.port());
  o.remote = true;
  o.width = 520;
  o.height = 760;
  o.navigation_filter = [&](const std::string& url) {
    if (url.find("/result?") != std::string::npos) std::call_once(once, [&] { seen.set_value(url); });
    return url.rfind("http://127.0.0.1:", 0) == 0;
  };
  auto created = app.create_window(o);
  auto seen_f = seen.get_future();
  bool signin_seen = created && seen_f.wait_for(20s) == std::future_status::ready;
  std::string signin = signin_seen ? seen_f.get() : std::string();
  host.stop();
  ::unsetenv("TAVLO_DIALOG_PROGRAM");
  ASSERT_TRUE(reported) << "the page never reported";

  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["storesRead"], "{\"token\":\"è\"}");
  EXPECT_EQ(r["storesExists"], true);
  EXPECT_NE(r["docBefore"].get<std::string>().find("plugin:fs|read_text_file not allowed"), std::string::npos)
      << r["docBefore"];
  EXPECT_EQ(r["picked"], (home / "Documents/brief.txt").string());
  EXPECT_EQ(r["docAfter"], "the brief");
  EXPECT_NE(r["plainHttp"].get<std::string>().find("plugin:http|fetch not allowed"), std::string::npos)
      << r["plainHttp"];
  // Port 8787 on this machine passes the scope: whatever happens next is the network's answer.
  EXPECT_EQ(r["localHttp"].get<std::string>().find("not allowed"), std::string::npos) << r["localHttp"];
  EXPECT_EQ(r["bigStatus"], 200);
  EXPECT_EQ(r["bigSize"], big.size());
  EXPECT_EQ(r["bigSha"], sha256_hex(big));
  EXPECT_EQ(r["echo"], json({0, 1, 2, 255}));
  EXPECT_EQ(r["echoFile"], json({7, 0, 255, 0xC3, 0xA8}));
  EXPECT_EQ(r["echoEmptyFile"], 0);
  EXPECT_EQ(r["streamedSha"], sha256_hex(big));
  EXPECT_EQ(r["json"], json({{"a", "è"}}));
  EXPECT_EQ(r["usedAfterJson"], true);
  EXPECT_EQ(r["streamLockedAfterJson"], true);
  EXPECT_EQ(r["secondRead"], "TypeError");
  EXPECT_EQ(r["text"], "riga è");
  EXPECT_EQ(r["blobSize"], 3);
  EXPECT_EQ(r["mixedFirst"], 100);
  EXPECT_EQ(r["mixedRest"], "TypeError");
  EXPECT_EQ(r["fileSize"], 4);
  EXPECT_EQ(r["tail"], json({6, 7, 8}));
  EXPECT_EQ(r["calls"], json({"c.webm"}));
  EXPECT_EQ(slurp(work / "data/stores/account.json"), "{\"token\":\"è\"}");
  EXPECT_TRUE(held) << "the page did not hear its close request";
  EXPECT_TRUE(main_stays);
  ASSERT_TRUE(signin_seen) << (created ? "the sign-in page never reported" : created.error());
  EXPECT_NE(signin.find("bridge=undefined&listen=undefined"), std::string::npos) << signin;
}

}  // namespace
}  // namespace tavlo::test
