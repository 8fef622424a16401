// One reading of an absolute address, with the host rules of the web's URL standard (the browser's):
// host names lower-cased (ASCII only; no IDNA mapping), percent escapes decoded, numeric IPv4 forms
// ("0x7f.1", "2130706433") written as four decimals, IPv6 literals checked and compressed. Leading and
// trailing C0 controls and spaces are ignored and tabs and line breaks dropped, as browsers do; any other
// control byte (NUL included) refuses the address, and so does a host that is not valid UTF-8 (overlong
// forms included). Callers keep their own policy on top: which schemes and hosts they accept, their
// error texts, how they write the address back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::base {

enum class UrlError {
  NotAbsolute,  // no scheme
  ControlByte,  // a NUL, DEL or other control byte inside the address
  EmptyHost,
  InvalidHost,  // a forbidden byte in the host (after percent decoding), or a host that is not UTF-8
  InvalidIpv4,  // a host ending in a number that is no IPv4 address
  InvalidIpv6,  // a bracketed host that is no IPv6 address (zone ids included), or text after "]"
  InvalidPort,  // not only digits, or above 65535
};

struct Url {
  std::string scheme;  // lower case, without ":"
  // http, https, ws, wss and ftp: the authority, path, query and fragment below were read. Other
  // schemes (file included) keep everything after "scheme:" in `opaque`, as written.
  bool hierarchical = false;
  std::string opaque;
  std::optional<std::string> userinfo;  // as written, without its "@"
  std::string raw_host;                 // as written
  std::string host;                     // "example.com", "127.0.0.1", "[::1]"
  std::optional<std::uint16_t> port;    // when written (a default port too)
  std::string path;                     // "/" and what follows, as written, each "\" read as "/"
  std::optional<std::string> query;     // after "?", as written
  std::optional<std::string> fragment;  // after "#", as written
  bool backslash = false;               // a "\" stood for "/" (in the slashes, after the host or in the path)

  // The port, else the scheme's default (0 for none).
  std::uint16_t port_or_default() const;
  // scheme "://" host, and ":" port unless it is the scheme's default ("" when not hierarchical).
  std::string origin() const;
};

std::expected<Url, UrlError> parse_url(std::string_view text);

// The scheme that an address starts with, lower-cased, after the same trimming as parse_url; "" when it
// starts with none. Nothing after the ":" is looked at.
std::string url_scheme(std::string_view text);

// 80 for http and ws, 443 for https and wss, 21 for ftp; 0 for any other scheme.
std::uint16_t default_port(std::string_view scheme);

}  // namespace tavlo::base
