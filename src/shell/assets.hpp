// Serving the embedded interface: lookup with its fallbacks, decompression, and the content security
// policy that goes with every HTML page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/manifest.hpp"

namespace tavlo::shell {

struct ServedAsset {
  std::string path;          // the asset that answered (after the fallbacks)
  std::string content_type;
  Bytes body;                // decompressed
  bool fallback = false;     // answered with "/index.html" because nothing else matched
  std::optional<std::string> csp;  // for HTML pages: the Content-Security-Policy header value
};

// Answers a request path (query and fragment ignored): the asset, else the path with ".html", else with
// "/index.html", else "/index.html" itself (logged). `extra_connect_src` lists sources the running shell
// adds to connect-src (its command channel's origin).
ServedAsset serve_asset(std::string_view request_path, const std::vector<std::string>& extra_connect_src = {});

// The policy for one HTML page: the manifest's directives in order, with the script-module hashes and
// the page's inline-script hashes added to script-src (directives kept as written get nothing).
std::string content_security_policy(const Manifest& manifest, const std::vector<std::string>& page_hashes,
                                    const std::vector<std::string>& extra_connect_src = {});

// Every embedded path, for tests and tools.
std::vector<std::string> asset_paths();

}  // namespace tavlo::shell
