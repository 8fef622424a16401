// The one extra certificate authority a test run may give in TAVLO_EXTRA_CA_FILE (a PEM file), trusted
// beside the system's authorities by every HTTPS client of the program: the page's HTTP set, the updater
// and the archive's installs. Certificate checks are never turned off.
#pragma once

#include <string>

#include <curl/curl.h>

namespace tavlo::platform {

// The file named by TAVLO_EXTRA_CA_FILE when the program first asked, or empty.
const std::string& extra_ca_file();

// Makes `easy` trust the extra authority as well; nothing when none is set. An unreadable file fails the
// transfer's TLS set-up (CURLE_SSL_CACERT_BADFILE) instead of quietly trusting the system's store alone.
void trust_extra_ca(CURL* easy);

}  // namespace tavlo::platform
