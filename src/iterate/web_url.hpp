// The part of URL parsing (WHATWG rules) that the review browser needs: whether a text is an absolute
// address, its scheme, and for http(s) and the other special schemes its host as the parser writes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlo::iterate {

struct ParsedUrl {
  std::string scheme;  // lower case, without ":"
  std::string host;    // serialised host ("example.com", "127.0.0.1", "[::1]"); empty when none
};

// None when the text does not parse as an absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

// An absolute http or https address.
bool is_web_address(std::string_view text);

// The address cut before its first "?" or "#".
std::string cut_query(std::string_view text);

}  // namespace tavlo::iterate
