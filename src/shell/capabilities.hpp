// The built-in capability grants of the shell's command sets and their checks.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavlo::shell {

class App;

// Whether `plugin:<set>|<command>` may be called from the window `label`; `own_page` is true only for
// the application's own pages. The error is the refusal text, naming the command.
std::expected<void, std::string> check_grant(std::string_view set, std::string_view command, std::string_view label,
                                             bool own_page);

}  // namespace tavlo::shell
