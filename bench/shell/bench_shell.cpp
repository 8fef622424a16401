// Figures of the desktop shell, each against a floor measured in the same run on the same browser, in
// alternating rounds (ours, floor, ours, floor, ...), each with its ratio and verdict:
//   small command round trip (median, p99)  vs  a bare request from the same page to a local HTTP server
//                                               (target: median within 1.2 times)
//   channel messages per second (200-byte messages, in order)
//   10 MiB raw-body round trip              vs  the same bytes posted to a local HTTP server (floor: half)
// Start-up and memory are measured with the real executable by bench/startup/bench_startup.mjs.
// Needs a display (xvfb-run -a -s '-screen 0 1920x1080x24' bench_shell).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "shell/host.hpp"
#include "support/host_fixture.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using json = nlohmann::json;

namespace {

constexpr const char* kOrigin = "https://tavlo.localhost";

// The floor's server: CORS for our origin and an echo of any POST.
class FloorServer {
 public:
  std::uint16_t port() const { return server_.port(); }

 private:
  void serve(tcp::socket s) {
    beast::flat_buffer buf;
    for (;;) {
      http::request_parser<http::vector_body<std::uint8_t>> parser;
      parser.body_limit(1ull << 31);
      boost::system::error_code ec;
      http::read(s, buf, parser, ec);
      if (ec) return;
      auto req = parser.release();
      http::response<http::vector_body<std::uint8_t>> res{http::status::ok, 11};
      res.set(http::field::access_control_allow_origin, kOrigin);
      if (req.method() == http::verb::options) {
        res.result(http::status::no_content);
        res.set(http::field::access_control_allow_methods, "POST");
        res.set(http::field::access_control_allow_headers, "content-type, x-tavlo-token");
        res.set(http::field::access_control_max_age, "7200");
      } else {
        res.set(http::field::content_type, req[http::field::content_type]);
        res.body() = std::move(req.body());
      }
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      http::write(s, res, ec);
      if (ec || !req.keep_alive()) return;
    }
  }
  test::LoopbackServer server_{[this](tcp::socket& s) {
    std::thread([this, s = std::move(s)]() mutable { serve(std::move(s)); }).detach();
  }};
};

const char* kBenchScript = R"JS(
const t = window.__TAVLO__;
const floor = document.documentElement.dataset.floor;
const post = (url, body, type, headers) => fetch(url, {method: 'POST', headers: Object.assign({'content-type': type}, headers || {}), body});
const invoke = (cmd, body) => post(`${t.ipc}/invoke/${cmd}`, body instanceof Uint8Array ? body : JSON.stringify(body),
  body instanceof Uint8Array ? 'application/octet-stream' : 'application/json', {'x-tavlo-token': t.token});
const stats = (xs) => { xs.sort((a, b) => a - b); return {median: xs[Math.floor(xs.length / 2)], p99: xs[Math.floor(xs.length * 0.99)]}; };
async function rounds(fn, n) { const out = []; for (let i = 0; i < n; i++) { const s = performance.now(); await fn(i); out.push(performance.now() - s); } return out; }
const channel = []; let want = 0, done = null;
window.__tavloListen((batch) => { for (const [k, id, m] of batch) if (k === 'c') { channel.push(m); if (channel.length === want && done) done(); } });
(async () => {
  const r = {};
  for (let i = 0; i < 50; i++) { await (await invoke('small', {i})).json(); await (await post(`${floor}/small`, JSON.stringify({i}), 'application/json')).text(); }
  // Alternating blocks, so that a change in the machine's load falls on both sides alike.
  const small = [], bare = [];
  for (let b = 0; b < 10; b++) {
    small.push(...await rounds(async (i) => { await (await invoke('small', {i, s: 'abc'})).json(); }, 100));
    bare.push(...await rounds(async (i) => { await (await post(`${floor}/small`, JSON.stringify({i, s: 'abc'}), 'application/json')).json(); }, 100));
  }
  r.small = stats(small); r.bare = stats(bare);
  const N = 200000;
  want = N;
  const finished = new Promise((res) => { done = res; });
  const s = performance.now();
  await invoke('stream', {count: N});
  await finished;
  r.channelPerSecond = N / ((performance.now() - s) / 1000);
  r.channelOrdered = channel.every((m, i) => m.i === i);
  const big = new Uint8Array(10 * 1024 * 1024);
  for (let i = 0; i < big.length; i++) big[i] = (i * 31) & 255;
  const raw = [], floorRaw = [];
  for (let i = 0; i < 5; i++) {
    raw.push(...await rounds(async () => { const b = new Uint8Array(await (await invoke('raw', big)).arrayBuffer()); if (b.length !== big.length) throw new Error('short'); }, 1));
    floorRaw.push(...await rounds(async () => { const b = new Uint8Array(await (await post(`${floor}/echo`, big, 'application/octet-stream')).arrayBuffer()); if (b.length !== big.length) throw new Error('short'); }, 1));
  }
  r.raw = stats(raw).median; r.floorRaw = stats(floorRaw).median;
  await invoke('report', r);
})().catch((e) => invoke('report', {error: String(e)}));
)JS";

}  // namespace

