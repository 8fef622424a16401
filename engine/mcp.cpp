/*
 * Answers JSON-RPC requests, one per line on standard input, by turning tool calls into HTTP GET
 * requests to the engine on 127.0.0.1. serve_mcp handles one message at a time: a tool function
 * fetches JSON through get, lays it out as plain text and hands back a result, which send writes
 * to standard output. One Hider lives for the whole session, so the searches and listings share
 * its mapping. Titles and passages pass through it first, and the map is saved before the text
 * made from them is returned.
 */
#include "mcp.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "anon/anonymizer.hpp"
#include "platform/atomic_file.hpp"

namespace tavlo::engine {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A non-empty error means the transfer itself failed. An HTTP failure such as 404 leaves error
// empty and shows only in status, with the engine's message in body, so callers look at error
// first.
struct Reply {
  long status = 0;
  std::string body;
  std::string error;
};

Reply get(const McpOptions& o, const std::string& path) {
  Reply r;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {0, {}, "no HTTP client"};
  std::string url = "http://127.0.0.1:" + std::to_string(o.port) + path;
  curl_slist* headers = curl_slist_append(nullptr, ("Authorization: Bearer " + o.token).c_str());
  // libcurl keeps the pointer to the header list and doesn't copy it, so the list has to live
  // until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> owned(headers, curl_slist_free_all);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  // Proxy settings from the environment are ignored, so the request and its bearer token go
  // straight to the loopback address.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // The limit covers the whole transfer: a stalled engine becomes an error after a minute instead
  // of blocking the message loop.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning anything but s * n would make libcurl abort the transfer.
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) r.error = error[0] ? error : curl_easy_strerror(rc);
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
  return r;
}

