#include "archivio/download.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include <curl/curl.h>
#include <openssl/evp.h>

namespace tavlo::archivio {
namespace fs = std::filesystem;

std::string status_text(long code) {
  static const std::map<long, const char*> phrases = {
      {200, "OK"}, {201, "Created"}, {204, "No Content"}, {206, "Partial Content"}, {301, "Moved Permanently"},
      {302, "Found"}, {304, "Not Modified"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {413, "Payload Too Large"}, {416, "Range Not Satisfiable"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  auto it = phrases.find(code);
  return std::to_string(code) + " " + (it == phrases.end() ? "<unknown status code>" : it->second);
}

namespace {

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

struct Transfer {
  std::string url, what;
  std::uint64_t expected = 0;
  const ProgressSink* progress = nullptr;
  std::FILE* file = nullptr;
  std::string bytes;
  Digest sha{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool head_seen = false;
  long status = 0;
  std::uint64_t total = 0, received = 0, last_event = 0;
  std::optional<fs::path> destination;
  std::string failure;  // set when the transfer is ended by us (status, file)
  CURL* curl = nullptr;
};

// The head is over once the first body byte comes: status and length are known then.
bool begin_body(Transfer& t) {
  if (t.head_seen) return true;
  t.head_seen = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status < 200 || t.status > 299) {
    t.failure = "download " + t.url + ": " + status_text(t.status);
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  t.total = length >= 0 ? static_cast<std::uint64_t>(length) : t.expected;
  if (t.destination) {
    t.file = std::fopen(t.destination->c_str(), "wbe");
    if (!t.file) {
      t.failure = std::error_code(errno, std::generic_category()).message();
      return false;
    }
  }
  return true;
}

size_t on_body(char* p, size_t s, size_t n, void* u) {
  auto& t = *static_cast<Transfer*>(u);
  const size_t len = s * n;
  if (!begin_body(t)) return CURL_WRITEFUNC_ERROR;
  EVP_DigestUpdate(t.sha.get(), p, len);
  if (t.file) {
    if (std::fwrite(p, 1, len, t.file) != len) {
      t.failure = std::error_code(errno, std::generic_category()).message();
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    t.bytes.append(p, len);
  }
  t.received += len;
  if (t.received - t.last_event > (1u << 20) || t.received == t.total) {
    t.last_event = t.received;
    if (*t.progress) (*t.progress)({{"what", t.what}, {"done", t.received}, {"total", t.total}});
  }
  return len;
}

std::string hex(const unsigned char* d, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

void setup(CURL* c, const std::string& url, char* error) {
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // A transfer that stalls for a minute ends: the release server sends steadily or not at all.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
}

}  // namespace

std::expected<Downloaded, std::string> download_stream(const std::string& url, const std::string& what,
                                                       std::uint64_t expected_size,
                                                       const std::optional<fs::path>& destination,
                                                       const ProgressSink& progress) {
  Curl curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("download: the HTTP client could not start"));
  Transfer t;
  t.url = url;
  t.what = what;
  t.expected = expected_size;
  t.progress = &progress;
  t.destination = destination;
  t.curl = curl.get();
  EVP_DigestInit_ex(t.sha.get(), EVP_sha256(), nullptr);
  char error[CURL_ERROR_SIZE] = {0};
  setup(curl.get(), url, error);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc == CURLE_OK && !t.head_seen && !begin_body(t)) rc = CURLE_WRITE_ERROR;  // an empty body
  if (t.file) std::fclose(t.file);
  if (!t.failure.empty()) return std::unexpected(t.failure);
  if (rc != CURLE_OK) return std::unexpected("download: " + std::string(error[0] ? error : curl_easy_strerror(rc)));
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(t.sha.get(), d, &n);
  return Downloaded{std::move(t.bytes), hex(d, n)};
}

std::expected<void, std::string> download_verified(const fs::path& folder, const Model& model, const std::string& what,
                                                   const ProgressSink& progress) {
  if (model_present(folder, model)) return {};
  auto got = download_stream(model.url, what, model.size, folder / (model.file + ".part"), progress);
  if (!got) return std::unexpected(got.error());
  return commit_model_file(folder, model, got->sha256);
}

std::expected<Manifest, std::string> fetch_manifest(const std::string& base) {
  Curl curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("the HTTP client could not start"));
  char error[CURL_ERROR_SIZE] = {0};
  std::string url = base + "/archivio/manifest.json";
  setup(curl.get(), url, error);
  std::string body;
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(rc)));
  return read_manifest(body);
}

}  // namespace tavlo::archivio