int main() {
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "needs a display: run it as  xvfb-run -a -s '-screen 0 1920x1080x24' bench_shell\n");
    return 2;
  }
  FloorServer floor;
  const std::string floor_origin = fmt::format("http://127.0.0.1:{}", floor.port());

  static const shell::Manifest manifest = test::page_manifest("bench.tavlo.shell");

  char tmpl[] = "/tmp/tavlo-bench-XXXXXX";
  fs::path data = mkdtemp(tmpl);
  test::PageHost host(test::page_host_settings(data, false, {}));
  host.on_command([](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command == "small") respond(shell::Reply::ok(*r.json_body()));
    else if (r.command == "raw") respond(shell::Reply::raw(std::move(std::get<shell::Bytes>(r.body))));
    else if (r.command == "stream") {
      auto ch = app.channel(r.window, json{{"__tavloChannel", 1}});
      int n = (*r.json_body())["count"];
      std::thread([ch = *ch, n, respond] {
        const std::string pad(180, 'x');
        for (int i = 0; i < n; ++i) ch.send(json{{"i", i}, {"p", pad}});
        respond(shell::Reply::ok(n));
      }).detach();
    } else {
      return false;
    }
    return true;
  });
  auto built = host.build(
      manifest,
      test::page_assets(fmt::format("<!doctype html><html data-floor=\"{}\"><title>Tavlo</title><body>Tavlo"
                                    "<script src=\"/bench.js\"></script></body></html>",
                                    floor_origin),
                        {{"/bench.js", {"text/javascript", kBenchScript}}},
                        fmt::format("default-src 'self'; script-src 'self'; connect-src 'self' {{}} {}", floor_origin)));
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  host.run();
  auto report = host.wait_report(180s);
  if (!report) {
    std::fprintf(stderr, "the page never reported\n");
    host.stop(1);
    return 1;
  }
  json r = *report;
  host.stop();
  std::error_code ec;
  fs::remove_all(data, ec);
  if (r.contains("error")) {
    std::fprintf(stderr, "page error: %s\n", r["error"].get<std::string>().c_str());
    return 1;
  }

  const double mib = 10.0 * 2;  // up and down
  const double raw_speed = mib / (r["raw"].get<double>() / 1000), floor_speed = mib / (r["floorRaw"].get<double>() / 1000);
  const double small_median = r["small"]["median"].get<double>(), bare_median = r["bare"]["median"].get<double>();
  const bool small_met = small_median / bare_median <= 1.2, raw_met = raw_speed / floor_speed >= 0.5;
  const bool ordered = r["channelOrdered"].get<bool>();
  std::printf("small command round trip    median %.2f ms, p99 %.2f ms   | bare request: median %.2f ms, p99 %.2f ms; "
              "ratio %.2f (target <= 1.20) %s\n",
              small_median, r["small"]["p99"].get<double>(), bare_median, r["bare"]["p99"].get<double>(),
              small_median / bare_median, small_met ? "met" : "NOT MET");
  std::printf("channel messages, 200 B     %.0f per second, in order: %s\n", r["channelPerSecond"].get<double>(),
              ordered ? "yes" : "NO");
  std::printf("10 MiB raw round trip       %.0f ms (%.0f MiB/s)          | local HTTP post: %.0f ms (%.0f MiB/s); "
              "ratio %.2f (target >= 0.50) %s\n",
              r["raw"].get<double>(), raw_speed, r["floorRaw"].get<double>(), floor_speed, raw_speed / floor_speed,
              raw_met ? "met" : "NOT MET");
  std::printf("verdict: %s\n", small_met && raw_met && ordered ? "every target met" : "NOT every target met");
  return 0;
}
