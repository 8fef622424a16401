// The application's built-in manifest: package, window, content security policy, plugin settings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace tavlo::shell {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct Manifest {
  std::string product_name;
  std::string package_name;
  std::string version;
  std::string description;
  std::string authors;
  std::string identifier;         // names the application data directory and the credential service
  WindowOptions main_window;      // label "main", content "index.html"
  std::vector<CspDirective> csp;  // eleven directives, in order
  std::vector<std::string> csp_keep_as_written;  // directives that get no hash or nonce ("style-src")
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;     // base64 of the two-line minisign public-key file
  std::vector<std::string> icons;
};

// The built-in manifest (its hosts and keys come from build settings).
const Manifest& builtin_manifest();

}  // namespace tavlo::shell
