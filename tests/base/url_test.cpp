// The URL parser against a table of hostile addresses, and what each of its users makes of them: the
// review browser's web-address check, the sign-in window's parser, the grant check of the shell's HTTP
// set, and the shell's scheme and origin texts. One row per address, so that a change of rules in one
// place shows in every user at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/url.hpp"
#include "iterate/session.hpp"
#include "iterate/web_url.hpp"
#include "main/sign_in.hpp"
#include "shell/capabilities.hpp"
#include "shell/url_text.hpp"

using namespace tavlo;
using namespace std::string_literals;

namespace {

// What the review browser makes of it: "open" (https, or http on this computer), "not web" (no absolute
// address), "refused" (another scheme or host); and "+web" when its event filter counts it a web address.
std::string review(const std::string& in) {
  auto r = iterate::check_review_url(in);
  std::string out = r                                               ? "open"
                    : r.error().starts_with("Not a web address: ") ? "not web"
                                                                    : "refused";
  return iterate::is_web_address(in) ? out + " +web" : out;
}
// The sign-in window's parse: the address as written back, or "!" and the error text.
std::string sign_in(const std::string& in) {
  auto r = core::parse_absolute_url(in);
  return r ? r->serialized : "!" + r.error();
}
// Whether the interface may fetch the address through the shell (https anywhere, http on localhost:8787).
bool fetch(const std::string& in) { return shell::check_url_scope("http", "fetch", in).has_value(); }

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X\"\"", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

struct Row {
  std::string in;
  std::string review;   // iterate::check_review_url and is_web_address
  std::string sign_in;  // core::parse_absolute_url
  bool fetch;           // shell::check_url_scope("http", "fetch")
  std::string scheme;   // shell::url_scheme
  std::string origin;   // shell::url_origin
};

// clang-format off
const Row kRows[] = {
    {"https://shop.example/a", "open +web", "https://shop.example/a", true, "https", "https://shop.example"},
    {"HTTPS://Shop.EXAMPLE:443/a", "open +web", "https://shop.example/a", true, "https", "https://shop.example"},
    {"http://localhost:8787/x", "open +web", "http://localhost:8787/x", true, "http", "http://localhost:8787"},
    {"  https://a/  ", "open +web", "https://a/", false, "https", "https://a"},
    {"https://a/p?q#f", "open +web", "https://a/p?q#f", true, "https", "https://a"},
    // NUL and other control bytes: in the host, the path, before the scheme, before an "@". Leading and
    // trailing ones and tabs and line breaks are dropped as the browser does; any other refuses the address
    // (the fetch grant refuses even the dropped ones: libcurl would not drop them).
    {"https://a\x00""b/"s, "not web", "!invalid domain character", false, "https", ""},
    {"https://a/\x00"""s, "open +web", "https://a/", false, "https", "https://a"},
    {"http://localhost:8787/\x00""x"s, "not web", "!invalid URL character", false, "http", ""},
    {"\x00""https://a/"s, "open +web", "https://a/", false, "https", "https://a"},
    {"http://localhost:8787\x00""@evil.example/"s, "not web", "!invalid URL character", false, "http", ""},
    {"https://a\x01""b/", "not web", "!invalid domain character", false, "https", ""},
    {"https://a/\x7F""", "not web", "!invalid URL character", false, "https", ""},
    {"http://localhost:8787/\x1B""[31m", "not web", "!invalid URL character", false, "http", ""},
    {"ht\x09""tps://a/", "open +web", "https://a/", false, "https", "https://a"},
    {"https://a\x0A""b/", "open +web", "https://ab/", false, "https", "https://ab"},
    {"http://local\x0D""host:8787/", "open +web", "http://localhost:8787/", false, "http", "http://localhost:8787"},
    // ".." in every spelling, in the path and as the host.
    {"https://a/../b", "open +web", "https://a/../b", true, "https", "https://a"},
    {"https://a/%2e%2e/b", "open +web", "https://a/%2e%2e/b", true, "https", "https://a"},
    {"https://a/%2E%2e/", "open +web", "https://a/%2E%2e/", true, "https", "https://a"},
    {"https://a/.%2e/", "open +web", "https://a/.%2e/", true, "https", "https://a"},
    {"https://a/..%2f..%2fetc", "open +web", "https://a/..%2f..%2fetc", true, "https", "https://a"},
    {"https://a/..\\..\\b", "open +web", "https://a/../../b", false, "https", "https://a"},
    {"https://../", "open +web", "https://../", true, "https", "https://.."},
    {"https://%2e%2e/", "open +web", "!invalid domain character", true, "https", "https://.."},
    {"https://a..b/", "open +web", "https://a..b/", true, "https", "https://a..b"},
    {"http://localhost:8787/../../etc/passwd", "open +web", "http://localhost:8787/../../etc/passwd", true, "http", "http://localhost:8787"},
    {"http://localhost:8787/%2e%2e/%2e%2e/etc", "open +web", "http://localhost:8787/%2e%2e/%2e%2e/etc", true, "http", "http://localhost:8787"},
    // Overlong UTF-8 ("%C0%AE" is an overlong "."), escaped and raw: no host; valid non-ASCII hosts pass.
    {"https://a%C0%AE%C0%AE/", "not web", "!invalid domain character", false, "https", ""},
    {"https://a/%C0%AE%C0%AE/", "open +web", "https://a/%C0%AE%C0%AE/", true, "https", "https://a"},
    {"https://\xC0""\xAE""/", "not web", "!invalid domain character", false, "https", ""},
    {"https://a/\xC0""\xAE""\xC0""\xAE""/", "open +web", "https://a/\xC0""\xAE""\xC0""\xAE""/", true, "https", "https://a"},
    {"https://b\xC3""\xBC""cher.example/", "open +web", "https://b\xC3""\xBC""cher.example/", true, "https", "https://b\xC3""\xBC""cher.example"},
    {"https://B\xC3""\x9C""CHER.example/", "open +web", "https://b\xC3""\x9C""cher.example/", true, "https", "https://b\xC3""\x9C""cher.example"},
    // Backslashes, which the browser reads as slashes and libcurl does not: the fetch grant refuses them.
    {"https:\\\\a\\b", "open +web", "https://a/b", false, "https", "https://a"},
    {"https://evil.example\\@localhost:8787/", "open +web", "https://evil.example/@localhost:8787/", false, "https", "https://evil.example"},
    {"http://localhost:8787\\@evil.example/", "open +web", "http://localhost:8787/@evil.example/", false, "http", "http://localhost:8787"},
    {"http:\\\\localhost:8787\\x", "open +web", "http://localhost:8787/x", false, "http", "http://localhost:8787"},
    {"https://a\\b/", "open +web", "https://a/b/", false, "https", "https://a"},
    // "@" tricks: user info that looks like a host, escaped separators, "@" after "#" or "?".
    {"http://localhost:8787@evil.example/", "refused +web", "http://localhost:8787@evil.example/", false, "http", "http://evil.example"},
    {"http://evil.example@localhost:8787/", "open +web", "http://evil.example@localhost:8787/", true, "http", "http://localhost:8787"},
    {"http://a@b@localhost:8787/", "open +web", "http://a@b@localhost:8787/", false, "http", "http://localhost:8787"},
    {"http://localhost:8787%40evil.example/", "not web", "!invalid port number", false, "http", ""},
    {"http://localhost%3A8787@evil.example/", "refused +web", "http://localhost%3A8787@evil.example/", false, "http", "http://evil.example"},
    {"https://@a/", "open +web", "https://@a/", true, "https", "https://a"},
    {"http://user:pass@localhost:8787/", "open +web", "http://user:pass@localhost:8787/", true, "http", "http://localhost:8787"},
    {"http://localhost:8787#@evil.example/", "open +web", "http://localhost:8787/#@evil.example/", true, "http", "http://localhost:8787"},
    {"http://localhost:8787?@evil.example/", "open +web", "http://localhost:8787/?@evil.example/", true, "http", "http://localhost:8787"},
    {"http://%6c%6fcalhost:8787/", "open +web", "!invalid domain character", true, "http", "http://localhost:8787"},
    {"http://LOCALHOST:8787/", "open +web", "http://localhost:8787/", true, "http", "http://localhost:8787"},
    {"http://localhost.:8787/", "refused +web", "http://localhost.:8787/", false, "http", "http://localhost.:8787"},
    // IPv6 literals, zone ids, broken brackets.
    {"http://[::1]:8787/", "open +web", "http://[::1]:8787/", false, "http", "http://[::1]:8787"},
    {"http://[::1%25lo]:8787/", "not web", "!invalid IPv6 address", false, "http", ""},
    {"https://[fe80::1%eth0]/", "not web", "!invalid IPv6 address", false, "https", ""},
    {"https://[::1]/", "open +web", "https://[::1]/", true, "https", "https://[::1]"},
    {"https://[0:0::1]/", "open +web", "https://[::1]/", true, "https", "https://[::1]"},
    {"https://[::1]x/", "not web", "!invalid IPv6 address", false, "https", ""},
    {"https://[zzz]/", "not web", "!invalid IPv6 address", false, "https", ""},
    {"https://[::1/", "not web", "!invalid IPv6 address", false, "https", ""},
    {"https://::1/", "not web", "!empty host", false, "https", ""},
    // Empty hosts.
    {"https://", "not web", "!empty host", false, "https", ""},
    {"https:///a", "open +web", "https://a/", true, "https", "https://a"},
    {"https://:443/", "not web", "!empty host", false, "https", ""},
    {"https://@/", "not web", "!empty host", false, "https", ""},
    {"http://:8787/", "not web", "!empty host", false, "http", ""},
    {"https://?x", "not web", "!empty host", false, "https", ""},
    {"https://#x", "not web", "!empty host", false, "https", ""},
    // Ports out of range or not decimal.
    {"https://a:0/", "open +web", "https://a:0/", true, "https", "https://a:0"},
    {"https://a:65535/", "open +web", "https://a:65535/", true, "https", "https://a:65535"},
    {"https://a:65536/", "not web", "!invalid port number", false, "https", ""},
    {"https://a:99999999999999999999/", "not web", "!invalid port number", false, "https", ""},
    {"https://a:-1/", "not web", "!invalid port number", false, "https", ""},
    {"https://a:+80/", "not web", "!invalid port number", false, "https", ""},
    {"https://a: 80/", "not web", "!invalid port number", false, "https", ""},
    {"http://localhost:08787/", "open +web", "http://localhost:8787/", true, "http", "http://localhost:8787"},
    {"http://localhost:8787:80/", "not web", "!invalid port number", false, "http", ""},
    {"https://a:/", "open +web", "https://a/", true, "https", "https://a"},
    {"http://localhost:0x2253/", "not web", "!invalid port number", false, "http", ""},
    // IPv4 in its numeric forms.
    {"http://127.0.0.1:8787/", "open +web", "http://127.0.0.1:8787/", false, "http", "http://127.0.0.1:8787"},
    {"https://0x7f.1/", "open +web", "https://127.0.0.1/", true, "https", "https://127.0.0.1"},
    {"https://2130706433/", "open +web", "https://127.0.0.1/", true, "https", "https://127.0.0.1"},
    {"https://1.2.3.4.5/", "not web", "!invalid IPv4 address", false, "https", ""},
    {"https://999.1.1.1/", "not web", "!invalid IPv4 address", false, "https", ""},
    {"https://1.2.3/", "open +web", "https://1.2.0.3/", true, "https", "https://1.2.0.3"},
    // No absolute address; other schemes; missing slashes.
    {"localhost", "not web", "!relative URL without a base", false, "", ""},
    {"/relative", "not web", "!relative URL without a base", false, "", ""},
    {"", "not web", "!relative URL without a base", false, "", ""},
    {"javascript:alert(1)", "refused", "javascript:alert(1)", false, "javascript", ""},
    {"file:///etc/passwd", "refused", "file:///etc/passwd", false, "file", ""},
    {"http:/localhost:8787/", "open +web", "http://localhost:8787/", false, "http", "http://localhost:8787"},
    {"http:localhost:8787/", "open +web", "http://localhost:8787/", false, "http", "http://localhost:8787"},
    {"data:text/html,x", "refused", "data:text/html,x", false, "data", ""},
    {"shop.484202766105.app:/callback?code=1&state=2", "refused", "shop.484202766105.app:/callback?code=1&state=2", false, "shop.484202766105.app", ""},
};
// clang-format on

}  // namespace

