// The review browser: whether one is installed, starting it on a profile of its own with remote
// debugging, and the handle of one running browser with its DevTools connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/await.hpp"
#include "devtools/client.hpp"
#include "devtools/find_browser.hpp"

namespace tavlo::browser {

using json = nlohmann::json;

// ---- discovery ------------------------------------------------------------------------------------

// The reply of `browser_status`: {"name": <name or null>}.
json browser_status_value(const devtools::BrowserSearch& search = {});

// ---- start ------------------------------------------------------------------------------------------

// The first two lines of DevToolsActivePort: the port, then the websocket path ("/devtools/browser/...").
std::optional<std::pair<std::uint16_t, std::string>> read_devtools_port(std::string_view text);

// Creates the profile folder, adjusts the preferences and starts the executable with
// --user-data-dir=<profile> --no-first-run --no-default-browser-check <extra...> <start address>.
std::expected<platform::Process, std::string> prepare_browser_profile(const std::filesystem::path& executable,
                                                                      const std::filesystem::path& profile,
                                                                      const std::vector<std::string>& extra,
                                                                      const std::string& start_address);

// The ids of the page targets of a "Target.getTargets" list, in list order.
std::vector<std::string> page_target_ids(const json& targets);

// ---- a running browser ------------------------------------------------------------------------------

// One running review browser with its DevTools connection. Shared by reference counting; releasing the
// last reference drops the connection but never ends the browser (that is `end_browser_process`).
class ReviewSession {
 public:
  // `on_event` receives every message that is not a reply, then {"method":"closed"} once at the end.
  ReviewSession(std::unique_ptr<devtools::Transport> transport, platform::Process process,
                std::function<void(json)> on_event);
  ~ReviewSession();
  ReviewSession(const ReviewSession&) = delete;
  ReviewSession& operator=(const ReviewSession&) = delete;

  // A DevTools call, on the page session (carrying the current session id, even an empty one) or on
  // the browser; waits at most `deadline` for the reply, suspended: the runtime's thread goes on with
  // other work meanwhile.
  boost::asio::awaitable<std::expected<json, std::string>> async_call(
      std::string method, json params, bool page, std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // The same, but a caller that stops waiting after `wait` leaves the call pending (its late reply is
  // discarded); none when the wait ran out.
  boost::asio::awaitable<std::optional<std::expected<json, std::string>>> async_call_for(
      std::string method, json params, bool page, std::chrono::milliseconds wait);
  // `async_call` and `async_call_for` for callers outside the runtime (tests, tools): they wait on the
  // calling thread.
  std::expected<json, std::string> call(const std::string& method, json params, bool page,
                                        std::chrono::milliseconds deadline = std::chrono::seconds(30));
  std::optional<std::expected<json, std::string>> call_for(const std::string& method, json params, bool page,
                                                           std::chrono::milliseconds wait);

  void set_session_target(std::string id);
  std::string session_target();

  // Whether the browser has ended (a non-blocking check under the process lock).
  bool process_ended();
  int pid();
  // Ends the browser if it still runs and waits for its end.
  void end_process();
  // Whether the browser ends within `wait`, watched without holding a thread.
  boost::asio::awaitable<bool> async_await_end(std::chrono::milliseconds wait);
  // Ends the browser if it still runs; its end is awaited without holding a thread, then reaped.
  boost::asio::awaitable<void> async_end_process();

 private:
  std::unique_ptr<devtools::Client> client_;
  std::mutex process_mu_;
  platform::Process process_;
  std::mutex session_mu_;
  std::string session_id_;
};

// "Target.getTargets" on the browser; the page target ids of its reply.
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> async_list_page_targets(
    std::shared_ptr<ReviewSession> session);
std::expected<std::vector<std::string>, std::string> list_page_targets(ReviewSession& session);

struct LaunchOptions {
  // After the window and quiet arguments, before the debugging port (tests: headless, ...; the
  // application: the extra arguments its web view is given, such as a proxy).
  std::vector<std::string> extra_args;
  std::chrono::milliseconds port_wait = std::chrono::seconds(20);
};

// Starts the browser on `profile`, connects to it and attaches to a page target. Every wait (the port
// file, the connection, the replies) suspends instead of holding the thread.
boost::asio::awaitable<std::expected<std::shared_ptr<ReviewSession>, std::string>> async_launch_browser(
    std::filesystem::path executable, std::filesystem::path profile, std::function<void(json)> on_event,
    LaunchOptions options = {});
// The same for callers outside the runtime (tests, tools): waits on the calling thread.
std::expected<std::shared_ptr<ReviewSession>, std::string> launch_browser(const std::filesystem::path& executable,
                                                                          const std::filesystem::path& profile,
                                                                          std::function<void(json)> on_event,
                                                                          const LaunchOptions& options = {});

void end_browser_process(ReviewSession& session);
void set_session_target(ReviewSession& session, std::string id);

// ---- browsers left over on a profile ----------------------------------------------------------------

// The process ids of the roots of every process tree whose command line carries
// --user-data-dir=<profile> (a process whose parent carries it too is not a root). `self` is left out.
std::vector<int> profile_browser_roots(const std::filesystem::path& profile, int self);

}  // namespace tavlo::browser
