// Small commands and large bodies from a real page of the application's window, idle and with twenty
// long commands in flight (eight streamed HTTP bodies left open, twelve commands the native side holds):
//   small command round trip (median, p99)  busy vs idle  (verdict: busy p99 within 3x idle p99 + 5 ms)
//   16 MiB raw body round trip (best of 3)  busy vs idle  (verdict: busy throughput at least half of idle)
// Runs headless; needs the interface's node modules (to bundle the page) and chromium.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/host_fixture.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Commands the page's handler holds until "release".
class Holder {
 public:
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

}  // namespace

int main() {
  if (!test::page_tools_present()) {
    std::fprintf(stderr, "needs the interface's node modules (cd ui && npm ci) and chromium\n");
    return 2;
  }
  test::test_pki();
  test::TempDir work;
  auto page = test::build_page(fs::path(TAVLO_SOURCE_DIR) / "bench/shell_plugins/page_many/entry.ts", work.path());
  if (!page) {
    std::fprintf(stderr, "%s", page.error().c_str());
    return 1;
  }
  test::EndlessServer endless;
  const std::string config = shell::json{{"endless", endless.url("/endless")}}.dump();
  auto holder = std::make_shared<Holder>();
  test::PageHost host(test::page_host_settings(work.path() / "data"));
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
  shell::Manifest manifest = test::page_manifest("bench.tavlo.many");
  auto started = host.start(manifest, test::page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                                        {{"/page.js", {"text/javascript", page->script}},
                                                         {"/config.json", {"application/json", config}}}));
  if (!started) {
    std::fprintf(stderr, "host: %s\n", started.error().c_str());
    return 1;
  }
  auto report = host.wait_report(300s);
  holder->release();
  host.stop();
  if (!report || report->contains("error")) {
    std::fprintf(stderr, "the page run failed: %s\n", report ? report->dump().c_str() : "no report");
    return 1;
  }
  const auto& r = *report;
  const double idle_med = r["idle"]["median"], idle_p99 = r["idle"]["p99"];
  const double busy_med = r["busy"]["median"], busy_p99 = r["busy"]["p99"];
  const double mib = r["bigBytes"].get<double>() / (1 << 20);
  // A round trip carries the body both ways.
  const double idle_mibs = 2 * mib / (r["largeIdleMs"].get<double>() / 1000.0);
  const double busy_mibs = 2 * mib / (r["largeBusyMs"].get<double>() / 1000.0);
  const bool small_ok = busy_p99 <= 3 * idle_p99 + 5;
  const bool large_ok = busy_mibs >= 0.5 * idle_mibs;
  std::printf("small command round trip, idle                   median %6.2f ms  p99 %6.2f ms\n", idle_med, idle_p99);
  std::printf("small command round trip, 20 long ones in flight median %6.2f ms  p99 %6.2f ms  (p99 %.2fx idle; "
              "bound 3x + 5 ms: %s)\n",
              busy_med, busy_p99, busy_p99 / idle_p99, small_ok ? "ok" : "WORSE");
  std::printf("%.0f MiB raw round trip, idle                     %7.1f MiB/s\n", mib, idle_mibs);
  std::printf("%.0f MiB raw round trip, 20 long ones in flight   %7.1f MiB/s  (%.2f of idle; bound 0.50: %s)\n", mib,
              busy_mibs, busy_mibs / idle_mibs, large_ok ? "ok" : "WORSE");
  return small_ok && large_ok ? 0 : 3;
}
