// Figures of the desktop shell from a real page of the application, on the interface's own door to the
// native side (ui/src/lib/shell), each against a peer measured from the same page in alternating rounds:
//   small command round trip, p50          vs  a bare WebSocket echo to a loopback server (<= 2.0)
//   channel messages, 200 B, in order     vs  a bare WebSocket sending as many such messages  (>= 0.5)
//   10 MiB raw round trip, MiB/s          vs  the same bytes posted to a loopback HTTP echo   (>= 0.5)
// Start-up and memory are measured with the real executable by bench/startup/bench_startup.mjs.
// Needs a display (xvfb-run -a -s '-screen 0 1920x1080x24' bench_shell), the interface's node modules and
// chromium.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "bench_report.hpp"
#include "shell/host.hpp"
#include "support/host_fixture.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using json = nlohmann::json;

namespace {

constexpr const char* kOrigin = "https://tavlo.localhost";

// The peers' server: an HTTP echo of any POST (with CORS for our origin) and two bare WebSockets: /echo
// answers each message with itself, /burst answers {"n": N} with N messages of 200 bytes.
class PeerServer {
 public:
  std::uint16_t port() const { return server_.port(); }

 private:
  static void websocket_session(tcp::socket s, http::request<http::string_body> req) {
    websocket::stream<tcp::socket> ws(std::move(s));
    boost::system::error_code ec;
    ws.accept(req, ec);
    if (ec) return;
    const bool burst = req.target() == "/burst";
    beast::flat_buffer buf;
    for (;;) {
      ws.read(buf, ec);
      if (ec) return;
      if (!burst) {
        ws.text(ws.got_text());
        ws.write(buf.data(), ec);
        buf.consume(buf.size());
        if (ec) return;
        continue;
      }
      const int n = json::parse(beast::buffers_to_string(buf.data()), nullptr, false).value("n", 0);
      buf.consume(buf.size());
      const std::string pad(180, 'x');
      ws.text(true);
      for (int i = 0; i < n && !ec; ++i) ws.write(boost::asio::buffer(json{{"i", i}, {"p", pad}}.dump()), ec);
      if (ec) return;
    }
  }

  static void serve(tcp::socket s) {
    boost::system::error_code nodelay;
    s.set_option(tcp::no_delay(true), nodelay);  // as the command channel's own sockets
    beast::flat_buffer buf;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(1ull << 31);
      boost::system::error_code ec;
      http::read(s, buf, parser, ec);
      if (ec) return;
      auto req = parser.release();
      if (websocket::is_upgrade(req)) return websocket_session(std::move(s), std::move(req));
      http::response<http::string_body> res{http::status::ok, 11};
      res.set(http::field::access_control_allow_origin, kOrigin);
      if (req.method() == http::verb::options) {
        res.result(http::status::no_content);
        res.set(http::field::access_control_allow_methods, "POST");
        res.set(http::field::access_control_allow_headers, "content-type");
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

  test::LoopbackServer server_{[](tcp::socket& s) { std::thread([s = std::move(s)]() mutable { serve(std::move(s)); }).detach(); }};
};

std::vector<double> numbers(const json& v) {
  std::vector<double> out;
  if (v.is_array())
    for (const auto& x : v) out.push_back(x.get<double>());
  return out;
}

}  // namespace

int main() {
  bench::Report report("bench_shell");
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "needs a display: run it as  xvfb-run -a -s '-screen 0 1920x1080x24' bench_shell\n");
    return 2;
  }
  if (!test::page_tools_present()) {
    std::fprintf(stderr, "needs the interface's node modules (cd ui && npm ci) and chromium\n");
    return 2;
  }
  PeerServer peers;
  const std::string floor = fmt::format("http://127.0.0.1:{}", peers.port());
  test::TempDir work;
  auto page = test::build_page(fs::path(TAVLO_SOURCE_DIR) / "bench/shell/page/entry.ts", work.path());
  if (!page) {
    std::fprintf(stderr, "%s", page.error().c_str());
    return 1;
  }
  const int rounds = bench::rounds(7);
  const json config = {{"floor", floor},
                       {"ws", fmt::format("ws://127.0.0.1:{}", peers.port())},
                       {"rounds", rounds},
                       {"calls", 200},
                       {"messages", 100000},
                       {"rawBytes", 10 << 20}};

  static const shell::Manifest manifest = test::page_manifest("bench.tavlo.shell");
  test::PageHost host(test::page_host_settings(work / "data", false));
  std::vector<std::thread> senders;
  host.on_command([&senders](shell::App& app, shell::Request& r, shell::Responder& respond) {
    if (r.command == "small") {
      respond(shell::Reply::ok(*r.json_body()));
    } else if (r.command == "raw") {
      respond(shell::Reply::raw(std::move(std::get<shell::Bytes>(r.body))));
    } else if (r.command == "stream") {
      const json& a = *r.json_body();
      auto ch = app.channel(r, a.value("onEvent", json()));
      if (!ch) {
        respond(shell::Reply::fail(ch.error()));
        return true;
      }
      const int n = a.value("count", 0);
      senders.emplace_back([ch = *ch, n, respond] {
        const std::string pad(180, 'x');
        for (int i = 0; i < n; ++i) ch.send(json{{"i", i}, {"p", pad}});
        respond(shell::Reply::ok(n));
      });
    } else {
      return false;
    }
    return true;
  });
  auto started = host.start(
      manifest, test::page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                  {{"/page.js", {"text/javascript", page->script}}, {"/config.json", {"application/json", config.dump()}}},
                                  std::string(test::kPagePolicy) + " " + floor + " " + fmt::format("ws://127.0.0.1:{}", peers.port())));
  if (!started) {
    std::fprintf(stderr, "host: %s\n", started.error().c_str());
    return 1;
  }
  auto got = host.wait_report(600s);
  host.stop(got ? 0 : 1);
  for (auto& t : senders) t.join();
  if (!got || got->contains("error")) {
    report.failed("the page's rounds", got ? got->value("error", std::string()) : "the page never reported");
    return report.finish();
  }
  const json& r = *got;
  std::printf("the desktop shell from a real page, %d alternating rounds (median [range] of the rounds)\n", rounds);
  report.figure("small command round trip, p50", "ms", numbers(r["small"]), numbers(r["bareSmall"]),
                bench::Better::Lower, 2.0);
  if (r.value("ordered", false))
    report.figure("channel messages of 200 B, in order", "/s", numbers(r["channel"]), numbers(r["burst"]),
                  bench::Better::Higher, 0.5);
  else
    report.failed("channel messages of 200 B, in order", "a message arrived out of order");
  report.figure("10 MiB raw round trip", "MiB/s", numbers(r["raw"]), numbers(r["post"]), bench::Better::Higher, 0.5);
  return report.finish();
}
