// UTF-8 as this program reads text from outside (file names, headers, a child's output).
#pragma once

#include <string>
#include <string_view>

namespace tavlo::base {

// `bytes` read as UTF-8, each invalid sequence replaced by one U+FFFD per maximal subpart: the longest
// start of a valid sequence counts as one ("E2 82" gives one U+FFFD, "F0 9F 98" one), any other bad
// byte as one.
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view bytes);

// Decodes the code point at `i` of text already known to be valid UTF-8 (from JSON, or after
// `utf8_lossy`) and moves `i` past it; a sequence cut short at the end takes what is left.
char32_t next_code_point(std::string_view s, std::size_t& i);

}  // namespace tavlo::base
