// Streams 200,000 stream-json lines of 200 bytes from the stand-in CLI through the streamed runner to a channel,
// and compares the rate with the stand-in piped into cat in the same run; also reports the latency from a
// line's write (its stamp) to its arrival on the channel.
//
//   claude_stream_bench <fake-claude> [lines]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "claude/runs.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Sink : public tavlo::shell::ChannelSink {
 public:
  void channel_send(const std::string&, std::uint64_t, nlohmann::json message) override {
    long long arrived = now_ns();
    const auto& text = message.get_ref<const std::string&>();
    auto t = text.find("\"t\":");
    if (t != std::string::npos) {
      latencies_.push_back(arrived - std::strtoll(text.c_str() + t + 4, nullptr, 10));
      return;
    }
    if (text.find("app.exit") != std::string::npos) {
      std::lock_guard lock(mu_);
      ended_ = Clock::now();
      done_ = true;
      cv_.notify_all();
    }
  }
  Clock::time_point wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    return ended_;
  }
  std::vector<long long> latencies_;  // written by the standard-output thread only

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  Clock::time_point ended_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <fake-claude> [lines]\n", argv[0]);
    return 2;
  }
  int lines = argc > 2 ? std::atoi(argv[2]) : 200000;
  char tmpl[] = "/tmp/tavlo-bench-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  fs::create_directories(dir / "bin");
  fs::create_symlink(fs::absolute(argv[1]), dir / "bin" / "claude");
  std::ofstream(dir / "bin" / "claude.script.json")
      << nlohmann::json{{"stream", {{"do", {{{"stamped", lines}, {"size", 200}}}}}}}.dump();
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  std::vector<std::string> args = {"-p", "--output-format", "stream-json", "--verbose"};

  // The floor: the stand-in into cat, in the same run.
  tavlo::platform::ProcessOptions floor;
  floor.program = "/bin/sh";
  std::string cmd = "printf x | '" + (dir / "bin" / "claude").string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  floor.args = {"-c", cmd + " | /bin/cat > /dev/null"};
  floor.out = tavlo::platform::Stdio::Null;
  floor.err = tavlo::platform::Stdio::Inherit;
  auto t0 = Clock::now();
  auto p = tavlo::platform::Process::spawn(floor);
  if (!p) return 1;
  auto floor_status = p->wait();
  if (!floor_status || floor_status->code != 0) {
    std::fprintf(stderr, "the floor run failed: %s\n", floor_status ? "exit code" : floor_status.error().c_str());
    return 1;
  }
  double floor_s = std::chrono::duration<double>(Clock::now() - t0).count();

  auto sink = std::make_shared<Sink>();
  tavlo::shell::Channel channel(sink, "main", 1);
  auto t1 = Clock::now();
  auto id = tavlo::claude::start_claude_stream(args, dir, "x", {}, channel);
  if (!id) {
    std::fprintf(stderr, "start: %s\n", id.error().c_str());
    return 1;
  }
  auto ended = sink->wait();
  double run_s = std::chrono::duration<double>(ended - t1).count();

  auto& lat = sink->latencies_;
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double q) { return lat.empty() ? 0.0 : lat[std::min(lat.size() - 1, std::size_t(q * lat.size()))] / 1e6; };
  std::printf("%s", fmt::format("lines: {} of {} (200 bytes each)\n", lat.size(), lines).c_str());
  std::printf("%s", fmt::format("stand-in | cat: {:.0f} lines/s\n", lines / floor_s).c_str());
  std::printf("%s", fmt::format("streamed run to channel: {:.0f} lines/s (ratio {:.2f}, target >= 0.90)\n",
                                lines / run_s, floor_s / run_s).c_str());
  std::printf("%s", fmt::format("latency write->channel: median {:.3f} ms, p99 {:.3f} ms (target p99 < 5 ms)\n",
                                pct(0.5), pct(0.99)).c_str());
  fs::remove_all(dir);
  return lat.size() == static_cast<std::size_t>(lines) ? 0 : 1;
}
