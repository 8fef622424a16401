// The preferences of a Chromium profile that the application starts: the web view's and the review
// browser's.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavlo::shell::chromium {

// The profile preferences that keep a browser of the application quiet, as JSON pointers into
// Default/Preferences and the values they must hold: no translation bubble over a page in another
// language, no password manager, autofill or form memory (a secret typed into a page stays in the page),
// no sign-in to the browser, no safe-browsing lookups, no password leak checks, no spelling dictionaries
// fetched and no spelling service asked.
const std::vector<std::pair<std::string_view, nlohmann::json>>& quiet_preferences();

// Makes sure that Default/Preferences holds every quiet preference, keeping everything else in the file.
// A file that is not JSON, or whose value is not an object, is left as it is (it is the browser's); a file
// that holds them all already is not rewritten.
void quiet_profile(const std::filesystem::path& profile);

}  // namespace tavlo::shell::chromium
