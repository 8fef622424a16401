// The one review session of the application: the registry of the open review browser, its start on a
// site's page, and its end (on request, when a new start replaces it, and at exit).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "browser/browser.hpp"
#include "command/command.hpp"

namespace tavlo::iterate {

inline constexpr const char* kNoSession = "Il sito non è aperto nella finestra della revisione.";
inline constexpr const char* kStartBusy = "Un'altra apertura della revisione è ancora in corso: riprova tra poco.";
inline constexpr const char* kNoBrowser =
    "Su questo computer non c'è Chrome, Edge o Brave: serve uno dei tre per la revisione.";

// How review browsers are found and started. Tests point the search elsewhere and run the browser
// headless; the application keeps the default search and gives the extra arguments of its web view.
struct ReviewSettings {
  devtools::BrowserSearch search;
  std::vector<std::string> extra_args;
};
void set_review_settings(ReviewSettings settings);
ReviewSettings review_settings();

std::expected<void, std::string> check_review_url(const std::string& url);
std::expected<std::filesystem::path, std::string> review_profile_dir(shell::App& app, const std::string& site);

// The body of `iterate_start`.
boost::asio::awaitable<std::expected<void, std::string>> start_review_session(shell::App& app, std::string site,
                                                                              std::string url, std::string overlay,
                                                                              shell::Channel events);

// A copy of the open session's handle.
std::expected<std::shared_ptr<browser::ReviewSession>, std::string> current_review_session();

// Takes the open session out of the registry. With `events`, only the session started with that
// channel is taken: a stop from a superseded session leaves the current one alone.
std::shared_ptr<browser::ReviewSession> take_review_session(const shell::Channel* events = nullptr);

// "Browser.close" (at most 5 s), then up to 2 s for the browser's end, then the forced end. Every wait
// suspends; none holds a thread.
boost::asio::awaitable<void> close_browser(std::shared_ptr<browser::ReviewSession> session);
// The same for callers outside the runtime (tests): waits on the calling thread.
void close_browser_here(std::shared_ptr<browser::ReviewSession> session);

// Ends the browsers that still run on the profile folder (not this process): a gentle stop, and the
// forced end of the tree when one still runs 5 seconds later (watched through a pidfd, suspended).
boost::asio::awaitable<void> kill_stale_browsers(std::filesystem::path profile);

// The exit clean-up: ends the open session's browser at once and waits for its end.
void close_review_session();

}  // namespace tavlo::iterate
