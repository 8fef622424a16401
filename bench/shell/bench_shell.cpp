// Figures of the desktop shell, each against a floor measured in the same run on the same browser:
//   small command round trip (median, p99)  vs  a bare request from the same page to a local HTTP server
//   channel messages per second (200-byte messages, in order)
//   10 MiB raw-body round trip              vs  the same bytes posted to a local HTTP server (floor: half)
//   start-up to first paint, memory (PSS)   vs  the same browser opening a static page in app mode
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

double now_epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// PSS of every process in the process group `pgid`, in MiB.
double group_pss_mib(int pgid) {
  double kib = 0;
  for (auto& e : fs::directory_iterator("/proc")) {
    auto name = e.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    int pid = std::stoi(name);
    if (getpgid(pid) != pgid) continue;
    std::ifstream in(e.path() / "smaps_rollup");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Pss:", 0) == 0) kib += std::stod(line.substr(4));
  }
  return kib / 1024.0;
}

// The floor's server: CORS for our origin, echo of any POST, a static page, and the paint report of
// the static page.
class FloorServer {
 public:
  std::uint16_t port() const { return server_.port(); }
  std::promise<double> paint;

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
      } else if (req.target() == "/static.html") {
        std::string page = fmt::format(
            "<!doctype html><title>static</title><body>static page<script>"
            "new PerformanceObserver((l) => {{ for (const e of l.getEntries()) if (e.name === 'first-paint') "
            "fetch('/paint', {{method: 'POST', body: String(performance.timeOrigin + e.startTime)}}); }})"
            ".observe({{type: 'paint', buffered: true}});</script>");
        res.set(http::field::content_type, "text/html");
        res.body().assign(page.begin(), page.end());
      } else if (req.target() == "/paint") {
        std::string t(req.body().begin(), req.body().end());
        try {
          paint.set_value(std::stod(t));
        } catch (...) {
        }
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
  r.firstPaint = await new Promise((res) => new PerformanceObserver((l) => {
    for (const e of l.getEntries()) if (e.name === 'first-paint') res(performance.timeOrigin + e.startTime);
  }).observe({type: 'paint', buffered: true}));
  // Memory is read while the page settles, before the runs below grow it.
  await invoke('painted', {});
  await new Promise((res) => setTimeout(res, 2000));
  for (let i = 0; i < 50; i++) { await (await invoke('small', {i})).json(); await (await post(`${floor}/small`, JSON.stringify({i}), 'application/json')).text(); }
  r.small = stats(await rounds(async (i) => { await (await invoke('small', {i, s: 'abc'})).json(); }, 1000));
  r.bare = stats(await rounds(async (i) => { await (await post(`${floor}/small`, JSON.stringify({i, s: 'abc'}), 'application/json')).json(); }, 1000));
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
  const raw = await rounds(async () => { const b = new Uint8Array(await (await invoke('raw', big)).arrayBuffer()); if (b.length !== big.length) throw new Error('short'); }, 5);
  const floorRaw = await rounds(async () => { const b = new Uint8Array(await (await post(`${floor}/echo`, big, 'application/octet-stream')).arrayBuffer()); if (b.length !== big.length) throw new Error('short'); }, 5);
  r.raw = stats(raw).median; r.floorRaw = stats(floorRaw).median;
  await invoke('report', r);
})().catch((e) => invoke('report', {error: String(e)}));
)JS";

// The same browser opening a static page in app mode: first paint and memory.
std::pair<double, double> floor_startup(FloorServer& server) {
  char tmpl[] = "/tmp/tavlo-bench-XXXXXX";
  fs::path profile = mkdtemp(tmpl);
  std::vector<std::string> args = {"/usr/bin/chromium", "--user-data-dir=" + profile.string(),
                                   fmt::format("--app=http://127.0.0.1:{}/static.html", server.port()), "--class=Tavlo",
                                   "--window-size=1200,660"};
  for (auto& f : test::test_browser_flags()) args.push_back(f);
  double t0 = now_epoch_ms();
  pid_t pid = test::spawn_quiet(args);
  if (pid <= 0) {
    std::fprintf(stderr, "could not start the browser\n");
    std::error_code ec;
    fs::remove_all(profile, ec);
    return {-1, -1};
  }
  auto f = server.paint.get_future();
  double paint = f.wait_for(30s) == std::future_status::ready ? f.get() - t0 : -1;
  std::this_thread::sleep_for(1500ms);  // settled, as for the application
  double pss = group_pss_mib(pid);
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  kill(-pid, SIGKILL);
  std::error_code ec;
  fs::remove_all(profile, ec);
  return {paint, pss};
}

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
  auto settled_pss = std::make_shared<std::promise<double>>();
  test::PageHost host(test::page_host_settings(data, false, {}));
  host.on_command([settled_pss](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command == "painted") {
      std::thread([&app, settled_pss] {
        std::this_thread::sleep_for(1500ms);
        settled_pss->set_value(group_pss_mib(shell::web_view_pid(app)));
      }).detach();
      respond(shell::Reply::ok(nullptr));
    } else if (r.command == "small") respond(shell::Reply::ok(*r.json_body()));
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
  const double t0 = now_epoch_ms();
  host.run();
  auto report = host.wait_report(180s);
  if (!report) {
    std::fprintf(stderr, "the page never reported\n");
    host.stop(1);
    return 1;
  }
  json r = *report;
  const double app_pss = settled_pss->get_future().get();
  host.stop();
  std::error_code ec;
  fs::remove_all(data, ec);
  if (r.contains("error")) {
    std::fprintf(stderr, "page error: %s\n", r["error"].get<std::string>().c_str());
    return 1;
  }
  auto [floor_paint, floor_pss] = floor_startup(floor);

  const double mib = 10.0 * 2;  // up and down
  const double raw_speed = mib / (r["raw"].get<double>() / 1000), floor_speed = mib / (r["floorRaw"].get<double>() / 1000);
  std::printf("small command round trip    median %.2f ms, p99 %.2f ms   | bare request: median %.2f ms, p99 %.2f ms\n",
              r["small"]["median"].get<double>(), r["small"]["p99"].get<double>(), r["bare"]["median"].get<double>(),
              r["bare"]["p99"].get<double>());
  std::printf("channel messages, 200 B     %.0f per second, in order: %s\n", r["channelPerSecond"].get<double>(),
              r["channelOrdered"].get<bool>() ? "yes" : "NO");
  std::printf("10 MiB raw round trip       %.0f ms (%.0f MiB/s)          | local HTTP post: %.0f ms (%.0f MiB/s); "
              "ratio %.2f (floor 0.50) %s\n",
              r["raw"].get<double>(), raw_speed, r["floorRaw"].get<double>(), floor_speed, raw_speed / floor_speed,
              raw_speed / floor_speed >= 0.5 ? "ok" : "BELOW");
  std::printf("start-up to first paint     %.0f ms                       | static page in app mode: %.0f ms\n",
              r["firstPaint"].is_number() ? r["firstPaint"].get<double>() - t0 : -1.0, floor_paint);
  std::printf("memory (PSS, browser)       %.0f MiB                      | static page in app mode: %.0f MiB\n",
              app_pss, floor_pss);
  return 0;
}
