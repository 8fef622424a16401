// The desktop's proxy question against a resolver whose peer never answers: GNOME's resolver in
// automatic mode asks the PAC runner on the session bus, here a program that takes the runner's name
// and never replies. The program runs itself again on a private bus, with the desktop's settings in
// memory, so that nothing of the machine's own settings is read or changed.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/hung_dbus_service.hpp"

namespace tavlo::test {
namespace {

using namespace std::chrono_literals;
using shell::Reply;

TEST(DesktopProxy, Child) {
  if (!std::getenv("TAVLO_HUNG_PAC_RUNNER")) GTEST_SKIP() << "runs only as the child of the next test";
  HungDbusService runner(HUNG_DBUS_SERVICE, "org.gtk.GLib.PACRunner");
  ASSERT_TRUE(runner.ready());
  GSettings* settings = g_settings_new("org.gnome.system.proxy");
  ASSERT_TRUE(g_settings_set_string(settings, "mode", "auto"));
  ASSERT_TRUE(g_settings_set_string(settings, "autoconfig-url", "http://127.0.0.1:9/proxy.pac"));
  // Loopback is asked about too (it is left out by default).
  const gchar* none[] = {nullptr};
  ASSERT_TRUE(g_settings_set_strv(settings, "ignore-hosts", none));
  g_object_unref(settings);
  ASSERT_STREQ(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default()), "GProxyResolverGnome");

  test_pki();
  HttpsServer quick([](const HttpRequest& r) {
    HttpResponse res{http::status::ok, r.version()};
    res.body() = "quick";
    return res;
  });
  TempDir dir;
  auto app = TestApp::make(dir.path());
  auto set = shell::plugins::make_http_set();
  auto resources = shell::plugins::make_resources_set();
  shell::plugins::set_desktop_proxy_deadline(1500ms);

  PendingReplies waiting;
  constexpr int kWaiting = 12;  // three times the threads of the pool, and of the runtime
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kWaiting; ++i) {
    auto r = req({{"url", quick.url(fmt::format("/{}", i))}});
    r.command = "plugin:http|fetch";
    set->handle(*app, r, "fetch", waiting.responder());
  }

  // Meanwhile the runtime and the pool take work at once.
  EXPECT_TRUE(takes_work_at_once(app->runtime(), 1s));
  EXPECT_TRUE(takes_work_at_once(app->blocking_pool(), 1s));
  EXPECT_EQ(waiting.count(), 0u) << "a request went on before the resolver's deadline";

  // Past the deadline each request goes direct, as after a failed lookup.
  ASSERT_TRUE(waiting.wait_for(kWaiting, 20s)) << waiting.count() << " of " << kWaiting << " requests went on";
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1500ms);
  const auto replies = waiting.replies();
  for (const auto& r : replies) ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
  auto sent = req({{"rid", replies.front().value}});
  sent.command = "plugin:http|fetch_send";
  Reply head = call_set(*app, *set, "fetch_send", sent);
  ASSERT_EQ(head.kind, Reply::Kind::Json) << head.error;
  EXPECT_EQ(head.value["status"], 200);
  for (const auto& r : replies) call_set(*app, *resources, "close", req({{"rid", r.value}}));
}

TEST(DesktopProxy, AResolverThatNeverAnswersHoldsNoThread) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = "env";
  for (const char* v : {"DBUS_SESSION_BUS_ADDRESS", "https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                        "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    command += fmt::format(" -u {}", v);
  command += fmt::format(
      " GSETTINGS_BACKEND=memory GIO_USE_PROXY_RESOLVER=gnome XDG_CURRENT_DESKTOP=GNOME TAVLO_HUNG_PAC_RUNNER=1"
      " dbus-run-session -- '{}' --gtest_filter=DesktopProxy.Child 2>&1",
      self);
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace tavlo::test
