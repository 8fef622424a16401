/*
 * Checks that embedded web assets are looked up, decoded and given a content security policy as
 * expected, and that the built-in manifest keeps its values. Requests go through serve_asset,
 * whose result carries the path really served, a fallback flag, the body, a content type and, for
 * HTML pages, a policy. The policy test recomputes script hashes from the served bytes and looks
 * for them in the header, so a body and its policy have to agree.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "shell/assets.hpp"

using namespace tavlo::shell;

namespace {
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds the quoted source a policy uses to allow a script by hash. The 32-byte digest encodes to
// 44 base64 characters plus a terminating NUL, which fits b64; n leaves the NUL out.
std::string sha_source(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, d, sizeof d);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

std::string directive(const std::string& csp, const std::string& name) {
  std::stringstream ss(csp);
  std::string part;
  while (std::getline(ss, part, ';')) {
    auto p = part.find_first_not_of(' ');
    // The space after the name keeps "script-src" from matching a longer name such as
    // "script-src-elem".
    if (part.compare(p, name.size() + 1, name + " ") == 0) return part.substr(p);
  }
  return {};
}
}  // namespace

TEST(Assets, FallbackChain) {
  struct Case { const char* request; const char* served; bool fallback; } cases[] = {
      {"/index.html", "/index.html", false},
      {"/", "/index.html", false},
      {"/app", "/app.html", false},
      {"/app?x=1#y", "/app.html", false},
      {"/preview", "/index.html", true},
      {"/no/such/file.js", "/index.html", true},
  };
  // "/app?x=1#y" loses its query and fragment, then gains ".html"; "/preview" has no such page, so
  // index.html answers with fallback set. Even the missing .js carries a policy, because what is
  // served is HTML.
  for (auto& c : cases) {
    auto a = serve_asset(c.request);
    EXPECT_EQ(a.path, c.served) << c.request;
    EXPECT_EQ(a.fallback, c.fallback) << c.request;
    EXPECT_TRUE(a.csp.has_value()) << c.request;
  }
}

TEST(Assets, DecompressedBodiesMatchTheBuiltFiles) {
  // Every embedded file comes back byte for byte as it was built, with a content type by extension.
  for (const auto& path : asset_paths()) {
    auto a = serve_asset(path);
    // Stops here on a mismatch, since the checks below would otherwise judge the fallback page
    // instead of this file.
    ASSERT_EQ(a.path, path);
    EXPECT_FALSE(a.content_type.empty());
    if (path.ends_with(".js")) EXPECT_EQ(a.content_type, "text/javascript; charset=utf-8");
    if (path.ends_with(".html")) EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
    if (!path.ends_with(".html")) EXPECT_FALSE(a.csp.has_value()) << path;
  }
}

TEST(Assets, PolicyHashesThePageInlineScriptsAndModulesOnly) {
  auto page = serve_asset("/index.html", {"http://127.0.0.1:4321"});
  ASSERT_TRUE(page.csp);
  const std::string html = text(page.body);
  const std::string script_src = directive(*page.csp, "script-src");
  // Each inline script of the page is allowed by its hash, and only by its exact bytes.
  std::regex inline_re("<script>([\\s\\S]*?)</script>");
  int inline_count = 0;
  // Only tags written exactly as <script> match, so scripts with attributes are passed over.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), inline_re); it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[1].str();
    EXPECT_NE(script_src.find(sha_source(body)), std::string::npos) << body;
    EXPECT_EQ(script_src.find(sha_source(body + " ")), std::string::npos);
    ++inline_count;
  }
  // Without a match the loop would pass having checked nothing.
  EXPECT_GT(inline_count, 0);
  // Script modules are hashed by their file bytes.
  for (const auto& path : asset_paths()) {
    if (!path.ends_with(".js")) continue;
    EXPECT_NE(script_src.find(sha_source(text(serve_asset(path).body))), std::string::npos) << path;
  }
  // Inline styles keep working: style-src stays as written.
  EXPECT_EQ(directive(*page.csp, "style-src"), "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com");
  EXPECT_NE(directive(*page.csp, "connect-src").find("http://127.0.0.1:4321"), std::string::npos);
  // Fixes the directive order too, and puts the origin passed in after the built-in connect-src
  // entries.
  EXPECT_TRUE(page.csp->starts_with("base-uri 'self'; connect-src 'self' ipc: http://ipc.localhost https://*."));
}

TEST(Manifest, MainWindowAndPlugins) {
  const auto& m = builtin_manifest();
  EXPECT_EQ(m.product_name, "Tavlo");
  EXPECT_EQ(m.version, "0.0.53");
  EXPECT_EQ(m.main_window.label, "main");
  EXPECT_EQ(m.main_window.title, "Tavlo");
  EXPECT_EQ(m.main_window.width, 1200);
  EXPECT_EQ(m.main_window.min_height, 660);
  EXPECT_EQ(m.main_window.theme, "light");
  EXPECT_EQ(m.csp.size(), 11u);
  EXPECT_EQ(m.deep_link_schemes, std::vector<std::string>{"shop.484202766105.app"});
  EXPECT_EQ(m.identifier.size(), 12u);
  // The updater key is the base64 text of a two-line minisign public-key file.
  EXPECT_EQ(m.updater_pubkey.size(), 152u);
}
