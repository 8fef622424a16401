// Streamed-run lines into a real page: 200,000 stream-json lines of 200 bytes from the stand-in CLI through
// the streamed runner to a channel of the page (the interface's own door, ui/src/lib/shell), against the
// same stand-in piped into cat on the native side, in alternating rounds. Figure: lines per second, ours
// against the pipe into cat (target: at least 0.9); beside it the latency from a line's write (its stamp)
// to its arrival in the page.
//
//   claude_stream_bench [lines]      (needs the interface's node modules and chromium)
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_report.hpp"
#include "claude/runs.hpp"
#include "platform/process.hpp"
#include "support/host_fixture.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

const std::vector<std::string> kArgs = {"-p", "--output-format", "stream-json", "--verbose"};

// The stand-in into cat, in seconds; negative when it failed.
double floor_once(const fs::path& claude) {
  platform::ProcessOptions floor;
  floor.program = "/bin/sh";
  std::string cmd = "printf x | '" + claude.string() + "'";
  for (const auto& a : kArgs) cmd += " '" + a + "'";
  floor.args = {"-c", cmd + " | /bin/cat > /dev/null"};
  floor.out = platform::Stdio::Null;
  floor.err = platform::Stdio::Inherit;
  auto t0 = Clock::now();
  auto p = platform::Process::spawn(floor);
  if (!p) return -1;
  auto status = p->wait();
  if (!status || status->code != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Where the time goes: the channel's messages pass through here on their way to the page's socket, and
// the moment of the last one is kept (the native side's part of a round).
class Timing : public shell::ChannelSink {
 public:
  explicit Timing(std::shared_ptr<shell::ChannelSink> inner) : inner_(std::move(inner)), start_(Clock::now()) {}
  void channel_send(const std::string& window, std::uint64_t id, json message) override {
    last_ = Clock::now();
    if (inner_) inner_->channel_send(window, id, std::move(message));
  }
  void channel_send_all(const std::string& window, std::uint64_t id, std::vector<json> messages) override {
    last_ = Clock::now();
    if (inner_) inner_->channel_send_all(window, id, std::move(messages));
  }
  void channel_send_lines(const std::string& window, std::uint64_t id, std::string lines) override {
    last_ = Clock::now();
    handed_.fetch_add(1);
    if (inner_) inner_->channel_send_lines(window, id, std::move(lines));
  }
  // How many times the run handed its channel lines (once per read of the CLI's output).
  int handed() const { return handed_.load(); }
  double last_ms() const { return std::chrono::duration<double, std::milli>(last_.load() - start_).count(); }

 private:
  std::shared_ptr<shell::ChannelSink> inner_;
  Clock::time_point start_;
  std::atomic<Clock::time_point> last_{Clock::time_point()};
  std::atomic<int> handed_{0};
};

}  // namespace

int main(int argc, char** argv) {
  bench::Report report("claude_stream_bench");
  const int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
  if (!test::page_tools_present()) {
    report.failed("Claude stream lines into the page", "needs the interface's node modules and chromium");
    return report.finish();
  }
  test::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_symlink(FAKE_CLAUDE, dir / "bin" / "claude");
  std::ofstream(dir / "bin" / "claude.script.json")
      << json{{"stream", {{"do", {{{"stamped", lines}, {"size", 200}}}}}}}.dump();
  ::setenv("PATH", ((dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str(), 1);

  fs::create_directories(dir / "work");
  auto page = test::build_page(fs::path(TAVLO_SOURCE_DIR) / "bench/claude/page/entry.ts", dir / "work");
  if (!page) {
    report.failed("Claude stream lines into the page", page.error());
    return report.finish();
  }
  const int rounds = bench::rounds(5);
  const json config = {{"lines", lines}, {"rounds", rounds}};
  static const shell::Manifest manifest = test::page_manifest("bench.tavlo.claude");
  test::PageHost host(test::page_host_settings(dir / "data"));
  std::vector<std::thread> floors;
  std::vector<std::shared_ptr<Timing>> timings;
  const fs::path workdir = dir.path();
  host.on_command([&floors, &timings, workdir](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command == "run_stream") {
      auto ch = app.channel(r, r.json_body()->value("onEvent", json()));
      if (!ch) return respond(shell::Reply::fail(ch.error())), true;
      timings.push_back(std::make_shared<Timing>(r.channels));
      auto id = claude::start_claude_stream(kArgs, workdir, "x", {}, ch->through(timings.back()));
      respond(id ? shell::Reply::ok(*id) : shell::Reply::fail(id.error()));
      return true;
    }
    if (r.command == "floor_round") {
      floors.emplace_back([workdir, respond] {
        const double s = floor_once(workdir / "bin" / "claude");
        respond(s > 0 ? shell::Reply::ok(s) : shell::Reply::fail("the stand-in piped into cat failed"));
      });
      return true;
    }
    return false;
  });
  auto started = host.start(
      manifest, test::page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                  {{"/page.js", {"text/javascript", page->script}}, {"/config.json", {"application/json", config.dump()}}}));
  if (!started) {
    report.failed("Claude stream lines into the page", "host: " + started.error());
    return report.finish();
  }
  auto got = host.wait_report(900s);
  host.stop(got ? 0 : 1);
  for (auto& t : floors) t.join();
  if (!got || got->contains("error")) {
    report.failed("Claude stream lines into the page", got ? got->value("error", std::string()) : "the page never reported");
    return report.finish();
  }
  const json& r = *got;
  std::printf("%d stream-json lines of 200 bytes, %d alternating rounds\n", lines, rounds);
  if (!r.value("complete", false)) {
    report.failed("Claude stream lines into the page", "lines were missing");
    return report.finish();
  }
  report.note(fmt::format("latency from a line's write to the page: median {:.2f} ms, p99 {:.2f} ms",
                          r.value("latencyMedian", -1.0), r.value("latencyP99", -1.0)));
  std::vector<double> native;
  for (const auto& t : timings) native.push_back(t->last_ms());
  const auto& page_ms = r["ms"];
  std::string rounds_text;
  std::string reads_text;
  for (std::size_t i = 0; i < native.size() && i < page_ms.size(); ++i) {
    rounds_text += fmt::format(" {:.0f}/{:.0f}", native[i], page_ms[i].get<double>());
    reads_text += fmt::format(" {}", timings[i]->handed());
  }
  report.note("per run, ms from the command to the native side's last line / to the page's last line:" + rounds_text);
  report.note("per run, the hand-overs of lines (one per read of the CLI's output):" + reads_text);
  report.figure("Claude stream lines into the page vs the pipe into cat", "lines/s", r["ours"].get<std::vector<double>>(),
                r["floor"].get<std::vector<double>>(), bench::Better::Higher, 0.9);
  return report.finish();
}
