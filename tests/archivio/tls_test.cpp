// TAVLO_EXTRA_CA_FILE against real TLS servers on 127.0.0.1, whose certificates come from a test authority
// made with openssl for this run: the shared helper and the archive's release transfers trust it, a
// client without the helper does not (the system's store does not hold it), and a certificate from an
// authority nobody named is refused by both. A file that cannot be used is one clear failure text for every
// client, each case in a process of its own (the setting is read once per process).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/stat.h>

#include "archivio/download.hpp"
#include "archivio/transfers.hpp"
#include "platform/await.hpp"
#include "platform/extra_ca.hpp"
#include "platform/process.hpp"
#include "shell_plugins/support.hpp"
#include "support/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavlo;

test::HttpResponse hello(const test::HttpRequest& req) {
  test::HttpResponse res{test::http::status::ok, req.version()};
  res.set(test::http::field::content_type, "text/plain");
  res.body() = "ciao da " + std::string(req.target());
  res.prepare_payload();
  return res;
}

// A key and a self-signed certificate for 127.0.0.1 that no authority of the run vouches for.
std::pair<fs::path, fs::path> stranger_certificate() {
  const fs::path dir = test::test_pki().dir / "stranger";
  fs::create_directories(dir);
  const std::string script = fmt::format(
      "set -e; cd '{}'; openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout key.pem"
      " -out cert.pem -days 2 -subj '/CN=127.0.0.1' -addext subjectAltName=IP:127.0.0.1 2>/dev/null",
      dir.string());
  EXPECT_EQ(std::system(script.c_str()), 0);
  return {dir / "cert.pem", dir / "key.pem"};
}

struct Fetched {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string body;
  std::string refused;  // the helper's failure text
};

Fetched plain_get(const std::string& url, bool with_helper) {
  Fetched out;
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &out.body);
  if (with_helper) {
    auto trusted = platform::trust_extra_ca(e);
    if (!trusted) out.refused = trusted.error();
  }
  out.rc = curl_easy_perform(e);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(e);
  return out;
}

// One request the way the archive's installs make theirs: the release options, on the transfer loop.
Fetched release_get(const std::string& url) {
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  std::thread loop([&] { io.run(); });
  auto x = std::make_shared<archivio::Exchange>();
  if (auto ready = archivio::release_options(*x, url, std::chrono::seconds(30)); !ready) {
    guard.reset();
    loop.join();
    return {CURLE_SSL_CACERT_BADFILE, 0, {}, ready.error()};
  }
  auto body = std::make_shared<std::string>();
  x->on_body = [body](std::string_view piece) {
    body->append(piece);
    return true;
  };
  auto rc = boost::asio::co_spawn(io, archivio::perform(x, std::chrono::seconds(60)), boost::asio::use_future).get();
  guard.reset();
  loop.join();
  return {rc.value_or(CURLE_OPERATION_TIMEDOUT), x->status(), *body, {}};
}

TEST(ExtraCertificateAuthority, TrustedBesideTheSystemsAndNoOtherOne) {
  // The authority is named before anything reads the setting, as a test run's environment does.
  const auto& pki = test::test_pki();
  ASSERT_EQ(platform::extra_ca_file(), pki.ca_cert.string());
  test::HttpsServer server(hello);
  const auto [cert, key] = stranger_certificate();
  test::HttpsServer stranger(hello, cert, key);

  struct Case {
    const char* what;
    std::string url;
    bool with_helper;
    CURLcode rc;
  };
  for (const auto& c : {Case{"the test authority's server, with the helper", server.url("/a"), true, CURLE_OK},
                        Case{"the same server without it", server.url("/a"), false, CURLE_PEER_FAILED_VERIFICATION},
                        Case{"an unknown authority's server, with the helper", stranger.url("/a"), true,
                             CURLE_PEER_FAILED_VERIFICATION}}) {
    auto got = plain_get(c.url, c.with_helper);
    EXPECT_EQ(got.refused, "") << c.what;
    EXPECT_EQ(got.rc, c.rc) << c.what << ": " << curl_easy_strerror(got.rc);
    if (c.rc == CURLE_OK) EXPECT_EQ(got.body, "ciao da /a") << c.what;
  }

  // The archive's release transfers: the manifest and packages come this way.
  auto ok = release_get(server.url("/archivio/manifest.json"));
  EXPECT_EQ(ok.rc, CURLE_OK) << curl_easy_strerror(ok.rc);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "ciao da /archivio/manifest.json");
  auto refused = release_get(stranger.url("/archivio/manifest.json"));
  EXPECT_EQ(refused.rc, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.rc);
  EXPECT_TRUE(refused.body.empty());
}

