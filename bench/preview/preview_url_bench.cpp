// preview_url_bench: the preview runner's delay between a development server printing its local address
// and the url message reaching the channel, over repeated runs (goal: median under 10 ms), and the memory
// and threads one running preview adds to the application process.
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

#include "preview/preview_runner.hpp"
#include "preview/project_store.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
struct Sink : shell::ChannelSink {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> url_at;
  std::optional<long long> printed_ns;
  bool exited = false;
  void channel_send(const std::string&, std::uint64_t, shell::json message) override {
    auto now = Clock::now();
    auto m = shell::json::parse(message.get<std::string>());
    std::lock_guard lock(mu);
    if (m["type"] == "url") url_at = now;
    if (m["type"] == "line" && url_at && !printed_ns) {
      std::string text = m["text"];
      printed_ns = std::stoll(text.substr(text.rfind(' ') + 1));
    }
    if (m["type"] == "exit") exited = true;
    cv.notify_all();
  }
  template <class P>
  bool wait(P pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), pred);
  }
};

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
    std::ofstream b(tmp / "bin/bun");
    b << "#!/bin/sh\nexec node '" << server.string() << "'\n";
  }
  fs::permissions(tmp / "bin/bun", fs::perms::owner_all);
  std::string path = (tmp / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);

  auto app = test::TestApp::make(tmp / "data");
  shell::Request req;
  cmd::Call call{*app, req};
  std::vector<double> ms;
  long rss_before = status_field("VmRSS:"), threads_before = status_field("Threads:");
  long rss_running = 0, threads_running = 0;
  for (int i = 0; i < runs; ++i) {
    auto sink = std::make_shared<Sink>();
    shell::Channel ch(sink, "main", 1);
    auto r = preview::preview_start(call, project.string(), "node", std::nullopt, ch);
    if (!r) {
      std::fprintf(stderr, "preview_start: %s\n", r.error().c_str());
      return 1;
    }
    if (!sink->wait([&] { return sink->printed_ns.has_value(); })) {
      std::fprintf(stderr, "no url message\n");
      preview::stop_all_previews();
      return 1;
    }
    auto printed = Clock::time_point(std::chrono::nanoseconds(*sink->printed_ns));
    ms.push_back(std::chrono::duration<double, std::milli>(*sink->url_at - printed).count());
    if (i == 0) {
      rss_running = status_field("VmRSS:");
      threads_running = status_field("Threads:");
    }
    (void)preview::preview_stop(call, project.string());
    sink->wait([&] { return sink->exited; });
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("preview url delay over %d runs: median %.3f ms, p90 %.3f ms, max %.3f ms (goal: median < 10 ms)\n",
              runs, at(0.5), at(0.9), ms.back());
  std::printf("one running preview: +%ld KiB resident, +%ld threads (preview thread and two readers)\n",
              rss_running - rss_before, threads_running - threads_before);
  return at(0.5) < 10.0 ? 0 : 2;
}
