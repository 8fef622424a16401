// The script every application page gets before its own scripts (page_script.js, embedded at build):
// the page's configuration (`__TAVLO__`: the command channel, the window's token and label), the push
// delivery (`__tavloDeliver`, `__tavloListen`), the window's title and the close confirmation.
#pragma once

#include <string>
#include <string_view>

namespace tavlo::shell {

// The text of page_script.js as built into the program.
std::string_view page_script_source();

// The script for one window: `token` empty gives a page without commands (no `__TAVLO__`).
std::string page_script(const std::string& origin, const std::string& ipc, const std::string& token,
                        const std::string& label, const std::string& title);

}  // namespace tavlo::shell