TEST(UrlUsers, HostileTable) {
  for (const auto& row : kRows) {
    const Row now{row.in, review(row.in), sign_in(row.in), fetch(row.in), shell::url_scheme(row.in),
                  shell::url_origin(row.in)};
    const bool same = now.review == row.review && now.sign_in == row.sign_in && now.fetch == row.fetch &&
                      now.scheme == row.scheme && now.origin == row.origin;
    EXPECT_TRUE(same) << "now: {" << quoted(now.in) << ", " << quoted(now.review) << ", " << quoted(now.sign_in)
                      << ", " << (now.fetch ? "true" : "false") << ", " << quoted(now.scheme) << ", "
                      << quoted(now.origin) << "},";
  }
}

namespace {
// One parse written out as "scheme|userinfo|host|port|path|query|fragment" (absent parts empty, "-" for an
// absent user info, query or fragment), "opaque:<rest>" for other schemes, or "!" and the error's number.
std::string parts(std::string_view in) {
  auto u = base::parse_url(in);
  if (!u) return "!" + std::to_string(static_cast<int>(u.error()));
  if (!u->hierarchical) return u->scheme + " opaque:" + u->opaque;
  return u->scheme + "|" + u->userinfo.value_or("-") + "|" + u->host + "|" +
         (u->port ? std::to_string(*u->port) : "") + "|" + u->path + "|" + u->query.value_or("-") + "|" +
         u->fragment.value_or("-") + (u->backslash ? " \\" : "");
}
}  // namespace

