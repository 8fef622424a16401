/*
 * Checks and repairs UTF-8 with one shared step: sequence measures the character at an index,
 * valid_utf8 stops at the first one refused, and utf8_lossy writes a replacement and skips its
 * subpart. next_code_point checks nothing but the end of the text.
 */
#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tavlo::base {
namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid sequence at `i`, or 0 with `*subpart` set to how many bytes the invalid
// one spans (its maximal subpart, at least 1).
std::size_t sequence(std::string_view in, std::size_t i, std::size_t* subpart) {
  const auto c = static_cast<unsigned char>(in[i]);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  // Only the second byte's range can be narrower: from 0xA0 after E0 and 0x90 after F0 (no
  // overlong forms), up to 0x9F after ED (no surrogates) and 0x8F after F4 (nothing above
  // U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) { len = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) { len = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) { len = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) { len = 4; hi = 0x8F; }
  if (len == 0) {
    *subpart = 1;
    return 0;
  }
  std::size_t j = 1;
  for (; j < len && i + j < in.size(); ++j) {
    const auto cc = static_cast<unsigned char>(in[i + j]);
    const unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
    if (cc < l || cc > h) break;
  }
  if (j == len) return len;
  *subpart = j;
  return 0;
}
}  // namespace

std::string utf8_lossy(std::string_view in) {
  if (valid_utf8(in)) return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    std::size_t subpart = 0;
    if (std::size_t n = sequence(in, i, &subpart)) {
      out.append(in.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += subpart;
    }
  }
  return out;
}

bool valid_utf8(std::string_view in) {
  // ASCII runs, the common case, eight bytes at a time.
  std::size_t i = 0;
  while (i + 8 <= in.size()) {
    std::uint64_t w;
    std::memcpy(&w, in.data() + i, 8);
    // One byte with its top bit set ends the fast loop; the rest, ASCII or not, goes through
    // sequence.
    if (w & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < in.size()) {
    std::size_t subpart = 0;
    const std::size_t n = sequence(in, i, &subpart);
    if (!n) return false;
    i += n;
  }
  return true;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + n > s.size()) n = s.size() - i;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

}  // namespace tavlo::base
