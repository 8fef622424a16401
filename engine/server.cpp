/*
 * Runs the engine as an HTTP server on the loopback address. `serve` locks the data folder, opens
 * the store and its index, starts the worker and, if asked, sync, then accepts connections until
 * standard input ends. A connection stays on the one I/O thread until its first request shows the
 * bearer token; then it moves to a strand of the pool, where `requests` reads, answers and writes
 * one request after another. Chat, file and sync asks have coroutines of their own, and the rest
 * goes through `handle`, which turns a path into store calls. They share one `Context`, whose
 * waiting list and spare descriptor are touched on the I/O thread alone and so need no lock.
 */
#include "engine.hpp"
#include "base/utf8.hpp"
#include "search_index.hpp"
#include "sync.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <list>
#include <tuple>

#include <boost/asio.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace tavlo::engine {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;

// A language other than "en" gets the Italian text, so an unknown setting still yields a message.
std::string message(const Options& o, Msg m) {
  bool en = o.language == "en";
  switch (m) {
    case Msg::unauthorized: return en ? "unauthorized" : "non autorizzato";
    case Msg::not_found: return en ? "not found" : "non trovato";
    case Msg::notebook_not_found: return en ? "notebook not found" : "quaderno non trovato";
    case Msg::document_not_found: return en ? "document not found" : "documento non trovato";
    case Msg::bad_json: return en ? "invalid request body" : "corpo della richiesta non valido";
    case Msg::method: return en ? "method not allowed" : "metodo non consentito";
    case Msg::bad_url: return en ? "invalid address: only http and https" : "indirizzo non valido: solo http e https";
    case Msg::bad_path: return en ? "invalid path" : "percorso non valido";
    case Msg::file_missing: return en ? "file not found" : "file non trovato";
    case Msg::not_a_file: return en ? "not a file" : "non è un file";
    case Msg::unsupported: return en ? "unsupported format" : "formato non supportato";
    case Msg::unreadable: return en ? "unreadable file" : "file non leggibile";
    case Msg::no_file: return en ? "the document has no file" : "il documento non ha un file";
    case Msg::sync_off: return en ? "sync is off" : "la sincronizzazione è spenta";
    case Msg::sync_unavailable: return en ? "sync is not available" : "sincronizzazione non disponibile";
    case Msg::bad_search_mode: return en ? "unsupported search mode" : "modalità di ricerca non supportata";
    case Msg::empty_question: return en ? "empty question" : "domanda vuota";
    case Msg::too_large: return en ? "request too large" : "richiesta troppo grande";
  }
  // Reached only with a value outside the cases above. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point out a new `Msg` without a text.
  return {};
}

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Shared by reference with every connection's coroutine. The pointers own nothing: `serve` holds
// the objects and must keep them until the pool's threads have ended.
struct Context {
  Options options;
  Store* store = nullptr;
  Worker* worker = nullptr;
  std::filesystem::path files;
  // The token is kept here as its SHA-256 digest, so `authorized` compares two arrays of one fixed
  // size however long the given token is.
  unsigned char token_digest[SHA256_DIGEST_LENGTH]{};
  Sync* sync = nullptr;  // when sync is on
  // Requests are answered here, off the thread that reads and writes the connections, so that a long
  // one (taking in a hundred files) holds up none of the others.
  net::thread_pool* pool = nullptr;
  // Connections that have not shown the token yet, oldest first: at most `kWaiting` of them stay open.
  std::list<class Waiting*> waiting;
  int spare = -1;  // a descriptor held back for the moment the table is full
};

// Connections without a token that may be open at once; the oldest makes way for a newer one.
constexpr std::size_t kWaiting = 32;
// A request's head must come whole within this time of the connection's opening (or of its last answer).
constexpr auto kHeaderTime = std::chrono::seconds(10);
// Time allowed between an answer and the whole head of the next request on a connection that has
// shown the token.
constexpr auto kIdleTime = std::chrono::seconds(60);
// Covers the reading of one body only. `requests` lifts the limit before it works on the answer,
// which may take longer.
constexpr auto kBodyTime = std::chrono::seconds(120);
constexpr std::size_t kHeaderLimit = 64 * 1024;
// 16 MiB, or 16,777,216 bytes. The body is held in memory as one string, so this also bounds what
// a single request can occupy.
constexpr std::uint64_t kBodyLimit = 16 * 1024 * 1024;

// Equal lengths and a fixed-time comparison: digests of both sides, so the length leaks nothing either.
template <class Head>
bool authorized(const Context& c, const Head& req) {
  // Works on a head alone, before the body is read, which is why it is a template over the message
  // type.
  auto it = req.find(http::field::authorization);
  std::string_view given = it == req.end() ? std::string_view() : std::string_view(it->value().data(), it->value().size());
  // More than 7 characters are required, so "Bearer " with nothing after it is refused even before
  // the digests count.
  bool prefixed = given.size() > 7 && given.substr(0, 7) == "Bearer ";
  std::string_view token = prefixed ? given.substr(7) : std::string_view();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  // Compared also when the prefix is missing, against the digest of an empty string. The result is
  // joined with `prefixed` only afterwards, so both cases take the same steps.
  bool same = CRYPTO_memcmp(digest, c.token_digest, sizeof digest) == 0;
  return prefixed && same;
}

// Leaves the length and the keep-alive choice unset, as `ok_json` does: whoever sends the answer
// must call `keep_alive` and `prepare_payload` first.
Response text(const Request& req, http::status status, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::move(body);
  return res;
}

Response ok_json(const Request& req, const json& body, http::status status = http::status::ok) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "application/json");
  res.body() = dump(body);
  return res;
}