TEST(Url, ReadsEachPartOnce) {
  using E = base::UrlError;
  auto err = [](E e) { return "!" + std::to_string(static_cast<int>(e)); };
  const std::pair<std::string, std::string> cases[] = {
      {"https://shop.example/a/b?x=1&y#top", "https|-|shop.example||/a/b|x=1&y|top"},
      {"HTTP://User:Pw@EXAMPLE.com:0080", "http|User:Pw|example.com|80|/|-|-"},
      {"https://a@b@c/", "https|a@b|c||/|-|-"},
      {"https://a/?#", "https|-|a||/||"},
      {"wss://[0:0::1]:65535/s", "wss|-|[::1]|65535|/s|-|-"},
      {"ftp://%41%42.example/", "ftp|-|ab.example||/|-|-"},
      {"https://0x7F.0.0.1/", "https|-|127.0.0.1||/|-|-"},
      {"https:\\\\a\\b\\c?d\\e", "https|-|a||/b/c|d\\e|- \\"},
      {"https://a:/", "https|-|a||/|-|-"},
      {"mailto:Someone@Example.com", "mailto opaque:Someone@Example.com"},
      {"file:///etc/passwd", "file opaque:///etc/passwd"},
      {"  \x01https://a/b\t\n  ", "https|-|a||/b|-|-"},
      {"/a", err(E::NotAbsolute)},
      {"1a:b", err(E::NotAbsolute)},
      {"https://a/\x01" "x", err(E::ControlByte)},
      {"x:\x7F", err(E::ControlByte)},
      {"https://a/"s + '\0' + "b", err(E::ControlByte)},
      {"https://a"s + '\0' + "b/", err(E::InvalidHost)},
      {"https://%00/", err(E::InvalidHost)},
      {"https://a%2fb/", err(E::InvalidHost)},
      {"https://%25/", err(E::InvalidHost)},
      {"https://\xE0\x80\xAE/", err(E::InvalidHost)},
      {"https://", err(E::EmptyHost)},
      {"https://u@:1/", err(E::EmptyHost)},
      {"https://256.0.0.1/", err(E::InvalidIpv4)},
      {"https://0x100000000/", err(E::InvalidIpv4)},
      {"https://[::1%25eth0]/", err(E::InvalidIpv6)},
      {"https://[]/", err(E::InvalidIpv6)},
      {"https://a:65536/", err(E::InvalidPort)},
      {"https://a:8o/", err(E::InvalidPort)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parts(in), out) << quoted(in);

  EXPECT_EQ(base::parse_url("HTTPS://A:443/x")->origin(), "https://a");
  EXPECT_EQ(base::parse_url("http://a:8080/x")->origin(), "http://a:8080");
  EXPECT_EQ(base::parse_url("ws://a/")->port_or_default(), 80);
  EXPECT_EQ(base::url_scheme(" Shop.1+x-y:/cb"), "shop.1+x-y");
  EXPECT_EQ(base::url_scheme("/no"), "");
}
