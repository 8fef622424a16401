// Download throughput of the HTTP command set into a real page: a 50 MiB body from a loopback HTTPS server,
// in rounds that rotate which road goes first, median of each:
//   the page through the set (the interface's own fetch wrapper)  vs  curl on the same address     (>= 0.8)
//                                                                 vs  the browser's intake of a 50 MiB
//                                                                     streamed reply of the command channel
//                                                                     served from memory (no upstream)  (>= 0.9)
// and beside them, for scale, the same browser's own fetch of the same address (its certificate accepted by
// its key) and the set from the native side alone.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "bench_report.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/host_fixture.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

double median(std::vector<double> xs) {
  if (xs.empty()) return -1;
  std::sort(xs.begin(), xs.end());
  return xs.size() % 2 ? xs[xs.size() / 2] : (xs[xs.size() / 2 - 1] + xs[xs.size() / 2]) / 2;
}

// The base64 SHA-256 of the server certificate's public key, which the browser is told to accept.
std::string spki_hash(const fs::path& cert_file) {
  FILE* f = std::fopen(cert_file.c_str(), "r");
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) return {};
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(der, n, digest, &len, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  X509_free(cert);
  unsigned char b64[64] = {0};
  EVP_EncodeBlock(b64, digest, 32);
  return reinterpret_cast<char*>(b64);
}

// One curl download of the address, in seconds.
double curl_once(const std::string& url) {
  {
    std::string cmd = fmt::format("curl -s --cacert '{}' -o /dev/null -w '%{{time_total}}' '{}'",
                                  test::test_pki().ca_cert.string(), url);
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[64] = {0};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ::pclose(p);
    buf[n] = 0;
    return std::atof(buf);
  }
}

// One download through the set from the native side, in seconds.
double native_once(const std::string& url, std::size_t size, const std::string& want_sha) {
  test::TempDir d;
  auto app = test::TestApp::make(d.path());
  auto set = shell::plugins::make_http_set();
  auto resources = shell::plugins::make_resources_set();
  std::vector<double> times;
  for (int i = 0; i < 1; ++i) {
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
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    test::call_set(*app, *resources, "close", test::req({{"rid", rid}}));
    if (i == 0 && test::sha256_hex(all.data(), all.size()) != want_sha) {
      std::fprintf(stderr, "the native side received a different body\n");
      return -1;
    }
  }
  return median(times);
}

// The page's rounds: MiB/s per round of each road, or the reason they could not run.
std::expected<shell::json, std::string> page_rounds(const std::string& url, const std::string& spki, std::size_t size,
                                                    int rounds) {
  if (!test::page_tools_present()) return std::unexpected(std::string("needs the interface's node modules and chromium"));
  test::TempDir work;
  auto page = test::build_page(fs::path(TAVLO_SOURCE_DIR) / "bench/shell_plugins/page/entry.ts", work.path());
  if (!page) return std::unexpected(page.error());
  std::string config = shell::json{{"url", url}, {"rounds", rounds}, {"size", size}}.dump();
  static shell::Manifest manifest = [] {
    shell::Manifest m = test::page_manifest("bench.tavlo.http");
    m.version = "0.0.53";
    return m;
  }();
  auto settings = test::page_host_settings(work / "data");
  // The browser's own fetch reaches the same server: its certificate is accepted by its key.
  settings.extra_args.push_back("--ignore-certificate-errors-spki-list=" + spki);
  test::PageHost host(std::move(settings));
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
  std::vector<std::thread> curls;
  host.on_command([size, url, &curls](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command == "from_memory") {
      respond(shell::Reply::stream(std::make_shared<FromMemory>(size)));
      return true;
    }
    if (r.command == "curl_round") {
      curls.emplace_back([url, respond] { respond(shell::Reply::ok(1000 * curl_once(url))); });
      return true;
    }
    return false;
  });
  auto started = host.start(
      manifest, test::page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                  {{"/page.js", {"text/javascript", page->script}},
                                   {"/config.json", {"application/json", config}}},
                                  std::string(test::kPagePolicy) + " https://127.0.0.1:*"));
  if (!started) return std::unexpected("host: " + started.error());
  auto report = host.wait_report(600s);
  host.stop();
  for (auto& t : curls) t.join();
  if (!report) return std::unexpected(std::string("the page never reported"));
  if (report->contains("error")) return std::unexpected((*report)["error"].get<std::string>());
  return *report;
}

}  // namespace

int main() {
  bench::Report report("bench_shell_http");
  test::test_pki();
  const std::size_t size = 50u << 20;
  std::string big(size, '\0');
  std::mt19937_64 rng(9);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    auto v = rng();
    std::memcpy(big.data() + i, &v, 8);
  }
  const std::string want = test::sha256_hex(big.data(), big.size());
  // The same bytes for every request, never copied (a copy of 50 MiB into fresh memory took 35-45 ms
  // before the first byte, a cost of this server that the page's intake from memory never pays).
  test::HttpsServer server([&](const test::HttpRequest& r) {
    test::SpanResponse res{test::http::status::ok, r.version()};
    res.set(test::http::field::content_type, "application/octet-stream");
    res.set(test::http::field::access_control_allow_origin, "*");
    res.body() = {big.data(), big.size()};
    return res;
  });
  const std::string url = server.url("/big.bin");
  const int rounds = bench::rounds(5);
  const double mib = size / 1048576.0;

  const double native = native_once(url, size, want);
  auto page = page_rounds(url, spki_hash(test::test_pki().server_cert), size, rounds);
  std::printf("50 MiB over loopback HTTPS into a real page, %d rotating rounds\n", rounds);
  if (!page) {
    report.failed("50 MiB through the HTTP set into the page", page.error());
    return report.finish();
  }
  const auto& r = *page;
  auto runs = [&](const char* road) { return r["runs"][road].get<std::vector<double>>(); };
  const auto& sums = r["sums"];
  if (sums.value("ours", std::string()) != want) {
    report.failed("50 MiB through the HTTP set into the page", "the page received a different body");
    return report.finish();
  }
  if (native > 0) report.note("the set from the native side alone: " + std::to_string(mib / native) + " MiB/s (one round)");
  if (sums.value("browser", std::string()) == want)
    report.note("the browser's own fetch of the same address: " + std::to_string(bench::median(runs("browser"))) + " MiB/s");
  report.figure("50 MiB through the HTTP set into the page vs curl", "MiB/s", runs("ours"), runs("curl"), bench::Better::Higher, 0.8);
  report.figure("50 MiB through the HTTP set vs the page's intake", "MiB/s", runs("ours"), runs("memory"), bench::Better::Higher, 0.9);
  return report.finish();
}
