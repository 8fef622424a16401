#include "archivio/proxy.hpp"

#include "shell/capabilities.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "archivio/download.hpp"
#include "archivio/engine.hpp"
#include "archivio/transfers.hpp"
#include "base/percent.hpp"
#include "claude/text.hpp"

namespace tavlo::archivio {
namespace {

std::string percent_decoded_once(std::string_view s) { return base::percent_decode(s); }

std::string url_part(CURLU* u, CURLUPart part, bool* present = nullptr) {
  char* text = nullptr;
  const bool got = curl_url_get(u, part, &text, 0) == CURLUE_OK && text;
  if (present) *present = got;
  std::string out = got ? text : "";
  curl_free(text);
  return out;
}

// Percent escapes decoded until nothing changes (escapes of escapes, "%252e", count as their final
// spelling), at most a few rounds.
std::string decoded_fully(std::string_view s) {
  std::string decoded(s);
  for (int round = 0; round < 4; ++round) {
    std::string next = percent_decoded_once(decoded);
    if (next == decoded) break;
    decoded = std::move(next);
  }
  return decoded;
}

// A request for the engine to read files in: its path names the paths route in any spelling, or its
// body carries a list of paths.
bool reads_files(const EngineAddress& a, const std::optional<nlohmann::json>& body) {
  std::string path = decoded_fully(a.path);
  for (auto& ch : path) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return path.find("paths") != std::string::npos || (body && body->is_object() && body->contains("paths"));
}

struct Answer {
  long status = 0;
  std::string body;
};

// One request to the engine with a client of its own; the client's error text on failure (marked when
// the answer had begun, so the callers can tell a reading failure from a sending one).
boost::asio::awaitable<std::expected<Answer, std::string>> send(Connection c, std::string method, EngineAddress address,
                                                                std::optional<std::string> body,
                                                                std::chrono::milliseconds deadline) {
  auto x = std::make_shared<Exchange>();
  if (!x->easy()) co_return std::unexpected(std::string("archivio: the HTTP client could not start"));
  if (curl_url_set(address.handle.get(), CURLUPART_PORT, std::to_string(c.port).c_str(), 0) != CURLUE_OK)
    co_return std::unexpected(std::string("archivio: the engine's address cannot be built"));
  CURL* e = x->easy();
  x->header("Authorization: Bearer " + c.token);
  if (body) x->header("Content-Type: application/json");
  x->header("Expect:");
  // The request is built from the very reading that was judged.
  x->address(address.handle);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (body) x->body(std::move(*body));
  auto answer = std::make_shared<Answer>();
  x->on_body = [answer](std::string_view piece) {
    answer->body.append(piece);
    return true;
  };
  auto rc = co_await perform(x, deadline);
  if (!rc)
    co_return std::unexpected("archivio: no answer within " + std::to_string(deadline.count() / 1000) + " s");
  if (*rc != CURLE_OK) {
    // An answer that began and then broke is a reading failure; no answer at all is a sending failure.
    if (x->status() > 0) co_return std::unexpected("\x01" + x->why(*rc));
    co_return std::unexpected("archivio: " + x->why(*rc));
  }
  answer->status = x->status();
  co_return std::move(*answer);
}

std::string unmark(std::string e) {
  if (!e.empty() && e[0] == '\x01') e.erase(0, 1);
  return e;
}

std::mutex readable_lock;
std::set<std::string>& readable_set() {
  static std::set<std::string> s;
  return s;
}

// A request that makes the engine read files: allowed only for paths the native side vouches for.
bool paths_allowed(const EngineAddress& address, const std::optional<nlohmann::json>& body) {
  if (!reads_files(address, body)) return true;
  if (!body || !body->is_object() || !body->contains("paths") || !(*body)["paths"].is_array()) return false;
  for (const auto& item : (*body)["paths"])
    if (!item.is_string() || !readable_path(item.get<std::string>())) return false;
  return true;
}

}  // namespace

std::optional<EngineAddress> read_engine_address(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // A fragment never reaches the engine, so a path holding one would be judged on text the engine never
  // sees; control bytes and spaces have no place in a request line.
  for (unsigned char ch : path)
    if (ch == '#' || ch <= 0x20 || ch == 0x7F) return std::nullopt;
  EngineAddress a;
  a.handle = std::shared_ptr<CURLU>(curl_url(), curl_url_cleanup);
  if (!a.handle) return std::nullopt;
  const std::string url = "http://127.0.0.1" + std::string(path);
  if (curl_url_set(a.handle.get(), CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;
  bool has_fragment = false, has_query = false;
  (void)url_part(a.handle.get(), CURLUPART_FRAGMENT, &has_fragment);
  if (has_fragment || url_part(a.handle.get(), CURLUPART_HOST) != "127.0.0.1") return std::nullopt;
  a.path = url_part(a.handle.get(), CURLUPART_PATH);
  std::string query = url_part(a.handle.get(), CURLUPART_QUERY, &has_query);
  if (has_query) a.query = std::move(query);
  // Nothing dropped or rewritten on the way: the engine receives exactly the text that is judged.
  if (a.target() != path) return std::nullopt;
  return a;
}

bool address_allowed(const EngineAddress& a) {
  if (!a.path.starts_with("/api/")) return false;
  // Two dots anywhere, the query included.
  if (a.target().find("..") != std::string::npos) return false;
  // In the path, in any spelling of escapes.
  std::string decoded = decoded_fully(a.path);
  return decoded.find("..") == std::string::npos && decoded.find('\\') == std::string::npos &&
         decoded.find('\0') == std::string::npos && a.path.find('\\') == std::string::npos;
}

bool api_path_allowed(std::string_view path) {
  auto a = read_engine_address(path);
  return a && address_allowed(*a);
}

void remember_readable_path(const std::string& path) {
  std::lock_guard g(readable_lock);
  readable_set().insert(path);
}

bool readable_path(const std::string& path) {
  {
    std::lock_guard g(readable_lock);
    if (readable_set().contains(path)) return true;
  }
  // Exactly a path the open dialog returned: a picked folder does not open what lies below it here.
  for (const auto& picked : shell::picked_paths())
    if (picked.string() == path) return true;
  return false;
}

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> archivio_api(Archivio& state, std::string method,
                                                                               std::string path,
                                                                               std::optional<nlohmann::json> body) {
  auto address = read_engine_address(path);
  if (!address || !address_allowed(*address)) co_return std::unexpected(std::string("percorso non valido"));
  auto c = engine_connection(state);
  if (!c) co_return std::unexpected(c.error());
  if (method != "GET" && method != "POST" && method != "DELETE")
    co_return std::unexpected(std::string("metodo non valido"));
  if (method == "POST" && !paths_allowed(*address, body)) co_return std::unexpected(std::string("percorso non valido"));
  std::optional<std::string> text;
  if (method == "POST") text = body ? body->dump() : "null";
  auto answer = co_await send(*c, method, std::move(*address), std::move(text), state.waits.engine_call);
  if (!answer) co_return std::unexpected(unmark(answer.error()));
  std::string body_text = claude::lossy_utf8(answer->body);
  if (answer->status >= 200 && answer->status <= 299) {
    auto j = nlohmann::json::parse(body_text, nullptr, false);
    co_return j.is_discarded() ? nlohmann::json() : j;
  }
  if (!body_text.empty()) co_return std::unexpected(body_text);
  co_return std::unexpected("archivio: " + status_text(answer->status));
}

boost::asio::awaitable<std::expected<EngineAnswer, std::string>> engine_request(Connection c, std::string method,
                                                                              std::string path,
                                                                              std::optional<std::string> body,
                                                                              std::chrono::milliseconds deadline) {
  auto address = read_engine_address(path);
  if (!address) co_return std::unexpected("archivio: not an engine path: " + path);
  auto a = co_await send(std::move(c), std::move(method), std::move(*address), std::move(body), deadline);
  if (!a) co_return std::unexpected(unmark(a.error()));
  co_return EngineAnswer{a->status, std::move(a->body)};
}

boost::asio::awaitable<std::expected<std::string, std::string>> archivio_file(Archivio& state, std::string id) {
  bool good = !id.empty();
  for (char ch : id)
    good = good && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-');
  if (!good) co_return std::unexpected(std::string("documento non valido"));
  auto c = engine_connection(state);
  if (!c) co_return std::unexpected(c.error());
  auto address = read_engine_address("/api/documents/" + id + "/file");
  if (!address) co_return std::unexpected(std::string("documento non valido"));
  auto answer = co_await send(*c, "GET", std::move(*address), std::nullopt, state.waits.engine_call);
  if (!answer) co_return std::unexpected(unmark(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    co_return std::unexpected("archivio: " + status_text(answer->status));
  co_return std::move(answer->body);
}

}  // namespace tavlo::archivio
