/*
 * Turns paths into text, classifies code points through ICU and splits text at Unicode white
 * space.
 */
#include "preview/text.hpp"

#include <unicode/uchar.h>

namespace tavlo::preview {

std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }


bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The number categories add characters that are not alphabetic, such as "7" and "½"; "_" stays
// out.
bool is_unicode_alnum(char32_t c) {
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto t = u_charType(u);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  // Invalid bytes are replaced before decoding, so the words returned are valid UTF-8.
  std::string valid = valid_utf8(text) ? std::string(text) : lossy_utf8(text);
  std::string_view s = valid;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = next_code_point(s, i);
    if (is_unicode_space(c)) {
      if (!cur.empty()) words.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      cur.clear();
    } else {
      cur.append(s.substr(start, i - start));
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

}  // namespace tavlo::preview
