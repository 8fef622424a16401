#include "archivio/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "archivio/transfers.hpp"
#include "base/fd.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;

std::string status_text(long code) {
  // The registered reason phrases (RFC 9110 and the registry's other entries).
  static const std::map<long, const char*> phrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"}};
  auto it = phrases.find(code);
  return std::to_string(code) + " " + (it == phrases.end() ? "<unknown status code>" : it->second);
}

namespace {

using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// What a download's body callback writes into; it lives with the exchange, on the transfer loop.
struct Transfer {
  std::string url, what;
  std::uint64_t expected = 0;
  ProgressSink progress;
  std::FILE* file = nullptr;
  std::string bytes;
  Digest sha{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool head_seen = false;
  long status = 0;
  std::uint64_t total = 0, received = 0, last_event = 0;
  std::optional<fs::path> destination;
  std::string failure;  // set when the transfer is ended by us (status, file)
  CURL* curl = nullptr;
  ~Transfer() {
    if (file) std::fclose(file);
  }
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
    // The user's alone from its first byte, as the rest of the profile; a part file an older version left
    // readable by others is narrowed too (O_TRUNC keeps a file's mode).
    base::UniqueFd fd(::open(t.destination->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || ::fchmod(fd.get(), 0600) != 0 || !(t.file = ::fdopen(fd.get(), "wb"))) {
      t.failure = std::error_code(errno, std::generic_category()).message();
      return false;
    }
    (void)fd.release();
  }
  return true;
}

bool on_body(Transfer& t, std::string_view piece) {
  if (!begin_body(t)) return false;
  EVP_DigestUpdate(t.sha.get(), piece.data(), piece.size());
  if (t.file) {
    if (std::fwrite(piece.data(), 1, piece.size(), t.file) != piece.size()) {
      t.failure = std::error_code(errno, std::generic_category()).message();
      return false;
    }
  } else {
    t.bytes.append(piece);
  }
  t.received += piece.size();
  if (t.received - t.last_event > (1u << 20) || t.received == t.total) {
    t.last_event = t.received;
    if (t.progress) t.progress({{"what", t.what}, {"done", t.received}, {"total", t.total}});
  }
  return true;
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

// The SHA-256 of a whole file as 64 lowercase hexadecimal digits; none when it cannot be read.
std::optional<std::string> file_sha256(const fs::path& file) {
  base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  Digest sha{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    EVP_DigestUpdate(sha.get(), buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(sha.get(), d, &n);
  return hex(d, n);
}

// A whole download may take long on a slow line; what ends a dead one is the stall rule.
constexpr auto kDownloadWithin = std::chrono::hours(12);

}  // namespace

boost::asio::awaitable<std::expected<Downloaded, std::string>> download_stream(
    std::string url, std::string what, std::uint64_t expected_size, std::optional<fs::path> destination,
    ProgressSink progress, std::chrono::seconds stall) {
  auto x = std::make_shared<Exchange>();
  if (!x->easy()) co_return std::unexpected(std::string("download: the HTTP client could not start"));
  auto t = std::make_shared<Transfer>();
  t->url = url;
  t->what = std::move(what);
  t->expected = expected_size;
  t->progress = std::move(progress);
  t->destination = std::move(destination);
  t->curl = x->easy();
  EVP_DigestInit_ex(t->sha.get(), EVP_sha256(), nullptr);
  if (auto ready = release_options(*x, url, stall); !ready) co_return std::unexpected("download: " + ready.error());
  x->on_body = [t](std::string_view piece) { return on_body(*t, piece); };
  auto done = co_await perform(x, kDownloadWithin);
  if (!done) co_return std::unexpected("download " + url + ": no end within 12 hours");
  CURLcode rc = *done;
  if (rc == CURLE_OK && !t->head_seen && !begin_body(*t)) rc = CURLE_WRITE_ERROR;  // an empty body
  if (t->file) {
    // On the disk before the file is given its name: a crash never leaves a model cut short under it.
    if (rc == CURLE_OK && t->failure.empty() &&
        (std::fflush(t->file) != 0 || ::fsync(::fileno(t->file)) != 0 || std::ferror(t->file)))
      t->failure = std::error_code(errno, std::generic_category()).message();
    if (std::fclose(t->file) != 0 && rc == CURLE_OK && t->failure.empty())
      t->failure = std::error_code(errno, std::generic_category()).message();
    t->file = nullptr;
  }
  if (!t->failure.empty()) co_return std::unexpected(t->failure);
  if (rc != CURLE_OK) co_return std::unexpected("download: " + x->why(rc));
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(t->sha.get(), d, &n);
  co_return Downloaded{std::move(t->bytes), hex(d, n)};
}

boost::asio::awaitable<std::expected<void, std::string>> download_verified(fs::path folder, Model model,
                                                                         std::string what, ProgressSink progress,
                                                                         std::chrono::seconds stall) {
  // A file of the right length is kept only when its contents are the release's too: one read of it
  // here, before the install counts it as ready. Any other is fetched again and replaces it.
  if (model_present(folder, model))
    if (auto digest = file_sha256(folder / model.file); digest && same_digest(*digest, model.sha256)) {
      std::error_code ec;  // one an older version left readable by others is the user's alone again
      fs::permissions(folder / model.file, fs::perms::owner_read | fs::perms::owner_write, ec);
      co_return std::expected<void, std::string>{};
    }
  auto got = co_await download_stream(model.url, what, model.size, folder / (model.file + ".part"), std::move(progress),
                                      stall);
  if (!got) co_return std::unexpected(got.error());
  co_return commit_model_file(folder, model, got->sha256);
}

boost::asio::awaitable<std::expected<Manifest, std::string>> fetch_manifest(std::string base, std::chrono::seconds stall) {
  auto x = std::make_shared<Exchange>();
  if (!x->easy()) co_return std::unexpected(std::string("the HTTP client could not start"));
  if (auto ready = release_options(*x, base + "/archivio/manifest.json", stall); !ready)
    co_return std::unexpected(ready.error());
  auto body = std::make_shared<std::string>();
  x->on_body = [body](std::string_view piece) {
    body->append(piece);
    return true;
  };
  auto rc = co_await perform(x, std::chrono::minutes(10));
  if (!rc) co_return std::unexpected(std::string("the manifest did not arrive within 10 minutes"));
  if (*rc != CURLE_OK) co_return std::unexpected(x->why(*rc));
  co_return read_manifest(*body);
}

}  // namespace tavlo::archivio
