#include "platform/extra_ca.hpp"

#include <cstdlib>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tavlo::platform {
namespace {

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, static_cast<const char*>(file)) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

const std::string& extra_ca_file() {
  static const std::string file = [] {
    const char* v = std::getenv("TAVLO_EXTRA_CA_FILE");
    return std::string(v && *v ? v : "");
  }();
  return file;
}

void trust_extra_ca(CURL* easy) {
  if (extra_ca_file().empty()) return;
  // The callback adds to the store of each new connection; a cached store would skip it.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, extra_ca_file().c_str());
}

}  // namespace tavlo::platform
