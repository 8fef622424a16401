// Download throughput of the HTTP command set in one run against curl: a 50 MiB body from a loopback
// HTTPS server, fetched by curl, by the set from the native side, and from a real page (headless
// chromium, the interface's own fetch wrapper). Best of three rounds each; the page's target is at
// least 0.8 of curl. For scale it also shows how fast the browser takes in a 50 MiB streamed reply of
// the command channel that the native side serves from memory: no page can read faster than that.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/host_fixture.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

double mib_per_s(std::size_t bytes, double seconds) { return bytes / 1048576.0 / seconds; }

double curl_best(const std::string& url) {
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    std::string cmd = fmt::format("curl -s --cacert '{}' -o /dev/null -w '%{{time_total}}' '{}'",
                                  test::test_pki().ca_cert.string(), url);
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[64] = {0};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    buf[n] = 0;
    best = std::min(best, std::atof(buf));
  }
  return best;
}

double native_best(const std::string& url, std::size_t size, const std::string& want_sha) {
  test::TempDir d;
  auto app = test::TestApp::make(d.path());
  auto set = shell::plugins::make_http_set();
  auto resources = shell::plugins::make_resources_set();
  double best = 1e9;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto rid = test::call_set(*app, *set, "fetch", test::req({{"url", url}})).value;
    test::call_set(*app, *set, "fetch_send", test::req({{"rid", rid}}));
    shell::Bytes all;
    all.reserve(size);
    for (;;) {
      auto r = test::call_set(*app, *set, "fetch_read_body", test::req({{"rid", rid}}));
      if (r.kind != shell::Reply::Kind::Raw || r.bytes.empty()) break;
      all.insert(all.end(), r.bytes.begin(), r.bytes.end());
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    test::call_set(*app, *resources, "close", test::req({{"rid", rid}}));
    if (i == 0 && test::sha256_hex(all.data(), all.size()) != want_sha) {
      std::fprintf(stderr, "the native side received a different body\n");
      return -1;
    }
  }
  return best;
}

struct PageTimes {
  double http = -1, memory = -1;  // best seconds; negative when the page could not run
};

double best_of(const shell::json& runs) {
  double best = 1e9;
  for (const auto& ms : runs) best = std::min(best, ms.get<double>() / 1000.0);
  return best;
}

// Best times of the page's rounds: through the set, and the streamed reply from memory.
PageTimes page_best(const std::string& url, std::size_t size, const std::string& want_sha) {
  if (!test::page_tools_present()) return {};
  test::TempDir work;
  auto page = test::build_page(fs::path(TAVLO_SOURCE_DIR) / "bench/shell_plugins/page/entry.ts", work.path());
  if (!page) {
    std::fprintf(stderr, "%s", page.error().c_str());
    return {};
  }
  std::string config = shell::json{{"url", url}, {"rounds", kRounds}}.dump();
  static shell::Manifest manifest = [] {
    shell::Manifest m = test::page_manifest("bench.tavlo.http");
    m.version = "0.0.53";
    return m;
  }();
  test::PageHost host(test::page_host_settings(work / "data"));
  host.builder().command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  // The browser's own intake: `size` bytes as a streamed reply in parts of 4 MiB, as the set streams.
  struct FromMemory : shell::ReplySource {
    std::size_t left;
    explicit FromMemory(std::size_t n) : left(n) {}
    void pull(Deliver deliver) override {
      if (left == 0) return deliver({{}, true, {}});
      std::size_t n = std::min<std::size_t>(left, 4u << 20);
      left -= n;
      deliver({shell::Bytes(n, 7), false, {}});
    }
    void cancel() override {}
  };
  host.on_command([size](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command != "from_memory") return false;
    respond(shell::Reply::stream(std::make_shared<FromMemory>(size)));
    return true;
  });
  auto started = host.start(
      manifest, test::page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                  {{"/page.js", {"text/javascript", page->script}},
                                   {"/config.json", {"application/json", config}}}));
  if (!started) {
    std::fprintf(stderr, "host: %s\n", started.error().c_str());
    return {};
  }
  auto report = host.wait_report(120s);
  bool ok = report.has_value();
  shell::json r = ok ? *report : shell::json();
  host.stop();
  if (!ok || r.contains("error") || r["size"] != size || r["sha"] != want_sha) {
    std::fprintf(stderr, "the page run failed: %s\n", r.dump().c_str());
    return {};
  }
  PageTimes t;
  t.http = best_of(r["runs"]);
  if (r["memorySize"] == size) t.memory = best_of(r["memoryRuns"]);
  return t;
}

}  // namespace

int main() {
  test::test_pki();
  const std::size_t size = 50u << 20;
  std::string big(size, '\0');
  std::mt19937_64 rng(9);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    auto v = rng();
    std::memcpy(big.data() + i, &v, 8);
  }
  const std::string want = test::sha256_hex(big.data(), big.size());
  test::HttpsServer server([&](const test::HttpRequest& r) {
    test::HttpResponse res{test::http::status::ok, r.version()};
    res.set(test::http::field::content_type, "application/octet-stream");
    res.body() = big;
    return res;
  });
  const std::string url = server.url("/big.bin");

  double c = curl_best(url);
  double n = native_best(url, size, want);
  PageTimes pt = page_best(url, size, want);
  double p = pt.http;
  std::printf("50 MiB over loopback HTTPS, best of %d\n", kRounds);
  std::printf("  curl                    %8.1f MiB/s\n", mib_per_s(size, c));
  if (n > 0) std::printf("  http set, native side   %8.1f MiB/s  (%.2f of curl)\n", mib_per_s(size, n), c / n);
  if (p > 0) {
    std::printf("  http set, from the page %8.1f MiB/s  (%.2f of curl; target 0.80: %s)\n", mib_per_s(size, p),
                c / p, c / p >= 0.8 ? "met" : "not met");
  } else {
    std::printf("  http set, from the page: could not run\n");
  }
  if (pt.memory > 0)
    std::printf("  the browser's intake    %8.1f MiB/s  (a streamed reply from memory, no upstream)\n",
                mib_per_s(size, pt.memory));
  return n > 0 && p > 0 ? 0 : 1;
}
