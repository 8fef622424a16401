// cdp_eval_bench: the round trip of Runtime.evaluate on the review page through our DevTools client
// (websocket transport), against the same call made by playwright-core's CDP session on the same
// browser, in alternating rounds of `calls` calls each (playwright-core in a node process of its own per
// round). Figure: the median round trip, ours against playwright-core's (target: at most 1.0); the p99s
// beside it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_report.hpp"
#include "browser/browser.hpp"
#include "platform/process.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  tavlo::bench::Report report("cdp_eval_bench");
  const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
  test::TempDir dir;
  // The browser's and playwright-core's temporary folders (the browser, ended at the end, leaves its own
  // behind; playwright-core leaves its artifacts folder) go in one of ours, removed at the end. A short
  // name: the browser's socket path inside it must stay under 108 bytes.
  std::string tmp = (fs::temp_directory_path() / "tce-XXXXXX").string();
  if (!::mkdtemp(tmp.data())) {
    report.failed("Runtime.evaluate round trip", "no temporary folder");
    return report.finish();
  }
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } remove_tmp{tmp};
  ::setenv("TMPDIR", tmp.c_str(), 1);
  std::vector<std::string> args = {"--headless", "--host-resolver-rules=MAP * 127.0.0.1",
                                   "--proxy-server=http://127.0.0.1:9", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--disable-domain-reliability"};
  if (::geteuid() == 0) args.insert(args.end(), {"--no-sandbox", "--test-type"});
  auto found = devtools::find_browser();
  if (!found) {
    report.failed("Runtime.evaluate round trip", "no Chromium-family browser");
    return report.finish();
  }
  auto session = browser::launch_browser(found->path, dir / "profile", nullptr, {args});
  if (!session) {
    report.failed("Runtime.evaluate round trip", "launch: " + session.error());
    return report.finish();
  }
  auto& s = **session;
  const browser::json params = {{"expression", "1+1"}, {"returnByValue", true}};
  for (int i = 0; i < 50; ++i) (void)s.call("Runtime.evaluate", params, true);
  std::ifstream port_file(dir / "profile" / "DevToolsActivePort");
  std::string text((std::istreambuf_iterator<char>(port_file)), {});
  auto port = browser::read_devtools_port(text);
  std::vector<double> ours, ours_p99, peer, peer_p99;
  std::string failure;
  auto our_round = [&] {
    std::vector<double> t;
    for (int i = 0; i < calls; ++i) {
      auto t0 = Clock::now();
      auto r = s.call("Runtime.evaluate", params, true);
      t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (!r) failure = "evaluate: " + r.error();
    }
    std::sort(t.begin(), t.end());
    ours.push_back(t[t.size() / 2]);
    ours_p99.push_back(t[t.size() * 99 / 100]);
  };
  auto peer_round = [&] {
    if (!port) return void(failure = "no DevTools port");
    platform::ProcessOptions o;
    o.program = platform::find_on_path("node").value_or("/usr/bin/node");
    o.args = {std::string(TAVLO_SOURCE_DIR) + "/bench/browser/playwright_eval.mjs", std::string(TAVLO_SOURCE_DIR) + "/ui",
              "ws://127.0.0.1:" + std::to_string(port->first) + port->second, std::to_string(calls)};
    o.err = platform::Stdio::Inherit;
    auto node = platform::Process::spawn(o);
    std::string out;
    if (node) {
      platform::read_all(node->take_stdout(), out);
      (void)node->wait();
    }
    auto r = browser::json::parse(out, nullptr, false);
    if (!r.is_object()) return void(failure = "playwright-core did not run: " + out);
    peer.push_back(r["median_us"]);
    peer_p99.push_back(r["p99_us"]);
  };
  tavlo::bench::alternate(tavlo::bench::rounds(5), our_round, peer_round);
  s.end_process();
  if (!failure.empty()) {
    report.failed("Runtime.evaluate round trip", failure);
    return report.finish();
  }
  report.note("p99: ours " + std::to_string(tavlo::bench::median(ours_p99)) + " us, playwright-core " +
              std::to_string(tavlo::bench::median(peer_p99)) + " us (medians of the rounds)");
  report.figure("Runtime.evaluate round trip, median", "us", ours, peer, tavlo::bench::Better::Lower, 1.0);
  return report.finish();
}