// Returns -1 for a character that is no hex digit, which `query_decode` tests before it combines
// two digits.
int from_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-style decoding of one query value ("+" is a space); invalid escapes stay as they came.
std::string query_decode(std::string_view s) {
  // For example "a%20b+c" becomes "a b c", while "100%" and "%zz" come out unchanged. The result
  // is raw bytes: "%00" gives a NUL and nothing checks that the whole is UTF-8.
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && from_hex(s[i + 1]) >= 0 &&
             from_hex(s[i + 2]) >= 0) {
      out += static_cast<char>(from_hex(s[i + 1]) * 16 + from_hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The first pair with the key wins. A key without "=" gives an empty string and an absent key
// gives none, so callers can tell "?limit" from no limit at all. Keys are decoded as well as
// values before they are compared.
std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    // With no "=", `eq` is npos and `substr(0, eq)` is the whole pair, so the name still compares
    // correctly.
    if (query_decode(pair.substr(0, eq)) == key)
      return eq == std::string_view::npos ? std::string() : query_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// One document as a JSON value, with unset optional fields as null. `documents_json` writes the
// same twelve fields by hand, so a field added or renamed here must change there too.
json document_json(const Document& d, const std::string& language) {
  return {{"id", d.id},           {"notebook_id", d.notebook_id}, {"title", d.title},
          {"kind", d.kind},       {"status", d.status},
          {"error_msg", d.error_msg ? json(localized(*d.error_msg, language)) : json()},
          {"page_count", d.page_count ? json(*d.page_count) : json()},
          {"added_at", d.added_at}, {"summary", d.summary ? json(*d.summary) : json()},
          {"tags", d.tags},       {"orig_path", d.orig_path ? json(*d.orig_path) : json()},
          {"source", d.source ? json(*d.source) : json()}};
}

// The list's documents written straight from the store's rows into the answer: a page of 500 made as JSON
// values, or as copies of each field, first took several times as long as reading it from the store.
void append_string(std::string& out, std::string_view raw) {
  // Declared outside the branch because `raw` may be made to view it, and the loop below goes on
  // reading through that view.
  std::string fixed;
  if (!base::valid_utf8(raw)) raw = fixed = base::utf8_lossy(raw);
  out += '"';
  // Start of the run not yet copied. Ordinary characters are appended a run at a time, not one by
  // one: for a"b the run "a" goes out, then the escaped quote, then the final append adds "b".
  std::size_t from = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    auto c = static_cast<unsigned char>(raw[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(raw, from, i - from);
    from = i + 1;
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  out.append(raw, from, raw.size() - from);
  out += '"';
}

// Keeps "not set" apart from "empty": no value is written as null, an empty string as a pair of
// quotes.
void append_optional(std::string& out, const std::optional<std::string_view>& v) {
  if (v) append_string(out, *v);
  else out += "null";
}

std::string documents_json(Store& store, const std::string& notebook, int offset, int limit, const std::string& language) {
  std::string out = "[";
  // A guess of 400 bytes a document, so a page of 500 reserves 200,000 bytes and the string seldom
  // has to grow. Without a limit (-1) it starts at 4096 and grows as needed.
  out.reserve(limit > 0 ? static_cast<std::size_t>(limit) * 400 : 4096);
  store.each_document(notebook, offset, limit, [&](const DocumentRow& d) {
    // Only the opening bracket is there before the first row, so the size tells whether a comma is
    // due.
    if (out.size() > 1) out += ',';
    out += "{\"id\":";
    append_string(out, d.id);
    out += ",\"notebook_id\":";
    append_string(out, d.notebook_id);
    out += ",\"title\":";
    append_string(out, d.title);
    out += ",\"kind\":";
    append_string(out, d.kind);
    out += ",\"status\":";
    append_string(out, d.status);
    out += ",\"error_msg\":";
    if (d.error_msg) append_string(out, localized(*d.error_msg, language));
    else out += "null";
    out += ",\"page_count\":";
    out += d.page_count ? std::to_string(*d.page_count) : "null";
    out += ",\"added_at\":";
    append_string(out, d.added_at);
    out += ",\"summary\":";
    append_optional(out, d.summary);
    out += ",\"tags\":";
    // Tags are stored as the JSON array they were given as; anything else shows as none.
    if (d.tags == "[]") {
      out += "[]";
    } else {
      json tags = json::parse(d.tags, nullptr, false);
      // Bytes that are not valid UTF-8 are replaced in the output. With the default handler `dump`
      // would throw, and one bad tag would cost the whole list.
      out += tags.is_array() ? tags.dump(-1, ' ', false, json::error_handler_t::replace) : "[]";
    }
    out += ",\"orig_path\":";
    append_optional(out, d.orig_path);
    out += ",\"source\":";
    append_optional(out, d.source);
    out += '}';
  });
  out += ']';
  return out;
}

std::optional<json> parse_body(const Request& req) {
  // Parses without exceptions: malformed text gives a discarded value. Arrays, strings and numbers
  // are refused as well, so callers may look up keys without checking the type again.
  json j = json::parse(req.body(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Takes a copy of one file into the engine's own folder, so the document no longer needs the original.
std::expected<Document, Msg> take_in(const Context& c, const std::string& notebook, const std::string& path) {
  // Only absolute paths are taken, since a relative one would depend on the engine's working
  // directory. A NUL inside the string would cut the path short at `open`, which would then see
  // another name than the one checked.
  if (path.empty() || path.find('\0') != std::string::npos || path.front() != '/') return std::unexpected(Msg::bad_path);
  std::filesystem::path p(path);
  for (const auto& part : p)
    if (part == "..") return std::unexpected(Msg::bad_path);
  auto kind = kind_of(p.filename());
  if (!kind) return std::unexpected(Msg::unsupported);
  // O_NOFOLLOW makes a symbolic link as the last component fail with ELOOP, reported below as a
  // bad path. O_NONBLOCK keeps the open of a FIFO without a writer from hanging this thread, and
  // O_NOCTTY keeps a terminal device from becoming the controlling one.
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return std::unexpected(errno == ENOENT ? Msg::file_missing : errno == ELOOP ? Msg::bad_path : Msg::unreadable);
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the one copied even if
  // the name is replaced meanwhile. Folders and FIFOs can be opened read-only and are turned away
  // here.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return std::unexpected(Msg::not_a_file);
  }
  Document d;
  d.id = random_id();
  d.notebook_id = notebook;
  d.kind = *kind;
  d.title = p.filename().string();
  d.orig_path = path;
  // The copy is named by the document's id, without an extension. The original name lives on in
  // the title, from which `content_type` tells the image formats apart.
  d.stored = d.id;
  // Written under a temporary name and renamed when complete, so a file under its final name is
  // always a whole copy. The rename stays within one folder and therefore one file system.
  auto tmp = c.files / (d.id + ".part");
  // O_EXCL refuses a name that is already there instead of writing over it, and mode 0600 leaves
  // the copy to the user alone.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool good = out >= 0;
  // The kernel copies (no bytes through this process) where it can; plain reads and writes elsewhere.
  // Nothing waits for the disk here: what is written survives the engine's end at any instant, and the
  // store's record of it is committed after it.
  bool kernel = true;
  while (good) {
    // Asks for up to 1 GiB a call and goes round until 0 marks the end of the file. With null
    // offsets the kernel moves both descriptors' own positions, so if it gives up part way the
    // plain reads and writes go on from the same place.
    ssize_t n = kernel ? ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) : -1;
    if (n < 0 && kernel && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      kernel = false;
      continue;
    }
    if (kernel) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) good = false;
      if (n <= 0) break;
      continue;
    }
    char buf[64 * 1024];
    n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    if (n <= 0) break;
    // A write may take fewer bytes than asked, so the rest is offered again from `done`. A write
    // of zero bytes counts as a failure, which keeps this loop from turning for ever.
    for (ssize_t done = 0; good && done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) good = false;
      else done += w;
    }
  }
  ::close(in);
  if (out >= 0) ::close(out);
  // Whatever failed (creating, reading, writing or renaming), the partial copy is removed and the
  // caller gets the one error `unreadable`.
  if (!good || ::rename(tmp.c_str(), (c.files / d.id).c_str()) != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(Msg::unreadable);
  }
  return d;
}

// Checks the form of the address only and looks nothing up. The scheme may be in any case, and the
// length is limited to 8192 bytes.
bool http_url(const std::string& url) {
  std::string low;
  for (char ch : url) low += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::size_t rest = low.starts_with("http://") ? 7 : low.starts_with("https://") ? 8 : 0;
  if (rest == 0 || url.size() <= rest || url.size() > 8192) return false;
  for (unsigned char ch : url)
    if (ch <= 0x20 || ch == 0x7F) return false;
  return url[rest] != '/' && url[rest] != '?' && url[rest] != '#';
}

std::string content_type(const Document& d) {
  if (d.kind == "pdf") return "application/pdf";
  if (d.kind == "txt") return "text/plain; charset=utf-8";
  if (d.kind == "md") return "text/markdown; charset=utf-8";
  if (d.kind == "docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  // For the remaining kinds the extension of the title decides, without regard to case: "scan.JPG"
  // gives image/jpeg. A title with an unlisted extension or none is sent as plain bytes.
  auto ext = std::filesystem::path(d.title).extension().string();
  for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  if (ext == ".gif") return "image/gif";
  if (ext == ".tif" || ext == ".tiff") return "image/tiff";
  return "application/octet-stream";
}

// "/api/search" gives "api" and "search", and "/api/" gives "api" and an empty segment. A path
// without a leading slash gives none. The views point into the caller's string, which must outlive
// them.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Answers every request that needs no waiting coroutine, and runs on a pool thread. Several calls
// may run at once for different connections, so it keeps no state of its own between requests.
Response handle(Context& c, const Request& req) {
  const auto& o = c.options;
  std::string_view target(req.target().data(), req.target().size());
  auto qpos = target.find('?');
  std::string_view path = target.substr(0, qpos);
  std::string_view query = qpos == std::string_view::npos ? std::string_view() : target.substr(qpos + 1);
  auto seg = segments(path);
  auto method = req.method();
  auto not_found = [&](Msg m = Msg::not_found) { return text(req, http::status::not_found, message(o, m)); };
  auto bad_method = [&] { return text(req, http::status::method_not_allowed, message(o, Msg::method)); };
  auto bad_request = [&](Msg m) { return text(req, http::status::bad_request, message(o, m)); };
  // Segments are never percent-decoded: one holding "%" is refused, so an id reaches the store
  // exactly as it stood in the address. Empty segments are refused too, so a trailing slash gives
  // 404.
  for (auto s : seg)
    if (s.empty() || s == "." || s == ".." || s.find('%') != std::string_view::npos) return not_found();
  if (seg.size() < 2 || seg[0] != "api") return not_found();

  if (seg[1] == "notebooks") {
    if (seg.size() == 2) return method == http::verb::get ? ok_json(req, c.store->notebooks()) : bad_method();
    std::string id(seg[2]);
    if (seg.size() != 4) return not_found();
    // Checked before the method, so a wrong verb on an unknown notebook is answered 404, not 405.
    if (!c.store->notebook_exists(id)) return not_found(Msg::notebook_not_found);
    if (seg[3] == "documents") {
      if (method != http::verb::get) return bad_method();
      // Without `limit` the whole list; with it one page of at most 1,000, from `offset` on, so that no
      // answer holds this single-threaded engine for the time a large archive's whole list takes.
      int limit = -1, offset = 0;
      // A number outside the range is brought to its nearest end: limit=0 becomes 1 and limit=5000
      // becomes 1000. An absent parameter leaves the default, -1 for the whole list and 0 for the
      // start.
      for (auto [key, low, high, into] : {std::tuple{"limit", 1, 1000, &limit}, std::tuple{"offset", 0, INT32_MAX, &offset}}) {
        auto v = query_param(query, key);
        if (!v) continue;
        std::size_t used = 0;
        long long n = -1;
        try {
          n = std::stoll(*v, &used);
        } catch (...) {
        }
        // Refuses an empty value, trailing characters ("10x" uses 2 of 3) and negative numbers.
        // Text that is no number, or too large for `stoll`, throws above and leaves `n` at -1, so
        // it ends here as well.
        if (v->empty() || used != v->size() || n < 0) return bad_request(Msg::bad_json);
        *into = static_cast<int>(std::clamp<long long>(n, low, high));
      }
      Response res{http::status::ok, req.version()};
      res.set(http::field::content_type, "application/json");
      res.body() = documents_json(*c.store, id, offset, limit, o.language);
      return res;
    }
    if (seg[3] == "paths") {
      if (method != http::verb::post) return bad_method();
      auto body = parse_body(req);
      if (!body || !body->contains("paths") || !(*body)["paths"].is_array()) return bad_request(Msg::bad_json);
      // Every file copied first, then all of them recorded in one transaction.
      json out = json::array();
      std::vector<Document> taken_in;
      // `at[i]` is the place in `out` of the i-th file taken in. With three paths of which the
      // second fails, `at` is 0 and 2, and the failed one keeps its error in place 1, so the
      // answers stay in the order of the request.
      std::vector<std::size_t> at;
      for (const auto& p : (*body)["paths"]) {
        if (!p.is_string()) {
          out.push_back({{"path", p}, {"error", message(o, Msg::bad_path)}});
          continue;
        }
        auto taken = take_in(c, id, p.get<std::string>());
        if (!taken) {
          out.push_back({{"path", p}, {"error", message(o, taken.error())}});
          continue;
        }
        at.push_back(out.size());
        out.push_back({{"path", p}});
        taken_in.push_back(std::move(*taken));
      }
      auto ids = c.store->add_documents(std::move(taken_in));
      // Relies on the ids coming back in the order the documents were handed over, since each is
      // matched to its place by index alone.
      for (std::size_t i = 0; i < ids.size(); ++i) out[at[i]]["document"] = {{"id", ids[i]}};
      // The documents are recorded before the worker is woken. When every path failed there is
      // nothing new for it and it is left alone.
      if (!ids.empty()) c.worker->wake();
      return ok_json(req, out);
    }
    if (seg[3] == "links") {
      if (method != http::verb::post) return bad_method();
      auto body = parse_body(req);
      if (!body || !body->contains("url") || !(*body)["url"].is_string()) return bad_request(Msg::bad_json);
      std::string url = (*body)["url"].get<std::string>();
      if (!http_url(url)) return bad_request(Msg::bad_url);
      Document d;
      d.notebook_id = id;
      d.kind = "link";
      d.title = url;
      d.source = url;
      std::string doc_id = c.store->add_document(d);
      c.worker->wake();
      return ok_json(req, {{"url", url}, {"document", {{"id", doc_id}}}});
    }
    return not_found();
  }

  if (seg[1] == "documents" && (seg.size() == 3 || seg.size() == 4)) {
    std::string id(seg[2]);
    auto doc = c.store->document(id);
    if (!doc) return not_found(Msg::document_not_found);
    if (seg.size() == 3) {
      if (method != http::verb::delete_) return bad_method();
      // The record goes first and the file after it. If the engine ends between the two, a file
      // without a record is left, not a listed document whose file is gone. A failed removal of
      // the file does not change the answer.
      c.store->remove_document(id);
      if (doc->stored) {
        std::error_code ec;
        std::filesystem::remove(c.files / *doc->stored, ec);
      }
      return ok_json(req, {{"id", id}, {"deleted", true}});
    }
    if (seg[3] == "viewer") {
      if (method != http::verb::get) return bad_method();
      auto txt = c.store->text_of(id).value_or("");
      std::error_code ec;
      // Asks the disk as well as the record, so a copy that has disappeared is reported as no
      // file.
      bool has_file = doc->stored && std::filesystem::is_regular_file(c.files / *doc->stored, ec);
      // A document with a source shows that; otherwise it shows the path it was copied from, or
      // null when it has neither.
      json source = doc->source ? json(*doc->source) : doc->orig_path ? json(*doc->orig_path) : json();
      return ok_json(req, {{"source", source}, {"has_file", has_file}, {"canonical_text", txt}});
    }
    if (seg[3] == "text") {
      if (method != http::verb::get) return bad_method();
      return ok_json(req, {{"text", c.store->text_of(id).value_or("")},
                           {"title", doc->title},
                           {"summary", doc->summary ? json(*doc->summary) : json()},
                           {"tags", doc->tags}});
    }
    if (seg[3] == "tags") {
      if (method != http::verb::post) return bad_method();
      auto body = parse_body(req);
      if (!body || !body->contains("tags") || !(*body)["tags"].is_array()) return bad_request(Msg::bad_json);
      // Every tag is checked before anything is stored, so a list with one bad element changes
      // nothing.
      for (const auto& t : (*body)["tags"])
        if (!t.is_string()) return bad_request(Msg::bad_json);
      std::optional<std::string> summary;
      // A summary that is absent or null leaves the optional empty for `set_tags`; any other value
      // that is not a string is refused.
      if (body->contains("summary") && (*body)["summary"].is_string()) summary = (*body)["summary"].get<std::string>();
      else if (body->contains("summary") && !(*body)["summary"].is_null()) return bad_request(Msg::bad_json);
      c.store->set_tags(id, (*body)["tags"], summary);
      return ok_json(req, document_json(*c.store->document(id), o.language));
    }
    return not_found();
  }

  if (seg[1] == "search" && seg.size() == 2) {
    if (method != http::verb::get) return bad_method();
    auto mode = query_param(query, "mode").value_or("keyword");
    if (mode != "keyword") return bad_request(Msg::bad_search_mode);
    auto notebook = query_param(query, "notebook_id").value_or("");
    if (!notebook.empty() && !c.store->notebook_exists(notebook)) return not_found(Msg::notebook_not_found);
    int limit = 20;
    if (auto l = query_param(query, "limit")) {
      try {
        // More lenient than the document list: 500 becomes 100 and 0 becomes 1, while text that is
        // no number throws and leaves the limit at 20.
        limit = std::clamp(std::stoi(*l), 1, 100);
      } catch (...) {
      }
    }
    json out = json::array();
    // Every word of the query must occur here, while `chat_events` passes false and takes passages
    // that match any of them. A page of 0 means none is known and is sent as null.
    for (const auto& h : c.store->search(notebook, query_param(query, "q").value_or(""), true, limit)) {
      out.push_back({{"chunk", {{"document_id", h.document_id}, {"text", h.text}, {"page", h.page ? json(h.page) : json()}}},
                     {"document_title", h.document_title},
                     {"snippet", h.snippet},
                     {"score", h.score}});
    }
    return ok_json(req, out);
  }

  if (seg[1] == "sync") {
    if (seg.size() == 2) {
      if (method != http::verb::get) return bad_method();
      // With sync off the state is still answered, as disabled, so the application can ask without
      // first knowing the setting.
      return ok_json(req, c.sync ? c.sync->state() : json{{"synced", 0}, {"enabled", false}});
    }
    if (seg.size() == 3 && (seg[2] == "invite" || seg[2] == "join")) {
      if (method != http::verb::post) return bad_method();
      return text(req, http::status::conflict, message(o, Msg::sync_off));  // with sync on: sync_ask
    }
    return not_found();
  }
  return not_found();
}

// The answer, read out of the passages found: there is no language model here, so the first line says so.
std::vector<json> chat_events(Context& c, const std::string& notebook, const std::string& question,
                              const std::string& chat_id) {
  bool en = c.options.language == "en";
  auto hits = c.store->search(notebook, question, false, 5);
  json sources = json::array();
  json markers = json::array();
  std::string answer = en ? "There is no language model on this computer: here are the passages of the archive that "
                            "match the question.\n"
                          : "Su questo computer non c'è un modello linguistico: ecco i passaggi dell'archivio che "
                            "rispondono alla domanda.\n";
  // Numbers the passages from 1. The same number goes into the sources, the list of used markers
  // and the bracketed text, so the reader can match a passage to its document.
  int n = 0;
  for (const auto& h : hits) {
    ++n;
    sources.push_back({{"marker", n}, {"document_title", h.document_title}, {"page_start", h.page ? json(h.page) : json()}});
    markers.push_back(n);
    std::string passage = h.text.size() > 400 ? h.text.substr(0, 400) : h.text;
    while (!passage.empty() && (static_cast<unsigned char>(passage.back()) & 0xC0) == 0x80) passage.pop_back();
    if (h.text.size() > 400 && !passage.empty()) passage.pop_back(), passage += "…";
    // Newlines inside a passage become spaces, so each numbered passage stays on one line of the
    // answer.
    for (auto& ch : passage)
      if (ch == '\n') ch = ' ';
    answer += "\n[" + std::to_string(n) + "] " + passage + "\n";
  }
  if (hits.empty()) answer += en ? "\nNo passage of the archive matches the question.\n"
                                 : "\nNessun passaggio dell'archivio risponde alla domanda.\n";
  std::vector<json> events;
  events.push_back({{"type", "sources"}, {"sources", sources}});
  // The text goes out a few words at a time, as a model's would.
  std::string piece;
  int words = 0;
  // A piece ends after every fourth space, so the first one in English is "There is no language ".
  // Cutting only after a space never splits a multi-byte character, and the pieces joined together
  // give the answer unchanged.
  for (char ch : answer) {
    piece += ch;
    if (ch == ' ' && ++words == 4) {
      events.push_back({{"type", "token"}, {"text", piece}});
      piece.clear();
      words = 0;
    }
  }
  if (!piece.empty()) events.push_back({{"type", "token"}, {"text", piece}});
  // Closes the sequence: sources first, then the text, then this. It carries the chat id because
  // `stream_chat` may have made a new chat in place of the one asked for.
  events.push_back({{"type", "done"}, {"chat_id", chat_id}, {"used_markers", markers}});
  return events;
}

awaitable<void> stream_chat(beast::tcp_stream& stream, Context& c, const Request& req) {
  beast::error_code ec;
  auto body = parse_body(req);
  std::optional<Response> refusal;
  // The non-const `[]` adds a missing key as null, so an absent `notebook_id` or `chat_id` passes
  // like an explicit null, while an absent question fails the string test. `!body` comes first, as
  // the later tests dereference it.
  if (req.method() != http::verb::post) refusal = text(req, http::status::method_not_allowed, message(c.options, Msg::method));
  else if (!body || !(*body)["question"].is_string() ||
           !((*body)["notebook_id"].is_string() || (*body)["notebook_id"].is_null()) ||
           !((*body)["chat_id"].is_string() || (*body)["chat_id"].is_null()))
    refusal = text(req, http::status::bad_request, message(c.options, Msg::bad_json));
  std::string notebook, question, chat_id;
  if (!refusal) {
    notebook = (*body)["notebook_id"].is_string() ? (*body)["notebook_id"].get<std::string>() : "";
    question = (*body)["question"].get<std::string>();
    chat_id = (*body)["chat_id"].is_string() ? (*body)["chat_id"].get<std::string>() : "";
    if (question.find_first_not_of(" \t\r\n") == std::string::npos)
      refusal = text(req, http::status::bad_request, message(c.options, Msg::empty_question));
    else if (!notebook.empty() && !c.store->notebook_exists(notebook))
      refusal = text(req, http::status::not_found, message(c.options, Msg::notebook_not_found));
  }
  if (refusal) {
    // Refusals close the connection as a streamed answer does, because `requests` leaves its loop
    // after a chat whatever the outcome.
    refusal->keep_alive(false);
    refusal->prepare_payload();
    co_await http::async_write(stream, *refusal, net::redirect_error(use_awaitable, ec));
    co_return;
  }
  // An id the store does not know is not an error: a new chat is started and its id is used from
  // here on.
  if (chat_id.empty() || !c.store->chat_exists(chat_id)) chat_id = c.store->new_chat(notebook);
  auto events = chat_events(c, notebook, question, chat_id);

  http::response<http::empty_body> res{http::status::ok, req.version()};
  res.set(http::field::content_type, "text/event-stream; charset=utf-8");
  res.set(http::field::cache_control, "no-cache");
  // The length is not announced: the body goes out as chunks, each written by hand in the loop
  // below, and the serializer is used for the head alone.
  res.chunked(true);
  res.keep_alive(false);
  http::response_serializer<http::empty_body> sr{res};
  co_await http::async_write_header(stream, sr, net::redirect_error(use_awaitable, ec));
  net::steady_timer pause(stream.get_executor());
  for (const auto& e : events) {
    if (ec) co_return;
    std::string line = "data: " + dump(e) + "\n";
    co_await net::async_write(stream, http::make_chunk(net::buffer(line)), net::redirect_error(use_awaitable, ec));
    pause.expires_after(std::chrono::milliseconds(10));
    co_await pause.async_wait(net::redirect_error(use_awaitable, ec));
  }
  // The empty last chunk marks the end of the body. Without it the client could not tell a
  // finished answer from a broken connection.
  if (!ec) co_await net::async_write(stream, http::make_chunk_last(), net::redirect_error(use_awaitable, ec));
}

// Call only after `is_file_route` has accepted the request: `seg[2]` is read without checking that
// it exists. `keep_alive` is the caller's variable and is cleared when the write fails.
awaitable<void> send_file(beast::tcp_stream& stream, Context& c, const Request& req, bool& keep_alive) {
  beast::error_code ec;
  std::string_view target(req.target().data(), req.target().size());
  auto seg = segments(target.substr(0, target.find('?')));
  auto doc = c.store->document(std::string(seg[2]));
  std::optional<Response> refusal;
  if (!doc) refusal = text(req, http::status::not_found, message(c.options, Msg::document_not_found));
  else if (req.method() != http::verb::get) refusal = text(req, http::status::method_not_allowed, message(c.options, Msg::method));
  http::response<http::file_body> res{http::status::ok, req.version()};
  if (!refusal) {
    if (!doc->stored) refusal = text(req, http::status::not_found, message(c.options, Msg::no_file));
    else {
      // Opened before any of the answer is sent, so a missing file can still become a 404. The
      // body is then read from the file as it is written out, not loaded whole into memory.
      res.body().open((c.files / *doc->stored).c_str(), beast::file_mode::scan, ec);
      if (ec) refusal = text(req, http::status::not_found, message(c.options, Msg::no_file));
    }
  }
  if (refusal) {
    refusal->keep_alive(keep_alive);
    refusal->prepare_payload();
    co_await http::async_write(stream, *refusal, net::redirect_error(use_awaitable, ec));
  } else {
    res.set(http::field::content_type, content_type(*doc));
    res.keep_alive(keep_alive);
    // Takes the Content-Length from the size of the open file.
    res.prepare_payload();
    co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
  }
  if (ec) keep_alive = false;
}

// POST /api/sync/invite and /api/sync/join while sync is on; every other sync request is answered by
// `handle`.
std::optional<Sync::Ask> sync_ask(const Context& c, const Request& req) {
  // None sends the request on to `handle`, which also refuses these two routes when sync is off.
  if (!c.sync || req.method() != http::verb::post) return std::nullopt;
  std::string_view target(req.target().data(), req.target().size());
  target = target.substr(0, target.find('?'));
  if (target == "/api/sync/invite") return Sync::Ask::invite;
  if (target == "/api/sync/join") return Sync::Ask::join;
  return std::nullopt;
}

bool is_file_route(const Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  auto seg = segments(target.substr(0, target.find('?')));
  // Repeats the checks `handle` makes on segments, because file requests never pass through it.
  // The method is left to `send_file`, so a wrong verb gets its 405 there.
  return seg.size() == 4 && seg[0] == "api" && seg[1] == "documents" && seg[3] == "file" &&
         seg[2].find('%') == std::string_view::npos && seg[2] != ".." && seg[2] != "." && !seg[2].empty();
}

// For answers given before there is a whole `Request` to take the version from. The default 11
// stands for HTTP/1.1.
Response with_status(http::status status, const Options& o, Msg m, unsigned version = 11) {
  Response res{status, version};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = message(o, m);
  return res;
}

// A connection's place among those that have not shown the token: it leaves once it has.
class Waiting {
 public:
  Waiting(Context& c, beast::tcp_stream& stream) : c_(c), stream_(stream) {
    // Room for this one: the oldest that has shown nothing makes way.
    while (c_.waiting.size() >= kWaiting) c_.waiting.front()->drop();
    // The list holds a plain pointer to this object, so the object must neither move nor outlive
    // the context; hence the deleted copies and the removal in the destructor.
    c_.waiting.push_back(this);
    it_ = std::prev(c_.waiting.end());
    in_ = true;
  }
  ~Waiting() { leave(); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  void leave() {
    // May be called twice: once when dropped and again by the destructor. The flag keeps the
    // second call from erasing an iterator that is no longer valid.
    if (!in_) return;
    c_.waiting.erase(it_);
    in_ = false;
  }
  // Closed to make room: whatever it waits for ends with an error.
  void drop() {
    // Leaves the list before closing, so the front is already the next connection when the
    // constructor's loop looks again.
    leave();
    beast::error_code ec;
    stream_.socket().close(ec);
  }

 private:
  Context& c_;
  beast::tcp_stream& stream_;
  std::list<Waiting*>::iterator it_;
  bool in_ = false;
};

using Parser = http::request_parser<http::string_body>;

// The next request's head, within its time, checked before a byte of the body is read: a caller without
// the token makes the engine hold nothing of what it sends. None when the connection is to end (a caller
// without the token has had its answer).
awaitable<std::unique_ptr<Parser>> read_head(beast::tcp_stream& stream, beast::flat_buffer& buffer, Context& c,
                                             std::chrono::seconds within) {
  beast::error_code ec;
  // On the heap so that it can be handed from `connection` to `requests` and go on with the same
  // message: the body is read later by the parser that read the head.
  auto parser = std::make_unique<Parser>();
  parser->header_limit(kHeaderLimit);
  parser->body_limit(kBodyLimit);
  stream.expires_after(within);
  co_await http::async_read_header(stream, buffer, *parser, net::redirect_error(use_awaitable, ec));
  // A timeout, a closed connection, a head over its limit and malformed input all end here,
  // without an answer.
  if (ec) co_return nullptr;
  const auto& head = parser->get();
  if (authorized(c, head)) co_return parser;
  // Answered at once, the body left unread, and the connection closed after the answer.
  auto res = with_status(http::status::unauthorized, c.options, Msg::unauthorized, head.version());
  res.set(http::field::www_authenticate, "Bearer");
  res.keep_alive(false);
  res.prepare_payload();
  // The answer gets a time limit of its own, so a caller that does not read it cannot keep the
  // connection open.
  stream.expires_after(kHeaderTime);
  co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
  co_return nullptr;
}

// The requests of a connection that has shown the token, the first one's head already read, on the
// connection's strand of the pool: each request is read, answered and written there.
awaitable<void> requests(beast::tcp_stream stream, beast::flat_buffer buffer, std::unique_ptr<Parser> parser, Context& c) {
  beast::error_code ec;
  for (;;) {
    // Skipped on the first round, whose head came with the call. Later heads pass through
    // `read_head` too, so the token is needed on every request and not just the first.
    if (!parser) parser = co_await read_head(stream, buffer, c, kIdleTime);
    if (!parser) break;
    // Copied because `release` below moves the message out of the parser, and the target is still
    // needed for the route and the log.
    std::string target(parser->get().target().data(), parser->get().target().size());
    // A declared length over the limit is refused without reading the body. A chunked body
    // declares none, so the parser stops it with the same error once it passes the limit.
    if (parser->get().has_content_length() && parser->content_length() && *parser->content_length() > kBodyLimit) ec = http::error::body_limit;
    else {
      stream.expires_after(kBodyTime);
      co_await http::async_read(stream, buffer, *parser, net::redirect_error(use_awaitable, ec));
    }
    if (ec == http::error::body_limit) {
      auto res = with_status(http::status::payload_too_large, c.options, Msg::too_large);
      res.keep_alive(false);
      res.prepare_payload();
      co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
      break;
    }
    if (ec) break;
    // The deadline set for the body would otherwise still hold while the answer is made and
    // written, and could cut off a long one.
    stream.expires_never();
    Request req = parser->release();
    // An empty pointer makes the next round read a new head. `buffer` is kept across rounds
    // because it may already hold the start of the next request.
    parser.reset();
    bool keep_alive = req.keep_alive();
    // Compared without the query. A chat always ends the connection, so the loop is left whatever
    // happened in it.
    if (target.substr(0, target.find('?')) == "/api/chat") {
      co_await stream_chat(stream, c, req);
      break;
    } else if (is_file_route(req)) {
      co_await send_file(stream, c, req, keep_alive);
    } else if (auto ask = sync_ask(c, req)) {
      // An invite or a join: the sync thread works on it (a join waits for the other computer) while this
      // coroutine waits on a timer of the connection's strand, holding no thread.
      auto answer = co_await c.sync->ask(*ask, req.body());
      Response res{static_cast<http::status>(answer.status), req.version()};
      res.set(http::field::content_type, answer.content_type);
      res.body() = std::move(answer.body);
      res.keep_alive(keep_alive);
      res.prepare_payload();
      co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
    } else {
      // Answered here at once: on a busy computer each hand-over between threads costs more than most
      // answers (a search, a page of the list, a file taken in).
      Response res;
      // An exception from the store or the JSON code becomes a 500 for this request alone. The
      // details go to the error log, the caller gets a fixed text, and the connection can go on.
      try {
        res = handle(c, req);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "request %s: %s\n", target.c_str(), e.what());
        res = text(req, http::status::internal_server_error, c.options.language == "en" ? "internal error" : "errore interno");
      }
      res.keep_alive(keep_alive);
      res.prepare_payload();
      co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
    }
    if (ec || !keep_alive) break;
  }
  // Ends the sending side only, so the client sees the end of the stream after the last answer;
  // the socket itself closes when the coroutine's stream is destroyed.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<void> connection(tcp::socket socket, Context& c) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  beast::error_code ec;
  std::unique_ptr<Parser> parser;
  {
    // Until it shows the token, a connection counts among the waiting ones and may be closed for a newer.
    Waiting waiting(c, stream);
    // The enclosing block matters: `waiting` must be gone before the socket is handed to the pool,
    // because the list may be touched on the I/O thread alone.
    parser = co_await read_head(stream, buffer, c, kHeaderTime);
  }
  if (!parser) {
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    co_return;
  }
  // The application's connection goes on, from its first request on, on the pool's threads (one strand a
  // connection): read, answered and written on the same thread, with no hand-over each way per request.
  auto strand = net::make_strand(*c.pool);
  tcp::socket moved(strand);
  // A socket belongs to the context it was made in. Its descriptor is detached here and adopted by
  // a new socket on the strand. If the connection was closed in the meantime, this reports an
  // error and the coroutine ends.
  auto fd = stream.release_socket().release(ec);
  if (!ec) moved.assign(tcp::v4(), fd, ec);
  if (ec) co_return;
  // The buffer goes along because reading the head may already have taken in part of the body.
  net::co_spawn(strand, requests(beast::tcp_stream(std::move(moved)), std::move(buffer), std::move(parser), c),
                net::detached);
}

awaitable<void> accept_loop(tcp::acceptor& acceptor, Context& c) {
  net::steady_timer pause(acceptor.get_executor());
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(net::redirect_error(use_awaitable, ec));
    // The acceptor is closed when standard input ends; this is how the loop learns that it should
    // stop.
    if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory) {
      // The descriptor table is full. A connection without the token makes way if there is one; if not,
      // the descriptor held back takes the next connection in, which is then told no and closed, so that
      // the queue keeps moving and nothing spins.
      if (!c.waiting.empty()) {
        // Closing it frees a descriptor, so accepting is tried again at once.
        c.waiting.front()->drop();
        continue;
      }
      if (c.spare >= 0) {
        ::close(c.spare);
        c.spare = -1;
        // Works because closing the spare has just freed one descriptor. Unless this accept fails,
        // the new connection is closed unanswered and the spare is opened again for the next time.
        tcp::socket refused = co_await acceptor.async_accept(net::redirect_error(use_awaitable, ec));
        beast::error_code ignored;
        if (!ec) refused.close(ignored);
        c.spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (!ec) continue;
      }
      // Reached when there is no spare or even the accept with it failed. Trying again at once
      // would keep this thread busy with the same error.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(net::redirect_error(use_awaitable, ec));
      continue;
    }
    if (ec) continue;
    net::co_spawn(acceptor.get_executor(), connection(std::move(socket), c), net::detached);
  }
}

// One engine per data folder: a second one waits (at most 10 s) for the first to let go.
int lock_data_folder(const std::filesystem::path& data) {
  // The file's content is of no use: only the lock on it counts, so a file left from an earlier
  // run does no harm.
  int fd = ::open((data / "engine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Tries without blocking every 100 ms, since a blocking `flock` has no time limit of its own.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(fd);
      return -1;
    }
    ::usleep(100 * 1000);
  }
  // The lock lasts as long as this descriptor is open, so the caller must keep it. The kernel lets
  // it go when the process ends, also after a crash.
  return fd;
}

}  // namespace

