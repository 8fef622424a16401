// Small texts of the shell: the parts of an address it checks, a JavaScript string literal, base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavlo::shell {

// The scheme of an absolute URL, lowercased; "" when the text does not start with one.
std::string url_scheme(std::string_view url);
// "https://host:port" of an http(s) URL as the URL parser reads it (the port only when it is not the
// default); "" for any other address or one that does not parse.
std::string url_origin(std::string_view url);
// The path and query of an URL on our origin.
std::string url_path(std::string_view url, std::string_view origin);
// A JavaScript string literal holding `s` (invalid UTF-8 replaced).
std::string js_string(const std::string& s);
std::string base64(const std::uint8_t* data, std::size_t n);

}  // namespace tavlo::shell
