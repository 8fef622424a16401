#include "archivio/proxy.hpp"

#include "shell/capabilities.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "archivio/engine.hpp"
#include "archivio/transfers.hpp"
#include "base/percent.hpp"
#include "claude/text.hpp"

namespace tavlo::archivio {
namespace {

std::string percent_decoded_once(std::string_view s) { return base::percent_decode(s); }

std::string reason_phrase(long code) {
  static const std::map<long, const char*> phrases = {
      {400, "Bad Request"},       {401, "Unauthorized"},        {403, "Forbidden"},
      {404, "Not Found"},         {405, "Method Not Allowed"},  {409, "Conflict"},
      {413, "Payload Too Large"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  auto it = phrases.find(code);
  return std::to_string(code) + (it == phrases.end() ? "" : std::string(" ") + it->second);
}

struct Answer {
  long status = 0;
  std::string body;
};

// One request to the engine with a client of its own; the client's error text on failure (marked when
// the answer had begun, so the callers can tell a reading failure from a sending one).
boost::asio::awaitable<std::expected<Answer, std::string>> send(Connection c, std::string method, std::string path,
                                                                std::optional<std::string> body,
                                                                std::chrono::milliseconds deadline) {
  auto x = std::make_shared<Exchange>();
  if (!x->easy()) co_return std::unexpected(std::string("archivio: the HTTP client could not start"));
  const std::string url = "http://127.0.0.1:" + std::to_string(c.port) + path;
  CURL* e = x->easy();
  x->header("Authorization: Bearer " + c.token);
  if (body) x->header("Content-Type: application/json");
  x->header("Expect:");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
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

// A POST of paths for the engine to read: allowed only for paths the native side vouches for.
bool paths_allowed(const std::string& path, const std::optional<nlohmann::json>& body) {
  auto q = path.find('?');
  std::string_view p(path.data(), q == std::string::npos ? path.size() : q);
  if (!p.starts_with("/api/notebooks/") || !p.ends_with("/paths")) return true;
  if (!body || !body->is_object() || !body->contains("paths") || !(*body)["paths"].is_array()) return false;
  for (const auto& item : (*body)["paths"])
    if (!item.is_string() || !readable_path(item.get<std::string>())) return false;
  return true;
}

}  // namespace

bool api_path_allowed(std::string_view path) {
  if (!path.starts_with("/api/")) return false;
  std::string_view before = path.substr(0, path.find('?'));
  std::string decoded(before);
  // Escapes of escapes ("%252e") count as their final spelling.
  for (int round = 0; round < 4; ++round) {
    if (decoded.find("..") != std::string::npos || decoded.find('\\') != std::string::npos ||
        decoded.find('\0') != std::string::npos)
      return false;
    std::string next = percent_decoded_once(decoded);
    if (next == decoded) break;
    decoded = next;
  }
  return decoded.find("..") == std::string::npos && decoded.find('\\') == std::string::npos &&
         decoded.find('\0') == std::string::npos;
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
  if (!api_path_allowed(path)) co_return std::unexpected(std::string("percorso non valido"));
  auto c = engine_connection(state);
  if (!c) co_return std::unexpected(c.error());
  if (method != "GET" && method != "POST" && method != "DELETE")
    co_return std::unexpected(std::string("metodo non valido"));
  if (method == "POST" && !paths_allowed(path, body)) co_return std::unexpected(std::string("percorso non valido"));
  std::optional<std::string> text;
  if (method == "POST") text = body ? body->dump() : "null";
  auto answer = co_await send(*c, method, path, std::move(text), state.waits.engine_call);
  if (!answer) co_return std::unexpected(unmark(answer.error()));
  std::string body_text = claude::lossy_utf8(answer->body);
  if (answer->status >= 200 && answer->status <= 299) {
    auto j = nlohmann::json::parse(body_text, nullptr, false);
    co_return j.is_discarded() ? nlohmann::json() : j;
  }
  if (!body_text.empty()) co_return std::unexpected(body_text);
  co_return std::unexpected("archivio: " + reason_phrase(answer->status));
}

boost::asio::awaitable<std::expected<EngineAnswer, std::string>> engine_request(Connection c, std::string method,
                                                                              std::string path,
                                                                              std::optional<std::string> body,
                                                                              std::chrono::milliseconds deadline) {
  auto a = co_await send(std::move(c), std::move(method), std::move(path), std::move(body), deadline);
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
  auto answer = co_await send(*c, "GET", "/api/documents/" + id + "/file", std::nullopt, state.waits.engine_call);
  if (!answer) co_return std::unexpected(unmark(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    co_return std::unexpected("archivio: " + reason_phrase(answer->status));
  co_return std::move(answer->body);
}

}  // namespace tavlo::archivio
