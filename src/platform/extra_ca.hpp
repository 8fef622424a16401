// The one extra certificate authority a test run may give in TAVLO_EXTRA_CA_FILE (a PEM file), trusted
// beside the system's authorities by every HTTPS client of the program: the page's HTTP set, the updater
// and the archive's installs. Certificate checks are never turned off.
#pragma once

#include <expected>
#include <string>

#include <curl/curl.h>

namespace tavlo::platform {

// The file named by TAVLO_EXTRA_CA_FILE when the program first asked, or empty.
const std::string& extra_ca_file();

// Makes `easy` trust the extra authority as well; nothing when none is set. The file is read once, when
// the first client asks. When it cannot be read or holds no certificate, every client gets the same
// failure text, naming the file and why, and `easy` is left refusing any TLS connection, so that no
// transfer quietly trusts the system's store alone.
[[nodiscard]] std::expected<void, std::string> trust_extra_ca(CURL* easy);

}  // namespace tavlo::platform
