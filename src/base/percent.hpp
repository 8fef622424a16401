// Percent decoding ("%41" is "A"; "+" stays "+"; an escape without two hexadecimal digits stays as it is).
#pragma once

#include <string>
#include <string_view>

namespace tavlo::base {

// The bytes that `text` encodes (they need not be UTF-8).
std::string percent_decode(std::string_view text);

// The same, read as UTF-8 with each invalid sequence replaced by U+FFFD (see utf8_lossy).
std::string percent_decode_lossy(std::string_view text);

// The value of a hexadecimal digit, or -1.
int hex_digit(char c);

}  // namespace tavlo::base
