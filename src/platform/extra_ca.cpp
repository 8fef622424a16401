/*
 * Reads the PEM certificates of one extra authority once per process and adds them to the TLS
 * store of the connections a curl handle opens. trust_extra_ca installs add_extra_ca on the
 * handle, and curl calls it later with the SSL context, before the handshake. Both use the same
 * static result, so a failed read is remembered: the first reports its text, the second refuses
 * the connection.
 */
#include "platform/extra_ca.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/fd.hpp"

namespace tavlo::platform {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Certificates = std::vector<std::unique_ptr<X509, X509Free>>;

// The file's certificates, or why there are none to trust.
std::expected<Certificates, std::string> read_certificates(const std::string& file) {
  auto failed = [&file](const std::string& why) {
    return std::unexpected(fmt::format("the certificate authority of TAVLO_EXTRA_CA_FILE cannot be used: {}: {}", file, why));
  };
  auto bytes = base::read_regular_file(file);
  if (!bytes && bytes.error() == std::errc::invalid_argument) return failed("it is not a regular file");
  if (!bytes) return failed(bytes.error().message());
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())), &BIO_free);
  if (!in) return failed("out of memory");
  Certificates out;
  // The error queue belongs to the thread and may hold entries of earlier OpenSSL calls; cleared
  // first, its last entry tells only why this loop stopped.
  ERR_clear_error();
  while (X509* x = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) out.emplace_back(x);
  // The loop ends at the end of the text (no further start line) or at a damaged certificate.
  const unsigned long last = ERR_peek_last_error();
  const bool clean_end = ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  // One damaged certificate rejects the whole file, even when those before it were read well.
  if (last != 0 && !clean_end) return failed("a certificate in it is damaged");
  if (out.empty()) return failed("it holds no PEM certificate");
  return out;
}

const std::expected<Certificates, std::string>& extra_certificates() {
  static const auto certificates = read_certificates(extra_ca_file());
  return certificates;
}

// Any result but CURLE_OK makes curl give up the connection. The store takes its own reference to
// each certificate, so the static list keeps its own and serves later connections too.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void*) {
  const auto& certificates = extra_certificates();
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!certificates || !store) return CURLE_SSL_CACERT_BADFILE;
  for (const auto& x : *certificates)
    if (X509_STORE_add_cert(store, x.get()) != 1) return CURLE_SSL_CACERT_BADFILE;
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

std::expected<void, std::string> trust_extra_ca(CURL* easy) {
  if (extra_ca_file().empty()) return {};
  // The callback adds to the store of each new connection; a cached store would skip it.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // Installed before the read result is looked at, so that the callback is there to refuse
  // connections when the read failed.
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, nullptr);
  const auto& certificates = extra_certificates();
  if (!certificates) return std::unexpected(certificates.error());
  return {};
}

}  // namespace tavlo::platform
