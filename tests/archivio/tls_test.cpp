// TAVLO_EXTRA_CA_FILE against real TLS servers on 127.0.0.1, whose certificates come from a test authority
// made with openssl for this run: the shared helper and the archive's release transfers trust it, a
// client without the helper does not (the system's store does not hold it), and a certificate from an
// authority nobody named is refused by both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

#include "archivio/transfers.hpp"
#include "platform/extra_ca.hpp"
#include "shell_plugins/support.hpp"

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
  if (with_helper) platform::trust_extra_ca(e);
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
  archivio::release_options(*x, url, std::chrono::seconds(30));
  auto body = std::make_shared<std::string>();
  x->on_body = [body](std::string_view piece) {
    body->append(piece);
    return true;
  };
  auto rc = boost::asio::co_spawn(io, archivio::perform(x, std::chrono::seconds(60)), boost::asio::use_future).get();
  guard.reset();
  loop.join();
  return {rc.value_or(CURLE_OPERATION_TIMEDOUT), x->status(), *body};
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

}  // namespace