// Percent-encodes a value for the query string, so that its characters can't end the parameter:
// "a&b c" becomes "a%26b%20c".
std::string escape(const std::string& s) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  char* e = curl_easy_escape(curl.get(), s.data(), static_cast<int>(s.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

// The conversation's anonymiser: its terms, and the map written before by earlier questions.
class Hider {
 public:
  // Works only when both paths are given; otherwise hide returns its text unchanged and save does
  // nothing. Each line of the terms file is one term.
  explicit Hider(const McpOptions& o) : options_(o) {
    if (!o.anon_map || !o.anon_terms) return;
    on_ = true;
    std::vector<std::string> terms;
    std::ifstream in(*o.anon_terms, std::ios::binary);
    for (std::string line; std::getline(in, line);) terms.push_back(line);
    anon_ = std::make_unique<anon::Anonymizer>(terms);
    std::ifstream map(*o.anon_map, std::ios::binary);
    // With exceptions off, a missing or malformed map parses to a discarded value, which is no
    // object, so the session starts without earlier pairs.
    json j = json::parse(map, nullptr, false);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (j.is_object() && j.contains("entries") && j["entries"].is_array())
      for (const auto& e : j["entries"])
        if (e.is_object() && e.contains("token") && e["token"].is_string() && e.contains("real") && e["real"].is_string())
          pairs.emplace_back(e["real"].get<std::string>(), e["token"].get<std::string>());
    anon_->restore(pairs);
  }
  std::string hide(const std::string& text) { return on_ ? anon_->anonymize_text(text) : text; }
  // The whole map, written under another name and then renamed, so a reader never sees half of it; it
  // holds the real names, so it is the user's alone (0600), also one an older engine left readable.
  void save() {
    if (!on_) return;
    json entries = json::array();
    for (const auto& [real, token] : anon_->mapping()) entries.push_back({{"token", token}, {"real", real}});
    if (platform::replace_file(*options_.anon_map, json{{"entries", entries}}.dump())) {
      std::error_code ec;
      fs::permissions(*options_.anon_map, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
  }

 private:
  // A reference, not a copy: the options must outlive this object.
  const McpOptions& options_;
  // True only once anon_ is being set up, so hide and save test it before they use the pointer.
  bool on_ = false;
  std::unique_ptr<anon::Anonymizer> anon_;
};

// A tool's failure travels as an ordinary result marked isError, whose text the model can read;
// JSON-RPC errors are kept for bad messages, unknown methods and unknown tools.
json text_result(const std::string& text, bool error = false) {
  json r = {{"content", json::array({{{"type", "text"}, {"text", text}}})}};
  if (error) r["isError"] = true;
  return r;
}

// The query goes to the engine as received, and hiding applies to the titles and passages that
// come back, at most eight.
json search(const McpOptions& o, Hider& hider, const json& args) {
  if (!args.is_object() || !args.contains("query") || !args["query"].is_string())
    return text_result("query mancante", true);
  const std::string query = args["query"];
  auto r = get(o, "/api/search?mode=keyword&limit=8&q=" + escape(query));
  if (!r.error.empty()) return text_result("archivio non raggiungibile: " + r.error, true);
  if (r.status < 200 || r.status > 299) return text_result(r.body, true);
  json hits = json::parse(r.body, nullptr, false);
  if (!hits.is_array()) return text_result("risposta non valida dell'archivio", true);
  if (hits.empty()) return text_result("Nessun passaggio trovato per: " + hider.hide(query));
  std::string out;
  for (const auto& h : hits) {
    std::string title = h.value("document_title", std::string());
    // A missing page stays a null value and is left out of the heading: "[T, p. 3]" with page 3,
    // "[T]" without.
    json page = h.contains("chunk") ? h["chunk"].value("page", json()) : json();
    std::string text = h.contains("chunk") ? h["chunk"].value("text", std::string()) : std::string();
    out += "[" + hider.hide(title);
    if (page.is_number_integer()) out += ", p. " + std::to_string(page.get<long long>());
    out += "]\n" + hider.hide(text) + "\n\n";
  }
  hider.save();
  return text_result(out);
}

// Makes one request for the notebooks and then one for each, so five notebooks cost six requests
// in sequence. A notebook whose answer is not an array is passed over and the others are still
// listed.
json list_documents(const McpOptions& o, Hider& hider) {
  auto books = get(o, "/api/notebooks");
  if (!books.error.empty()) return text_result("archivio non raggiungibile: " + books.error, true);
  json list = json::parse(books.body, nullptr, false);
  if (!list.is_array()) return text_result("risposta non valida dell'archivio", true);
  std::string out;
  for (const auto& b : list) {
    if (!b.is_object() || !b.contains("id") || !b["id"].is_string()) continue;
    auto docs = get(o, "/api/notebooks/" + b["id"].get<std::string>() + "/documents");
    json d = json::parse(docs.body, nullptr, false);
    if (!d.is_array()) continue;
    for (const auto& doc : d) {
      out += "- " + hider.hide(doc.value("title", std::string()));
      // Without an integer count the line ends after the status: "- T (k, s)" rather than "- T (k,
      // s, 12 pagine)".
      json pages = doc.value("page_count", json());
      out += " (" + doc.value("kind", std::string()) + ", " + doc.value("status", std::string());
      if (pages.is_number_integer()) out += ", " + std::to_string(pages.get<long long>()) + " pagine";
      out += ")\n";
    }
  }
  hider.save();
  return text_result(out.empty() ? "L'archivio è vuoto." : out);
}

// The names here must match those serve_mcp compares, and "query" is the argument search looks
// for.
json tools() {
  return json::array({
      {{"name", "cerca_archivio"},
       {"description", "Cerca nei documenti dell'archivio del cliente e restituisce i passaggi trovati, con titolo "
                       "del documento e pagina."},
       {"inputSchema",
        {{"type", "object"},
         {"properties", {{"query", {{"type", "string"}, {"description", "le parole da cercare"}}}}},
         {"required", {"query"}}}}},
      {{"name", "elenco_documenti"},
       {"description", "Elenca i documenti dell'archivio, con tipo, stato e numero di pagine."},
       {"inputSchema", {{"type", "object"}, {"properties", json::object()}}}},
  });
}

// Compact output escapes line breaks inside strings, so the only raw newline is the one ending the
// message. Invalid UTF-8 is replaced instead of throwing, and the flush matters because output to
// a pipe is buffered while the client waits.
void send(const json& message) {
  std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int serve_mcp(const McpOptions& options) {
  Hider hider(options);
  for (std::string line; std::getline(std::cin, line);) {
    json msg = json::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) {
      // The id is null because none could be read; a JSON array also ends up here.
      send({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "Parse error"}}}});
      continue;
    }
    if (!msg.contains("id")) continue;  // a notification
    const json id = msg["id"];
    const std::string method = msg.value("method", std::string());
    const json params = msg.value("params", json::object());
    json result;
    if (method == "initialize") {
      // The client's version is echoed back; the literal serves only when it names none.
      std::string version = params.value("protocolVersion", std::string("2025-06-18"));
      result = {{"protocolVersion", version},
                {"capabilities", {{"tools", json::object()}}},
                {"serverInfo", {{"name", "archivio"}, {"version", "1"}}}};
    } else if (method == "ping") {
      result = json::object();
    } else if (method == "tools/list") {
      result = {{"tools", tools()}};
    } else if (method == "tools/call") {
      const std::string name = params.value("name", std::string());
      // Missing arguments become an empty object, which search answers with its own error.
      const json args = params.value("arguments", json::object());
      if (name == "cerca_archivio") result = search(options, hider, args);
      else if (name == "elenco_documenti") result = list_documents(options, hider);
      else {
        // The error is the whole answer, so continue skips the send below; otherwise one request
        // would get two replies.
        send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32602}, {"message", "Unknown tool: " + name}}}});
        continue;
      }
    } else {
      send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32601}, {"message", "Method not found"}}}});
      continue;
    }
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
  }
  return 0;
}

}  // namespace tavlo::engine
