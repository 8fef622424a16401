// HTTP transfers that hold no command's thread: every request of the archive (to the engine, to the release
// server) runs on one transfer loop of curl's multi interface, and the coroutine that made it suspends
// until the transfer ends or its deadline passes.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <utility>  // boost/asio/awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <curl/curl.h>

namespace tavlo::archivio {

// One request and everything its callbacks write into. The transfer loop keeps it until it has let the
// handle go, so a request abandoned at its deadline is never written into after its owner went on.
class Exchange {
 public:
  Exchange();
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  CURL* easy() const { return easy_; }
  // Adds a request header line ("Name: value").
  void header(const std::string& line);
  // The request's body, kept here for as long as the transfer needs it.
  void body(std::string text);
  // The request's address as a parsed URL handle, kept here for as long as the transfer needs it.
  void address(std::shared_ptr<CURLU> url);
  // The client's description of a failure: curl's own message when it gave one.
  std::string why(CURLcode rc) const;
  // The answer's status, 0 before its head arrived.
  long status() const;

  // Each piece of the answer's body, on the transfer loop's thread; false ends the transfer.
  std::function<bool(std::string_view)> on_body;
  // Asked now and then while the transfer runs (about once a second, and at every piece); false ends it.
  std::function<bool()> keep_going;

 private:
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
  std::shared_ptr<CURLU> url_;
  char error_[CURL_ERROR_SIZE] = {0};
};

// Runs the exchange on the transfer loop: its result code, or none when `deadline` passed first (the
// transfer is then dropped on the loop).
boost::asio::awaitable<std::optional<CURLcode>> perform(std::shared_ptr<Exchange> exchange,
                                                        std::chrono::steady_clock::duration deadline);

// Lets an exchange reach the release server: https and http, redirects, the extra certificate authority
// of TAVLO_EXTRA_CA_FILE, and a transfer that sends nothing for `stall` ends.
// Fails, with the text the user sees, when the extra authority's file cannot be used.
[[nodiscard]] std::expected<void, std::string> release_options(Exchange& x, const std::string& url,
                                                               std::chrono::seconds stall);

// Makes the loop look at every transfer's `keep_going` now (a chat was stopped).
void wake_transfers();

// The number of transfers on the loop (for tests: an abandoned one leaves it).
std::size_t transfers_running();

}  // namespace tavlo::archivio
