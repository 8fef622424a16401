// The preferences of a Chromium profile that the application starts: the web view's and the review
// browser's.
#pragma once

#include <filesystem>

namespace tavlo::shell::chromium {

// Makes sure that Default/Preferences turns translation off, keeping everything else in the file: the
// browser would otherwise lay its own translation bubble over a page in another language than its own.
void disable_translate(const std::filesystem::path& profile);

}  // namespace tavlo::shell::chromium
