// Text rules shared by the Claude Code commands: Unicode white space, UTF-8 checks and lossy decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace tavlo::claude {

// The Unicode White_Space set.
bool is_white_space(char32_t c);
// A control character: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);

using base::valid_utf8;
// Every invalid sequence (maximal subpart) becomes U+FFFD.
inline std::string lossy_utf8(std::string_view s) { return base::utf8_lossy(s); }

// Trims Unicode white space at both ends (bytes that are not valid UTF-8 count as non-space).
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// Whether the text holds a white-space or a control character.
bool has_space_or_control(std::string_view s);
// The byte offset of the first white-space character, or npos.
std::size_t find_white_space(std::string_view s);
// The first `n` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view s, std::size_t n);

}  // namespace tavlo::claude
