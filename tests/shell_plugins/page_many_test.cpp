// No number of long commands holds up another: from a real page in the application's window (the real
// host with Debian's chromium, headless), twenty long commands are in flight (eight streamed HTTP
// bodies left open, twelve commands the native side holds) when one small command is sent; it is
// answered at once, and raw bodies and whole streamed bodies still arrive intact meanwhile.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/host_fixture.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Commands the page's handler holds until "release" (or until the test's own deadline).
class Holder {
 public:
  ~Holder() { release(); }
  void hold(shell::Responder r) {
    std::lock_guard lock(mu_);
    held_.push_back(std::move(r));
    check();
  }
  void when_holding(std::size_t n, shell::Responder r) {
    std::lock_guard lock(mu_);
    want_ = n;
    waiting_ = std::move(r);
    check();
  }
  void release() {
    std::vector<shell::Responder> held;
    {
      std::lock_guard lock(mu_);
      held.swap(held_);
      if (waiting_) std::exchange(waiting_, nullptr)(shell::Reply::ok(held.size()));
    }
    for (auto& r : held) r(shell::Reply::ok(1));
  }

 private:
  void check() {
    if (waiting_ && held_.size() >= want_) std::exchange(waiting_, nullptr)(shell::Reply::ok(held_.size()));
  }
  std::mutex mu_;
  std::vector<shell::Responder> held_;
  std::size_t want_ = 0;
  shell::Responder waiting_;
};

TEST(PageMany, ASmallCommandAnswersWhileTwentyLongOnesAreInFlight) {
  if (!page_tools_present()) GTEST_SKIP() << "needs the interface's node modules and chromium";
  TempDir work;
  auto page = build_page(fs::path(TAVLO_SOURCE_DIR) / "tests/shell_plugins/page_many/entry.ts", work.path());
  ASSERT_TRUE(page.has_value()) << page.error();

  EndlessServer endless;
  HttpsServer small([](const HttpRequest&) {
    HttpResponse res{http::status::ok, 11};
    res.set(http::field::content_type, "text/plain");
    res.body() = std::string(300000, 's');
    return res;
  });
  const std::string config = json{{"endless", endless.url("/endless")}, {"small", small.url("/small")}}.dump();
  auto holder = std::make_shared<Holder>();
  PageHost host(page_host_settings(work / "data"));
  host.builder().command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  host.on_command([holder](shell::App&, shell::Request& req, shell::Responder& respond) {
    if (req.command == "hold") return holder->hold(std::move(respond)), true;
    if (req.command == "holding") {
      const auto* a = req.json_body();
      holder->when_holding(a ? a->value("count", 0u) : 0u, std::move(respond));
      return true;
    }
    if (req.command == "release") return holder->release(), respond(shell::Reply::ok(nullptr)), true;
    if (req.command == "quick") return respond(shell::Reply::ok("quick")), true;
    if (req.command == "echo_raw" && req.is_raw()) return respond(shell::Reply::raw(*req.raw_body())), true;
    return false;
  });
  shell::Manifest manifest = page_manifest("test.tavlo.many");
  auto started = host.start(manifest, page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                                  {{"/page.js", {"text/javascript", page->script}},
                                                   {"/config.json", {"application/json", config}}}));
  ASSERT_TRUE(started.has_value()) << started.error();
  // The held commands are let go after 20 s at the latest, so that a page stuck behind them reports.
  std::mutex mu;
  std::condition_variable cv;
  bool reported = false;
  std::thread deadline([&] {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 20s, [&] { return reported; })) holder->release();
  });
  auto report = host.wait_report(60s);
  {
    std::lock_guard lock(mu);
    reported = true;
  }
  cv.notify_all();
  deadline.join();
  host.stop();

  ASSERT_TRUE(report.has_value()) << "the page never reported";
  const json& r = *report;
  EXPECT_FALSE(r.contains("error")) << r.dump();
  EXPECT_EQ(r["quick"], "quick");
  std::printf("a small command with twenty long ones in flight: %.1f ms\n", r.value("quickMs", -1.0));
  // Held back by the long ones, it would have waited for the 20 s deadline.
  EXPECT_LT(r.value("quickMs", 1e9), 2000.0) << r.dump();
  EXPECT_EQ(r["rawIntact"], true);
  EXPECT_EQ(r["smallBody"], 300000);
  EXPECT_EQ(r["held"], 12);
  EXPECT_EQ(r["cancelled"], 8);
  EXPECT_TRUE(endless.wait_ended(8, 20s)) << "the open bodies did not end with the page's cancel";
}

}  // namespace
}  // namespace tavlo::test
