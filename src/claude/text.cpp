#include "claude/text.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace tavlo::claude {
namespace {

// Decodes one UTF-8 sequence at `s[i]`; none when it is invalid (then one byte is consumed).
std::optional<char32_t> decode(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len;
  char32_t cp, min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + len > s.size()) {
    // Consume the valid continuation bytes of the truncated sequence as one error.
    std::size_t k = i + 1;
    while (k < s.size() && (b(k) & 0xC0) == 0x80 && k < i + len) ++k;
    i = k;
    return std::nullopt;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      i += k;
      return std::nullopt;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return cp;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string_view trim(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  // Leading: walk forward over white space.
  while (begin < end) {
    std::size_t i = begin;
    auto c = decode(s, i);
    if (!c || !is_white_space(*c)) break;
    begin = i;
  }
  // Trailing: find the last non-space character by walking forward from `begin`.
  std::size_t last_end = begin;
  for (std::size_t i = begin; i < end;) {
    auto c = decode(s, i);
    if (!c || !is_white_space(*c)) last_end = i;
  }
  return s.substr(begin, last_end - begin);
}

bool is_blank(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) continue;
    if (c < 0x80) return false;  // a visible ASCII character or a control character that is not space
    break;
  }
  return trim(s).empty();
}

bool has_space_or_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = decode(s, i);
    if (c && (is_white_space(*c) || is_control(*c))) return true;
  }
  return false;
}

std::size_t find_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    auto c = decode(s, i);
    if (c && is_white_space(*c)) return start;
  }
  return std::string_view::npos;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < s.size(); ++count) decode(s, i);
  return s.substr(0, i);
}

}  // namespace tavlo::claude
