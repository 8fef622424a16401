#include "archivio/proxy.hpp"

#include "shell/capabilities.hpp"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "archivio/engine.hpp"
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

// One request to the engine with a client of its own; the client's error text on failure.
std::expected<Answer, std::string> send(const Connection& c, const std::string& method, const std::string& path,
                                        const std::string* body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("archivio: the HTTP client could not start"));
  std::string url = "http://127.0.0.1:" + std::to_string(c.port) + path;
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + c.token).c_str());
  if (body) headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(headers, curl_slist_free_all);
  Answer a;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &a.body);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    std::string why = error[0] ? error : curl_easy_strerror(rc);
    // An answer that began and then broke is a reading failure; no answer at all is a sending failure.
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) return std::unexpected("\x01" + why);
    return std::unexpected("archivio: " + why);
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &a.status);
  return a;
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

std::expected<nlohmann::json, std::string> archivio_api(Archivio& state, const std::string& method,
                                                        const std::string& path,
                                                        const std::optional<nlohmann::json>& body) {
  if (!api_path_allowed(path)) return std::unexpected(std::string("percorso non valido"));
  auto c = engine_connection(state);
  if (!c) return std::unexpected(c.error());
  if (method != "GET" && method != "POST" && method != "DELETE") return std::unexpected(std::string("metodo non valido"));
  if (method == "POST" && !paths_allowed(path, body)) return std::unexpected(std::string("percorso non valido"));
  std::string text = method == "POST" ? (body ? body->dump() : "null") : "";
  auto answer = send(*c, method, path, method == "POST" ? &text : nullptr);
  if (!answer) return std::unexpected(unmark(answer.error()));
  std::string body_text = claude::lossy_utf8(answer->body);
  if (answer->status >= 200 && answer->status <= 299) {
    auto j = nlohmann::json::parse(body_text, nullptr, false);
    return j.is_discarded() ? nlohmann::json() : j;
  }
  if (!body_text.empty()) return std::unexpected(body_text);
  return std::unexpected("archivio: " + reason_phrase(answer->status));
}

std::expected<EngineAnswer, std::string> engine_request(const Connection& c, const std::string& method,
                                                       const std::string& path, const std::string* body) {
  auto a = send(c, method, path, body);
  if (!a) return std::unexpected(unmark(a.error()));
  return EngineAnswer{a->status, std::move(a->body)};
}

std::expected<std::string, std::string> archivio_file(Archivio& state, const std::string& id) {
  bool good = !id.empty();
  for (char ch : id)
    good = good && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-');
  if (!good) return std::unexpected(std::string("documento non valido"));
  auto c = engine_connection(state);
  if (!c) return std::unexpected(c.error());
  auto answer = send(*c, "GET", "/api/documents/" + id + "/file", nullptr);
  if (!answer) return std::unexpected(unmark(answer.error()));
  if (answer->status < 200 || answer->status > 299) return std::unexpected("archivio: " + reason_phrase(answer->status));
  return std::move(answer->body);
}

}  // namespace tavlo::archivio
