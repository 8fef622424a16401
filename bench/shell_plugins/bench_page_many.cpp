// Small commands and large bodies from a real page of the application's window, with twenty long commands
// in flight (eight streamed HTTP bodies left open, twelve commands the native side holds) against the same
// commands idle, on the same road, in alternating rounds:
//   small command round trip p99          busy vs idle  (target: at most 3.0)
//   16 MiB raw body round trip, MiB/s     busy vs idle  (target: at least 0.5)
// Runs headless; needs the interface's node modules (to bundle the page) and chromium.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "bench_report.hpp"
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
  const int rounds = bench::rounds(3);
  const std::string config = shell::json{{"endless", endless.url("/endless")}, {"rounds", rounds}}.dump();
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
  auto report = host.wait_report(600s);
  holder->release();
  host.stop();
  bench::Report out("bench_page_many");
  if (!report || report->contains("error")) {
    out.failed("small commands with twenty long ones in flight", report ? report->value("error", std::string()) : "no report");
    return out.finish();
  }
  const auto& r = *report;
  auto values = [](const shell::json& v) { return v.get<std::vector<double>>(); };
  std::printf("from a real page, %d alternating rounds, twenty long commands in flight (busy) against none (idle)\n", rounds);
  out.note("small command median: busy " + std::to_string(bench::median(values(r["busy"]["median"]))) + " ms, idle " +
           std::to_string(bench::median(values(r["idle"]["median"]))) + " ms");
  out.figure("small command round trip p99, busy vs idle", "ms", values(r["busy"]["p99"]), values(r["idle"]["p99"]),
             bench::Better::Lower, 3.0);
  out.figure("16 MiB raw round trip, busy vs idle", "MiB/s", values(r["busy"]["mibs"]), values(r["idle"]["mibs"]),
             bench::Better::Higher, 0.5);
  return out.finish();
}
