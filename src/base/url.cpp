/*
 * Reads an address from left to right into a Url: scheme, slashes, userinfo, host, port, then
 * path, query and fragment. preprocess first makes a cleaned copy, and the later steps work on
 * views into it, so each piece is copied into the Url before returning. parse_host checks a
 * bracketed host as IPv6, sends one ending in a number to parse_ipv4 and returns other names
 * lower-cased. The first rule broken ends the reading with its UrlError, so the order of the
 * checks decides which error a caller sees.
 */
#include "base/url.hpp"

#include <arpa/inet.h>

#include <vector>

#include "base/percent.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace tavlo::base {
namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Compares exactly, so the scheme must be lower-cased beforehand, as parse_url does.
bool hierarchical(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
std::string preprocess(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  return s;
}

// The length of the scheme at the start of `s` (up to its ":"), or 0 when there is none.
std::size_t scheme_length(std::string_view s) {
  if (s.empty() || !alpha(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && (alpha(s[i]) || digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // Without a ":" right after these characters there is no scheme: "example.com/a" gives 0, but
  // "localhost:80" gives 9.
  return i < s.size() && s[i] == ':' ? i : 0;
}

// Splits at each dot and keeps empty labels, so there is at least one entry and back() is valid
// even for an empty host; "1." gives "1" and "".
std::vector<std::string_view> labels(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal. None when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" is empty by now, and it counts as zero.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    int d = hex_digit(c);
    if (d < 0 || d >= radix) return std::nullopt;
    v = v * radix + d;
    // The cap keeps v from wrapping on long input. It is still above the largest limit in
    // parse_ipv4 (256^4), so the number is refused there.
    if (v > 0xFFFFFFFFFFull) v = 0xFFFFFFFFFFull;  // far too large anyway
  }
  return v;
}

// Whether the host's last label (a trailing dot aside) is a number: then it must be an IPv4 address.
bool ends_in_number(std::string_view host) {
  auto parts = labels(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && digit(c);
  // Digits alone are enough even when ipv4_number refuses them: "08" is bad octal, so the host
  // must fail as an address rather than pass as a name.
  return all_digits || ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = labels(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills the bytes that the earlier ones leave, so with n numbers it must be
  // below 256^(5 - n). For "0x7f.1" n is 2 and the limit 256^3; v becomes 1 + (127 << 24), written
  // as 127.0.0.1.
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

bool forbidden_host_byte(char c) {
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
  }
}

std::expected<std::string, UrlError> parse_host(std::string_view input) {
  if (input.empty()) return std::unexpected(UrlError::EmptyHost);
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(UrlError::InvalidIpv6);
    std::string inner(input.substr(1, input.size() - 2));
    in6_addr a{};
    // inet_pton stops at a NUL in the text; parse_url refuses such an address afterwards through
    // no_controls. inet_ntop writes the short form: "[0:0:0:0:0:0:0:1]" becomes "[::1]".
    if (inet_pton(AF_INET6, inner.c_str(), &a) != 1) return std::unexpected(UrlError::InvalidIpv6);
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a, buf, sizeof buf);
    return "[" + std::string(buf) + "]";
  }
  // Decoding comes before the byte checks, so "%2F" is refused like a plain "/", and before the
  // number test, so "%31%32%37.1" is read as 127.0.0.1.
  std::string host = percent_decode(input);
  if (host.empty()) return std::unexpected(UrlError::EmptyHost);
  for (char c : host)
    if (forbidden_host_byte(c)) return std::unexpected(UrlError::InvalidHost);
  if (!valid_utf8(host)) return std::unexpected(UrlError::InvalidHost);
  host = ascii_lower(host);
  if (ends_in_number(host)) {
    auto v4 = parse_ipv4(host);
    if (!v4) return std::unexpected(UrlError::InvalidIpv4);
    return *v4;
  }
  return host;
}

}  // namespace

std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

std::uint16_t Url::port_or_default() const { return port ? *port : default_port(scheme); }

std::string Url::origin() const {
  if (!hierarchical) return {};
  std::string out = scheme + "://" + host;
  if (port && *port != default_port(scheme)) out += ":" + std::to_string(*port);
  return out;
}

std::string url_scheme(std::string_view text) {
  const std::string s = preprocess(text);
  return ascii_lower(std::string_view(s).substr(0, scheme_length(s)));
}

std::expected<Url, UrlError> parse_url(std::string_view text) {
  const std::string s = preprocess(text);
  const std::size_t n = scheme_length(s);
  if (n == 0) return std::unexpected(UrlError::NotAbsolute);
  // Control bytes: the host's own rules name them first (a host error), anywhere else they refuse the
  // address as a whole.
  const auto no_controls = [&]() {
    for (char c : s)
      if (control(c)) return false;
    return true;
  };
  Url url;
  url.scheme = ascii_lower(std::string_view(s).substr(0, n));
  std::string_view rest = std::string_view(s).substr(n + 1);
  if (!hierarchical(url.scheme)) {
    if (!no_controls()) return std::unexpected(UrlError::ControlByte);
    url.opaque = std::string(rest);
    return url;
  }
  url.hierarchical = true;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
    url.backslash = url.backslash || rest.front() == '\\';
    rest.remove_prefix(1);
  }
  const auto end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The last "@" ends the userinfo, so "a@b@host" has the userinfo "a@b" and the host "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  // The port follows the first ":" outside brackets.
  std::string_view host = authority, port;
  bool in_brackets = false;
  for (std::size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '[') in_brackets = true;
    if (authority[k] == ']') in_brackets = false;
    if (authority[k] == ':' && !in_brackets) {
      host = authority.substr(0, k);
      port = authority.substr(k + 1);
      break;
    }
  }
  url.raw_host = std::string(host);
  auto parsed = parse_host(host);
  if (!parsed) return std::unexpected(parsed.error());
  url.host = std::move(*parsed);
  // A ":" with nothing after it leaves the port unset. The range is tested after each digit, so p
  // can't overflow, and leading zeros are accepted: "0080" is 80.
  if (!port.empty()) {
    std::uint32_t p = 0;
    for (char c : port) {
      if (!digit(c)) return std::unexpected(UrlError::InvalidPort);
      p = p * 10 + unsigned(c - '0');
      if (p > 65535) return std::unexpected(UrlError::InvalidPort);
    }
    url.port = static_cast<std::uint16_t>(p);
  }
  if (!no_controls()) return std::unexpected(UrlError::ControlByte);
  // The fragment is cut off first, since a "?" after the "#" belongs to it and must not start a
  // query.
  const auto hash = tail.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(tail.substr(hash + 1));
    tail = tail.substr(0, hash);
  }
  const auto question = tail.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(tail.substr(question + 1));
    tail = tail.substr(0, question);
  }
  for (char c : tail) {
    url.backslash = url.backslash || c == '\\';
    url.path.push_back(c == '\\' ? '/' : c);
  }
  if (url.path.empty()) url.path = "/";
  return url;
}

}  // namespace tavlo::base