// Started by the test below in a process of its own, with TAVLO_EXTRA_CA_FILE naming a file that cannot be
// used and the reason the failure must give.
TEST(ExtraCertificateAuthority, AFileThatCannotBeUsedInThisProcess) {
  const char* reason = std::getenv("TAVLO_TEST_EXTRA_CA_REASON");
  if (!reason) GTEST_SKIP() << "runs in a process of its own, started by AFileThatCannotBeUsedIsOneClearFailure";
  // Read before the test authority's set-up names its own file.
  const std::string file = platform::extra_ca_file();
  const std::string text = "the certificate authority of TAVLO_EXTRA_CA_FILE cannot be used: " + file + ": " + reason;
  std::atomic<int> asked{0};
  test::HttpsServer server([&](const test::HttpRequest& req) {
    ++asked;
    return hello(req);
  });

  // The helper's value, and the same client refusing the connection's TLS set-up all the same.
  auto plain = plain_get(server.url("/a"), true);
  EXPECT_EQ(plain.refused, text);
  EXPECT_EQ(plain.rc, CURLE_SSL_CACERT_BADFILE) << curl_easy_strerror(plain.rc);
  // Every client of the archive's installs: the text reaches the screen as the failure.
  EXPECT_EQ(release_get(server.url("/archivio/manifest.json")).refused, text);
  auto manifest = platform::run_here(archivio::fetch_manifest(server.url(""), std::chrono::seconds(30)));
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error(), text);
  auto package = platform::run_here(
      archivio::download_stream(server.url("/archivio/files/engine.tar.gz"), "engine", 0, std::nullopt, {},
                                std::chrono::seconds(30)));
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error(), "download: " + text);
  EXPECT_EQ(asked.load(), 0) << "no request reached the server";
}

TEST(ExtraCertificateAuthority, AFileThatCannotBeUsedIsOneClearFailure) {
  test::TempDir dir;
  const auto& pki = test::test_pki();
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  std::string pem;
  {
    std::ifstream in(pki.ca_cert);
    pem.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The authority's first lines and its last: a certificate whose body was cut short.
  std::string cut = pem.substr(0, pem.find('\n', pem.find('\n', pem.find('\n') + 1) + 1) + 1) +
                    "-----END CERTIFICATE-----\n";
  std::string key;
  {
    std::ifstream in(pki.server_key);
    key.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string what, file, reason;
  };
  const Case cases[] = {
      {"a file that is not there", (dir / "missing.pem").string(), "No such file or directory"},
      {"a folder", (dir / "folder").string(), "Is a directory"},
      {"a FIFO nobody writes to", (dir / "fifo").string(), "it is not a regular file"},
      {"an empty file", write("empty.pem", ""), "it holds no PEM certificate"},
      {"text that is no PEM", write("text.pem", "not a certificate\n"), "it holds no PEM certificate"},
      {"a key without a certificate", write("key.pem", key), "it holds no PEM certificate"},
      {"a certificate cut short", write("cut.pem", cut), "a certificate in it is damaged"},
      {"a good one, then a damaged one", write("then-cut.pem", pem + cut), "a certificate in it is damaged"},
  };
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ProcessOptions o;
    o.program = self;
    o.args = {"--gtest_filter=ExtraCertificateAuthority.AFileThatCannotBeUsedInThisProcess"};
    o.env_set["TAVLO_EXTRA_CA_FILE"] = c.file;
    o.env_set["TAVLO_TEST_EXTRA_CA_REASON"] = c.reason;
    o.out = platform::Stdio::Inherit;
    o.err = platform::Stdio::Inherit;
    auto child = platform::Process::spawn(o);
    ASSERT_TRUE(child) << child.error();
    auto end = child->wait_for(std::chrono::seconds(60));
    if (!end) {
      child->kill();
      child->wait();
    }
    ASSERT_TRUE(end) << "the child did not end within 60 s";
    EXPECT_EQ(end->code, 0) << "signal " << end->signal;
  }
}

}  // namespace
