/*
 * Turns addresses and raw bytes into the short texts the shell works with. Parsing of addresses is
 * left to the base URL code, while cutting out the path, quoting for JavaScript and base64 are
 * done here. The functions share no state.
 */
#include "shell/url_text.hpp"

#include <nlohmann/json.hpp>

#include "base/url.hpp"

namespace tavlo::shell {

using json = nlohmann::json;

std::string base64(const std::uint8_t* data, std::size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  // Full groups of three bytes become four characters, leaving none, one or two bytes. Four bytes
  // give one group plus a padded "==" group: 8 characters, as reserved.
  for (; i + 2 < n; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(t[v >> 18]);
    out.push_back(t[(v >> 12) & 63]);
    out.push_back(t[(v >> 6) & 63]);
    out.push_back(t[v & 63]);
  }
  if (i + 1 == n) {
    std::uint32_t v = data[i] << 16;
    out.push_back(t[v >> 18]);
    out.push_back(t[(v >> 12) & 63]);
    out += "==";
  } else if (i + 2 == n) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(t[v >> 18]);
    out.push_back(t[(v >> 12) & 63]);
    out.push_back(t[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string url_scheme(std::string_view url) { return base::url_scheme(url); }

std::string url_origin(std::string_view url) {
  auto u = base::parse_url(url);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return {};
  return u->origin();
}

std::string url_path(std::string_view url, std::string_view origin) {
  // The URL must begin with origin, which is not checked here. After it, "/p?q=1#top" yields
  // "/p?q=1".
  auto rest = url.substr(origin.size());
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (rest.empty()) return "/";
  return std::string(rest);
}

// Without the replace handler, dump would throw on invalid UTF-8.
std::string js_string(const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace tavlo::shell
