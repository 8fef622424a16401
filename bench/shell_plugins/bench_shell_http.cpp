// Download throughput of the HTTP command set in one run against curl: a 50 MiB body from a loopback
// HTTPS server, fetched by curl, by the set from the native side, and from a real page (headless
// chromium, the interface's own fetch wrapper). Best of three rounds each; the page's target is at
// least 0.8 of curl.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include <fmt/format.h>

#include "shell/host.hpp"
#include "shell/manifest.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"

using namespace tavlo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256(const void* data, std::size_t n) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data, n, md, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", md[i]);
  return hex;
}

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
    if (i == 0 && sha256(all.data(), all.size()) != want_sha) {
      std::fprintf(stderr, "the native side received a different body\n");
      return -1;
    }
  }
  return best;
}

std::vector<std::string> browser_flags() {
  std::vector<std::string> f = {"--host-resolver-rules=MAP * 127.0.0.1", "--disable-background-networking",
                                "--disable-component-update", "--disable-sync", "--no-first-run",
                                "--disable-domain-reliability", "--password-store=basic"};
  if (::geteuid() == 0) {
    f.push_back("--no-sandbox");
    f.push_back("--test-type");
  }
  return f;
}

// Best time of the page's rounds in seconds, or a negative number when the page could not run.
double page_best(const std::string& url, std::size_t size, const std::string& want_sha) {
  const fs::path ui = fs::path(TAVLO_SOURCE_DIR) / "ui";
  if (!fs::exists(ui / "node_modules/.bin/vite") || !fs::exists("/usr/bin/chromium")) return -1;
  test::TempDir work;
  std::string build = fmt::format(
      "cd '{}' && TAVLO_PAGE_OUT='{}' node_modules/.bin/vite build --config '{}' >'{}' 2>&1", ui.string(),
      (work / "out").string(), (fs::path(TAVLO_SOURCE_DIR) / "bench/shell_plugins/page/vite.config.mjs").string(),
      (work / "vite.log").string());
  if (std::system(build.c_str()) != 0) {
    std::fprintf(stderr, "%s", slurp(work / "vite.log").c_str());
    return -1;
  }
  std::string script = slurp(work / "out/page.js");
  std::string config = shell::json{{"url", url}, {"rounds", kRounds}}.dump();
  static shell::Manifest manifest = [] {
    shell::Manifest m;
    m.product_name = "Tavlo";
    m.version = "0.0.53";
    m.identifier = "bench.tavlo.http";
    m.main_window.label = "main";
    m.main_window.url = "index.html";
    m.main_window.title = "Tavlo";
    m.main_window.width = 1200;
    m.main_window.height = 660;
    return m;
  }();
  auto report = std::make_shared<std::promise<shell::json>>();
  shell::Builder b;
  shell::HostSettings s;
  s.headless = true;
  s.data_dir = work / "data";
  s.browser = "/usr/bin/chromium";
  s.extra_args = browser_flags();
  b.settings(s);
  b.command_sets([](shell::App& app) { return shell::make_command_sets(app); });
  b.invoke_handler([report](shell::App&, shell::Request& r, shell::Responder& respond) {
    if (r.command != "report") return false;
    report->set_value(*r.json_body());
    respond(shell::Reply::ok(nullptr));
    return true;
  });
  shell::Context ctx{&manifest, [&](std::string_view path, std::string_view ipc) {
                       shell::ServedAsset a;
                       a.path = std::string(path);
                       std::string body;
                       if (path == "/page.js") {
                         a.content_type = "text/javascript";
                         body = script;
                       } else if (path == "/config.json") {
                         a.content_type = "application/json";
                         body = config;
                       } else {
                         a.content_type = "text/html; charset=utf-8";
                         a.csp = fmt::format("default-src 'self'; script-src 'self'; connect-src 'self' {}", ipc);
                         body = "<!doctype html><title>Tavlo</title><script type=module src=/page.js></script>";
                       }
                       a.body.assign(body.begin(), body.end());
                       return a;
                     }};
  auto host = b.build(ctx, {"tavlo"});
  if (!host) {
    std::fprintf(stderr, "host: %s\n", host.error().c_str());
    return -1;
  }
  shell::App& app = (*host)->app();
  std::thread loop([&] { (*host)->run([](shell::App&, shell::RunEvent, shell::ExitRequest*) {}); });
  auto f = report->get_future();
  bool ok = f.wait_for(120s) == std::future_status::ready;
  shell::json r = ok ? f.get() : shell::json();
  app.request_exit(0);
  loop.join();
  if (!ok || r.contains("error") || r["size"] != size || r["sha"] != want_sha) {
    std::fprintf(stderr, "the page run failed: %s\n", r.dump().c_str());
    return -1;
  }
  double best = 1e9;
  for (const auto& ms : r["runs"]) best = std::min(best, ms.get<double>() / 1000.0);
  return best;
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
  const std::string want = sha256(big.data(), big.size());
  test::HttpsServer server([&](const test::HttpRequest& r) {
    test::HttpResponse res{test::http::status::ok, r.version()};
    res.set(test::http::field::content_type, "application/octet-stream");
    res.body() = big;
    return res;
  });
  const std::string url = server.url("/big.bin");

  double c = curl_best(url);
  double n = native_best(url, size, want);
  double p = page_best(url, size, want);
  std::printf("50 MiB over loopback HTTPS, best of %d\n", kRounds);
  std::printf("  curl                    %8.1f MiB/s\n", mib_per_s(size, c));
  if (n > 0) std::printf("  http set, native side   %8.1f MiB/s  (%.2f of curl)\n", mib_per_s(size, n), c / n);
  if (p > 0) {
    std::printf("  http set, from the page %8.1f MiB/s  (%.2f of curl; target 0.80: %s)\n", mib_per_s(size, p),
                c / p, c / p >= 0.8 ? "met" : "not met");
  } else {
    std::printf("  http set, from the page: could not run\n");
  }
  return n > 0 && p > 0 ? 0 : 1;
}
