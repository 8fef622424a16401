// The web view's browser process: its command line, its start with the DevTools pipe on its fds 3 and 4,
// and its end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "platform/process.hpp"
#include "shell/app.hpp"
#include "shell/host.hpp"

namespace tavlo::shell::chromium {

// The page that the browser opens as the first application window (it does not for about:blank), until
// the first page of the application replaces it: an empty page whose address names the application's
// windows. Chromium names an application window's class-hint instance after its address (the host, "_",
// the path; characters a file name cannot hold become "_", and the underscores at both ends go), and
// every popup inherits it: the path of this address is "tavlo" (the query is not part of it).
std::string start_page();

// What keeps a browser of the application from reaching anyone but the pages it is given: no background
// networking, no sign-in to the browser, no autofill servers, no component, extension or variation
// updates, no time checks, no safe-browsing, hyperlink-audit or domain-reliability pings, no metrics or
// crash uploads. The web view and the review browser both get them.
const std::vector<std::string>& quiet_browser_flags();

// The whole command line of the web view (the executable first): its own profile, nothing that reaches
// outside the machine, an application window the size of `main_window`, the desktop's languages (from
// `env`), and the settings' extra arguments last.
std::vector<std::string> web_view_arguments(const std::filesystem::path& executable, const std::filesystem::path& profile,
                                            const WindowOptions& main_window, const HostSettings& settings, bool as_root,
                                            const std::function<const char*(const char*)>& env = std::getenv);

struct BrowserProcess {
  platform::Process process;
  base::UniqueFd to_browser;    // our write end of its fd 3
  base::UniqueFd from_browser;  // our read end of its fd 4
};

// Starts `args` in a process group of its own with the pipe on fds 3 and 4, stdin from /dev/null, and
// stdout and stderr to /dev/null unless `keep_output`.
std::expected<BrowserProcess, std::string> spawn_browser(const std::vector<std::string>& args, bool keep_output);

// Waits up to `grace` for the browser to end (it was asked to close), then kills its process group,
// and always kills what is left of the group (helpers that outlived it).
void end_browser(platform::Process& browser, std::chrono::milliseconds grace);

}  // namespace tavlo::shell::chromium
