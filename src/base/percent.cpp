/*
 * Decodes percent escapes in a single pass, so "%2541" gives "%41" and goes no further. The lossy
 * form checks UTF-8 after decoding, since one character may span several escapes.
 */
#include "base/percent.hpp"

#include "base/utf8.hpp"

namespace tavlo::base {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Both digits must exist: a cut-off "%4" is copied as it stands.
    if (t[i] == '%' && i + 2 < t.size()) {
      const int h = hex_digit(t[i + 1]), l = hex_digit(t[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(t[i]);
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

}  // namespace tavlo::base