namespace {

// The archive is the user's alone, as the rest of the profile: folders 0700 and files 0600, also for
// what an engine of before left readable to others.
void keep_private(const std::filesystem::path& data) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The empty name stands for the data folder itself. Errors are ignored throughout: a folder or
  // file that is missing or cannot be changed does not keep the engine from starting.
  for (const char* dir : {"", "files", "index", "inbox"})
    if (fs::is_directory(data / dir, ec)) fs::permissions(data / dir, fs::perms::owner_all, ec);
  for (const char* file : {"archivio.db", "archivio.db-wal", "archivio.db-shm", "engine.lock", "engine.log"})
    if (fs::exists(data / file, ec)) fs::permissions(data / file, fs::perms::owner_read | fs::perms::owner_write, ec);
  for (const auto& e : fs::directory_iterator(data / "index", ec))
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, ec);
}

}  // namespace

// Returns 0 after an ordered stop and 3 when something needed at the start fails. It blocks for
// the engine's whole life.
int serve(const Options& options, const std::string& token) {
  ::umask(077);
  std::error_code fec;
  std::filesystem::create_directories(options.data / "files", fec);
  if (fec) {
    std::fprintf(stderr, "data folder %s: %s\n", options.data.c_str(), fec.message().c_str());
    return 3;
  }
  // Taken before the store and the index are opened, so two engines never work on the same files
  // at once.
  int lock = lock_data_folder(options.data);
  if (lock < 0) {
    std::fprintf(stderr, "the data folder %s is in use by another engine\n", options.data.c_str());
    return 3;
  }
  auto store = Store::open(options.data / "archivio.db", options.language == "en" ? "Archive" : "Archivio");
  if (!store) {
    std::fprintf(stderr, "store: %s\n", store.error().c_str());
    return 3;
  }
  std::unique_ptr<Store> owned(*store);
  auto index = SearchIndex::open(options.data / "index", options.language);
  if (!index) {
    std::fprintf(stderr, "search index: %s\n", index.error().c_str());
    return 3;
  }
  owned->attach_index(std::move(*index));
  // After the store and the index are open, so that the files they have just made are covered too.
  keep_private(options.data);
  // Declared before `io` and `pool`, so it is destroyed after them. Coroutines still suspended at
  // the end are destroyed with those two, and a `Waiting` among them then takes itself off this
  // context's list.
  Context c;
  c.options = options;
  c.store = owned.get();
  c.files = options.data / "files";
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), c.token_digest);
  Readers readers{options.audio, options.models, options.language, nullptr};
  auto worker = std::make_unique<Worker>(*c.store, readers, c.files);
  c.worker = worker.get();

  // One thread runs it, the one in `io.run()` below. That is what lets the waiting list and the
  // spare descriptor go without a lock.
  net::io_context io(1);
  // Up to four requests are worked on at the same moment. `handle` holds its thread until it is
  // done, so four long ones keep a fifth waiting.
  net::thread_pool pool(4);
  c.pool = &pool;
  c.spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  // Port 0 lets the system choose a free port, which is announced on standard output below. The
  // loopback address keeps the server out of reach of other computers.
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "listen: %s\n", ec.message().c_str());
    return 3;
  }

  // The end of standard input is the order to stop: the application that started us has gone.
  net::posix::stream_descriptor in(io);
  // Watches a duplicate, numbered 3 or higher, so that closing the stream descriptor leaves
  // descriptor 0 itself open.
  int in_fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  std::array<char, 256> scratch{};
  std::function<void(const beast::error_code&, std::size_t)> on_input;
  on_input = [&](const beast::error_code& e, std::size_t) {
    // End of file arrives as an error too, and so do real read failures; either one stops the
    // engine. What is read before that is thrown away and the next read is started.
    if (e) {
      acceptor.close();
      io.stop();
      return;
    }
    in.async_read_some(net::buffer(scratch), on_input);
  };
  if (in_fd >= 0) {
    in.assign(in_fd, ec);
    if (!ec) in.async_read_some(net::buffer(scratch), on_input);
  }
  if (in_fd < 0 || ec) {
    std::fprintf(stderr, "standard input: cannot watch it\n");
    return 3;
  }

  std::unique_ptr<Sync> sync;
  if (options.sync) {
    // Made after the worker and the store because it is given references to both, and so it must
    // also be the first of the three to go.
    sync = std::make_unique<Sync>(Sync::Setup{*options.sync, options.runtime, c.files, options.language, readers},
                                  *c.store, *c.worker);
    c.sync = sync.get();
  }
  net::co_spawn(io, accept_loop(acceptor, c), net::detached);
  // Printed once the acceptor is listening, so whoever started the engine can connect as soon as
  // this line is read. The flush is needed because output to a pipe is buffered and the line would
  // otherwise stay in the process.
  std::printf("{\"event\":\"ready\",\"port\":%u}\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  std::fprintf(stderr, "serving on 127.0.0.1:%u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  io.run();
  // Connections kept alive on the pool wait for their next request: they end with the engine.
  pool.stop();
  // Waits for requests being answered at this moment, so that none is still using the store, the
  // worker or sync when they are destroyed next.
  pool.join();
  // Each of these uses the ones after it, so the order runs from user to used: sync, then the
  // worker, then the store. The lock is let go last, when nothing here touches the data folder any
  // more.
  sync.reset();
  worker.reset();
  owned.reset();
  ::close(lock);
  return 0;
}

}  // namespace tavlo::engine
