// What the review browser asks of an address: whether it is a web address (absolute, http or https, as the
// URL parser of the base helpers reads it), and its text without query and fragment.
#pragma once

#include <string>
#include <string_view>

namespace tavlo::iterate {

// An absolute http or https address.
bool is_web_address(std::string_view text);

// The address cut before its first "?" or "#".
std::string cut_query(std::string_view text);

}  // namespace tavlo::iterate
