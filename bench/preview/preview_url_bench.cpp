// preview_url_bench: the preview runner's delay between a development server printing its local address
// and the url message reaching the channel, against the same server's line read from its pipe by a bare
// reader (a thread blocked in read), in alternating runs. Figure: the median delay, ours against the bare
// reader's (target: at most 3.0); beside it the absolute goal (median under 10 ms), and the memory and
// threads one running preview adds to the application process.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_report.hpp"
#include "platform/process.hpp"
#include "preview/preview_runner.hpp"
#include "preview/project_store.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// Collects what one preview run sends over its channel while the main thread waits on cv. The
// fields are written and tested under mu, and each run needs a fresh Sink because its flags are
// never reset.
struct Sink : shell::ChannelSink {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> url_at;
  std::optional<long long> printed_ns;
  bool exited = false;
  void channel_send(const std::string&, std::uint64_t, shell::json message) override {
    // The clock is read before parsing and locking, so neither adds to the measured delay.
    auto now = Clock::now();
    // The message is a JSON string whose content is itself JSON, hence the second parse.
    auto m = shell::json::parse(message.get<std::string>());
    std::lock_guard lock(mu);
    if (m["type"] == "url") url_at = now;
    // Only the first line that follows the url message is used for the stamp, so a set printed_ns
    // implies that url_at is set too. The stamp is the number after the line's last space.
    if (m["type"] == "line" && url_at && !printed_ns) {
      std::string text = m["text"];
      printed_ns = std::stoll(text.substr(text.rfind(' ') + 1));
    }
    if (m["type"] == "exit") exited = true;
    cv.notify_all();
  }
  template <class P>
  bool wait(P pred) {
    // pred runs with mu held, so it may read the fields directly but must not lock mu. The result
    // is false if it still fails after 20 seconds.
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), pred);
  }
};

// name must include the colon. stol skips the padding and stops at the unit, so "VmRSS:   51234
// kB" gives 51234; a missing field gives -1.
long status_field(const char* name) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::string(name).size()));
  return -1;
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  test::TempDir tmp;
  fs::path home = tmp / "home";
  ::setenv("HOME", home.c_str(), 1);
  fs::path project = home / "Tavlo/Bench/Sito";
  fs::create_directories(project / "node_modules");
  fs::create_directories(tmp / "bin");
  { std::ofstream(project / "package.json") << "{}"; }
  { std::ofstream(project / "bun.lockb"); }
  fs::path server = fs::path(TAVLO_SOURCE_DIR) / "bench/preview/server.js";
  {
    // exec replaces the shell with node, so no extra shell process stays between the runner and
    // the server.
    std::ofstream b(tmp / "bin/bun");
    b << "#!/bin/sh\nexec node '" << server.string() << "'\n";
  }
  fs::permissions(tmp / "bin/bun", fs::perms::owner_all);
  // The temporary directory goes first so that this bun is found before an installed one.
  std::string path = (tmp / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);

  auto app = test::TestApp::make(tmp / "data");
  shell::Request req;
  cmd::Call call{*app, req};
  // The peer: the same server, its output read by a bare reader; the delay from the stamp to the read.
  auto bare_once = [&]() -> double {
    platform::ProcessOptions o;
    o.program = platform::find_on_path("node").value_or("/usr/bin/node");
    o.args = {server.string()};
    o.out = platform::Stdio::Pipe;
    o.err = platform::Stdio::Null;
    auto p = platform::Process::spawn(o);
    if (!p) return -1;
    std::string text;
    char buf[4096];
    double delay = -1;
    while (delay < 0) {
      const ssize_t n = ::read(p->stdout_fd(), buf, sizeof buf);
      // End of output or a read error leaves delay at -1, which main reports as a failure.
      if (n <= 0) break;
      const auto now = Clock::now();
      text.append(buf, static_cast<std::size_t>(n));
      if (auto at = text.find("Local:"); at != std::string::npos) {
        auto end = text.find('\n', at);
        // The stamp ends the line, so a partial line could give a truncated number; the loop reads
        // on and times the read that completes it.
        if (end == std::string::npos) continue;
        auto line = text.substr(at, end - at);
        auto printed = Clock::time_point(std::chrono::nanoseconds(std::stoll(line.substr(line.rfind(' ') + 1))));
        delay = std::chrono::duration<double, std::milli>(now - printed).count();
      }
    }
    // The kill comes first because wait would otherwise last as long as the server runs.
    p->kill_tree();
    (void)p->wait();
    return delay;
  };
  std::vector<double> ms, bare;
  long rss_before = status_field("VmRSS:"), threads_before = status_field("Threads:");
  long rss_running = 0, threads_running = 0;
  bench::Report report("preview_url_bench");
  for (int i = 0; i < runs; ++i) {
    // The order flips each run (ours, bare, then bare, ours), so neither side always goes first.
    if (i % 2 == 1) bare.push_back(bare_once());
    auto sink = std::make_shared<Sink>();
    shell::Channel ch(sink, "main", 1);
    auto r = preview::preview_start(call, project.string(), "node", std::nullopt, ch);
    if (!r) {
      report.failed("preview url delay", "preview_start: " + r.error());
      return report.finish();
    }
    if (!sink->wait([&] { return sink->printed_ns.has_value(); })) {
      preview::stop_all_previews();
      report.failed("preview url delay", "no url message");
      return report.finish();
    }
    auto printed = Clock::time_point(std::chrono::nanoseconds(*sink->printed_ns));
    ms.push_back(std::chrono::duration<double, std::milli>(*sink->url_at - printed).count());
    // Sampled while the first preview still runs, so that the difference from the earlier baseline
    // holds one preview and no leftovers of previous runs.
    if (i == 0) {
      rss_running = status_field("VmRSS:");
      threads_running = status_field("Threads:");
    }
    (void)preview::preview_stop(call, project.string());
    // Lets the preview end before the next measurement starts; a timeout here is ignored.
    sink->wait([&] { return sink->exited; });
    if (i % 2 == 0) bare.push_back(bare_once());
  }
  // One failed bare read fails the benchmark, since a -1 among the delays would lower the peer's
  // median.
  for (double d : bare)
    if (d < 0) {
      report.failed("preview url delay", "the bare reader did not see the address");
      return report.finish();
    }
  std::sort(ms.begin(), ms.end());
  // Needs ms sorted. With 30 runs, 0.5 picks index 15 and 0.9 index 27; min keeps a q of 1 inside
  // the array.
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  report.note(fmt::format("preview url delay over {} runs: median {:.3f} ms, p90 {:.3f} ms, max {:.3f} ms (goal: median under 10 ms)",
                          runs, at(0.5), at(0.9), ms.back()));
  report.note(fmt::format("one running preview: +{} KiB resident, +{} threads (preview thread and two readers)",
                          rss_running - rss_before, threads_running - threads_before));
  report.figure("preview url delay vs a bare pipe reader", "ms", ms, bare, bench::Better::Lower, 3.0);
  report.figure("preview url delay against a 10 ms goal", "ms", ms, {10.0}, bench::Better::Lower, 1.0);
  return report.finish();
}
