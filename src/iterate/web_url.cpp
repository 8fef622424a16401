/*
 * Tests an address's scheme through the base parser and trims addresses as plain text.
 */
#include "iterate/web_url.hpp"

#include "base/url.hpp"

namespace tavlo::iterate {

bool is_web_address(std::string_view text) {
  auto u = base::parse_url(text);
  return u && (u->scheme == "http" || u->scheme == "https");
}

std::string cut_query(std::string_view text) {
  // Without either mark, `cut` is npos and substr keeps the whole text.
  auto cut = text.find_first_of("?#");
  return std::string(text.substr(0, cut));
}

}  // namespace tavlo::iterate
