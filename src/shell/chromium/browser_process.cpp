#include "shell/chromium/browser_process.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tavlo::shell::chromium {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string start_page() { return "data:tavlo?,"; }

const std::vector<std::string>& quiet_browser_flags() {
  static const std::vector<std::string> flags = {
      // Not here: --disable-field-trial-config and --disable-component-extensions-with-background-pages.
      // With them the built-in PDF viewer shows its toolbar and never draws a page (the archive's viewer),
      // and without them the browsers still reach no host of their own.
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-sync",
      "--allow-browser-signin=false",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--metrics-recording-only",
      "--disable-breakpad",
      "--no-pings",
      "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication,"
      "NetworkTimeServiceQuerying,CertificateTransparencyComponentUpdater",
      // What the switches above leave on: the account checks of the browser's own sign-in and the
      // components installed on demand. Their servers become port 1 of this machine, a port the browser
      // refuses to connect to at all, so neither ever leaves it.
      "--gaia-url=http://127.0.0.1:1",
      "--component-updater=url-source=http://127.0.0.1:1",
  };
  return flags;
}

std::vector<std::string> web_view_arguments(const fs::path& executable, const fs::path& profile,
                                            const WindowOptions& main_window, const HostSettings& settings, bool as_root,
                                            const std::function<const char*(const char*)>& env) {
  std::vector<std::string> args = {
      executable.string(),
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--password-store=basic",
      // background throttling off: timers and sockets keep full speed when hidden or minimised
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      // Every window's class hint: "Tavlo", with the instance "tavlo" that the start page's address gives
      // the application's windows (and --name the browser's group leader), as the desktop entry says.
      "--class=Tavlo",
      "--name=tavlo",
      fmt::format("--window-size={},{}", static_cast<int>(main_window.width), static_cast<int>(main_window.height)),
      "--app=" + start_page(),
  };
  args.insert(args.end(), quiet_browser_flags().begin(), quiet_browser_flags().end());
  // The desktop's languages, as a system web view would take them: the pages choose their own from these.
  if (auto languages = desktop_languages(env); !languages.empty()) {
    args.push_back("--lang=" + languages.front());
    args.push_back(fmt::format("--accept-lang={}", fmt::join(languages, ",")));
  }
  if (as_root) {
    args.push_back("--no-sandbox");
    args.push_back("--test-type");
  }
  if (settings.headless) args.push_back("--headless");
  if (settings.devtools_port) {
    args.push_back(fmt::format("--remote-debugging-port={}", *settings.devtools_port));
    args.push_back("--remote-debugging-address=127.0.0.1");
  }
  for (auto& a : settings.extra_args) args.push_back(a);
  return args;
}

std::expected<BrowserProcess, std::string> spawn_browser(const std::vector<std::string>& command, bool keep_output) {
  if (command.empty()) return std::unexpected(std::string("no browser to start"));
  platform::ProcessOptions o;
  o.program = command.front();
  o.args.assign(command.begin() + 1, command.end());
  o.in = platform::Stdio::Null;
  o.out = o.err = keep_output ? platform::Stdio::Inherit : platform::Stdio::Null;
  o.extra_pipes = {{3, true}, {4, false}};
  // A process group of its own (its helpers end with it), in our session.
  o.new_group = true;
  o.new_session = false;
  auto process = platform::Process::spawn(o);
  if (!process) return std::unexpected(fmt::format("cannot start {}: {}", command.front(), process.error()));
  BrowserProcess b;
  b.to_browser = process->take_pipe(3);
  b.from_browser = process->take_pipe(4);
  b.process = std::move(*process);
  return b;
}

void end_browser(platform::Process& browser, std::chrono::milliseconds grace) {
  if (browser.pid() <= 0) return;
  if (!browser.wait_for(grace)) {
    browser.kill_tree();
    (void)browser.wait();
  }
  // Helpers of the browser that outlived it.
  browser.kill_tree();
}

}  // namespace tavlo::shell::chromium
