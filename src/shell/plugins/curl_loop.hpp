// The one loop that drives the shell's libcurl transfers (the HTTP set's thread, which only
// dispatches): a transfer handed to it runs there, never on a thread that waits for it.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>

namespace tavlo::shell::plugins {

// Runs `easy` on the loop; `done` is called there once with the transfer's result when it ends, or with
// CURLE_ABORTED_BY_CALLBACK after `curl_loop_cancel`. From then on the handle is the caller's again.
// The number names the transfer for a cancel.
std::uint64_t curl_loop_start(CURL* easy, std::function<void(CURLcode)> done);
// Ends a transfer that is still on the loop (nothing when it has ended already).
void curl_loop_cancel(std::uint64_t transfer);

}  // namespace tavlo::shell::plugins
