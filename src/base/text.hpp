// ASCII text helpers: trimming and case folding for protocol text (headers, schemes, host names,
// configuration lines), where only ASCII letters fold and only ASCII white space counts.
#pragma once

#include <string>
#include <string_view>

namespace tavlo::base {

// `s` without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view trim_ascii(std::string_view s);

// `s` with A-Z folded to a-z; every other byte as it is.
std::string ascii_lower(std::string_view s);
char ascii_lower(char c);

// Equal when folded as above.
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tavlo::base
