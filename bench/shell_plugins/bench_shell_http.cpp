// Download throughput of the HTTP command set: a 50 MiB body from a loopback HTTPS server, in one run,
// alternating rounds, median of each:
//   the page through the set (the interface's own fetch wrapper)   vs  the same browser's own fetch of the
//   same address from the same page (target: at least 0.9 of it)
// and beside them curl on the same address, the set from the native side alone, and the browser's intake
// of a 50 MiB streamed reply of the command channel served from memory (no upstream at all).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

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

struct PageTimes {
  double http = -1, browser = -1, memory = -1;  // median seconds; negative when a road could not run
};

double median_of(const shell::json& runs) {
  std::vector<double> xs;
  for (const auto& ms : runs) xs.push_back(ms.get<double>() / 1000.0);
  return median(xs);
}

// Median times of the page's rounds: through the set, the browser's own fetch, the reply from memory.
PageTimes page_median(const std::string& url, const std::string& spki, std::size_t size, const std::string& want_sha) {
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
  host.on_command([size](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command != "from_memory") return false;
    respond(shell::Reply::stream(std::make_shared<FromMemory>(size)));
    return true;
  });
  auto started = host.start(
      manifest, test::page_assets("<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>",
                                  {{"/page.js", {"text/javascript", page->script}},
                                   {"/config.json", {"application/json", config}}},
                                  std::string(test::kPagePolicy) + " https://127.0.0.1:*"));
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
  t.http = median_of(r["runs"]);
  if (r["browserSize"] == size && r["browserSha"] == want_sha) t.browser = median_of(r["browserRuns"]);
  else std::fprintf(stderr, "the browser's own fetch received a different body\n");
  if (r["memorySize"] == size) t.memory = median_of(r["memoryRuns"]);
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
    res.set(test::http::field::access_control_allow_origin, "*");
    res.body() = big;
    return res;
  });
  const std::string url = server.url("/big.bin");

  // curl and the native side alternate; the page's three roads alternate within its own run.
  std::vector<double> curl_times, native_times;
  for (int i = 0; i < kRounds; ++i) {
    curl_times.push_back(curl_once(url));
    native_times.push_back(native_once(url, size, want));
  }
  const double c = median(curl_times), n = median(native_times);
  PageTimes pt = page_median(url, spki_hash(test::test_pki().server_cert), size, want);
  const double mib = size / 1048576.0;
  std::printf("50 MiB over loopback HTTPS, median of %d alternating rounds\n", kRounds);
  std::printf("  curl                         %8.1f MiB/s\n", mib / c);
  if (n > 0) std::printf("  http set, native side        %8.1f MiB/s  (%.2f of curl)\n", mib / n, c / n);
  if (pt.browser > 0) std::printf("  the browser's own fetch      %8.1f MiB/s  (%.2f of curl)\n", mib / pt.browser, c / pt.browser);
  bool met = false;
  if (pt.http > 0) {
    std::printf("  http set, from the page      %8.1f MiB/s  (%.2f of curl)\n", mib / pt.http, c / pt.http);
    if (pt.browser > 0) {
      const double ratio = pt.browser / pt.http;
      met = ratio >= 0.9;
      std::printf("  ratio page through the set / browser's own fetch: %.2f (target >= 0.90) %s\n", ratio,
                  met ? "met" : "NOT MET");
    }
  } else {
    std::printf("  http set, from the page: could not run\n");
  }
  if (pt.memory > 0)
    std::printf("  the browser's intake         %8.1f MiB/s  (a streamed reply from memory, no upstream)\n", mib / pt.memory);
  std::printf("verdict: %s\n", met ? "every target met" : "NOT every target met");
  return n > 0 && pt.http > 0 && pt.browser > 0 ? 0 : 1;
}
