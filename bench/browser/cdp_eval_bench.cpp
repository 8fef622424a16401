// cdp_eval_bench: the round trip of Runtime.evaluate on the review page through our DevTools client
// (websocket transport), against the same call made by playwright-core's CDP session on the same
// browser in the same run. Goal: our median no slower than playwright-core's (ratio <= 1).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "browser/browser.hpp"
#include "platform/process.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  test::TempDir dir;
  std::vector<std::string> args = {"--headless", "--host-resolver-rules=MAP * 127.0.0.1",
                                   "--proxy-server=http://127.0.0.1:9", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--disable-domain-reliability"};
  if (::geteuid() == 0) args.insert(args.end(), {"--no-sandbox", "--test-type"});
  auto found = devtools::find_browser();
  if (!found) {
    std::fprintf(stderr, "no Chromium-family browser\n");
    return 1;
  }
  auto session = browser::launch_browser(found->path, dir / "profile", nullptr, {args});
  if (!session) {
    std::fprintf(stderr, "launch: %s\n", session.error().c_str());
    return 1;
  }
  auto& s = **session;
  const browser::json params = {{"expression", "1+1"}, {"returnByValue", true}};
  for (int i = 0; i < 50; ++i) (void)s.call("Runtime.evaluate", params, true);
  std::vector<double> ours;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto r = s.call("Runtime.evaluate", params, true);
    ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!r) {
      std::fprintf(stderr, "evaluate: %s\n", r.error().c_str());
      s.end_process();
      return 1;
    }
  }
  std::sort(ours.begin(), ours.end());

  std::ifstream port_file(dir / "profile" / "DevToolsActivePort");
  std::string text((std::istreambuf_iterator<char>(port_file)), {});
  auto port = browser::read_devtools_port(text);
  platform::ProcessOptions o;
  o.program = platform::find_on_path("node").value_or("/usr/bin/node");
  o.args = {std::string(TAVLO_SOURCE_DIR) + "/bench/browser/playwright_eval.mjs", std::string(TAVLO_SOURCE_DIR) + "/ui",
            "ws://127.0.0.1:" + std::to_string(port->first) + port->second, std::to_string(runs)};
  o.err = platform::Stdio::Inherit;
  auto node = platform::Process::spawn(o);
  std::string out;
  if (node) {
    platform::read_all(node->take_stdout(), out);
    (void)node->wait();
  }
  s.end_process();
  auto peer = browser::json::parse(out, nullptr, false);
  const double median = ours[ours.size() / 2], p99 = ours[ours.size() * 99 / 100];
  std::printf("Runtime.evaluate round trip, %d calls\n", runs);
  std::printf("  tavlo devtools::Client   median %8.1f us   p99 %8.1f us\n", median, p99);
  if (!peer.is_object()) {
    std::printf("  playwright-core     (did not run: %s)\n", out.c_str());
    return 1;
  }
  const double pm = peer["median_us"], pp = peer["p99_us"];
  std::printf("  playwright-core     median %8.1f us   p99 %8.1f us\n", pm, pp);
  std::printf("  ratio (ours / playwright-core) median %.2f  p99 %.2f  (goal <= 1)\n", median / pm, p99 / pp);
  return 0;
}
