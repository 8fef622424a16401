// Small text helpers shared by the project store, the site-folder rule and the preview runner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace tavlo::preview {

// Whether `s` is valid UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
using base::valid_utf8;
// `s` with every invalid UTF-8 sequence (maximal subpart) replaced by U+FFFD.
inline std::string lossy_utf8(std::string_view s) { return base::utf8_lossy(s); }
// A path as text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

using base::next_code_point;
bool is_unicode_space(char32_t c);
bool is_unicode_alnum(char32_t c);

// The pieces of `text` between runs of Unicode white space, empty pieces dropped.
std::vector<std::string> split_words(std::string_view text);

}  // namespace tavlo::preview
