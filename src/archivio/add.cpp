#include "archivio/add.hpp"

#include <fstream>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "archivio/proxy.hpp"
#include "claude/text.hpp"

namespace tavlo::archivio {
namespace fs = std::filesystem;
using nlohmann::json;

bool same_tag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

std::vector<std::string> merge_tags(std::vector<std::string> first, const json& more) {
  if (!more.is_array()) return first;
  for (const auto& t : more) {
    if (!t.is_string()) continue;
    const auto& s = t.get_ref<const std::string&>();
    bool known = false;
    for (const auto& have : first) known = known || same_tag(have, s);
    if (!known) first.push_back(s);
  }
  return first;
}

std::vector<std::string> tags_from_header(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& t : j) {
    if (!t.is_string()) return {};
    out.push_back(t.get<std::string>());
  }
  return out;
}

namespace {

std::string inbox_id() {
  unsigned char raw[8];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
    id += digits[b >> 4];
    id += digits[b & 15];
  }
  return id;
}

void remove_folder(const fs::path& p) {
  std::error_code ignored;
  fs::remove_all(p, ignored);
}

}  // namespace

std::expected<AddedFile, std::string> add_to_engine(const Connection& engine, const fs::path& archivio,
                                                    std::string_view bytes, const std::string& clean_name) {
  std::string id = inbox_id();
  if (id.empty()) return std::unexpected(std::string("no random source"));
  AddedFile added;
  added.inbox = archivio / "data/inbox" / id;
  std::error_code ec;
  fs::create_directories(added.inbox, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path file = added.inbox / clean_name;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  auto books = engine_request(engine, "GET", "/api/notebooks");
  if (!books) return std::unexpected(books.error());
  json list = json::parse(books->body, nullptr, false);
  if (list.is_discarded()) return std::unexpected(std::string("archivio: the engine's answer is not JSON"));
  if (!list.is_array() || list.empty() || !list[0].is_object() || !list[0].contains("id") || !list[0]["id"].is_string())
    return std::unexpected(std::string("l'archivio non ha ancora un quaderno"));
  added.notebook = list[0]["id"].get<std::string>();
  const std::string path_text = claude::lossy_utf8(file.string());
  // The engine may read this copy: the native side wrote it itself.
  remember_readable_path(path_text);
  std::string body = json{{"paths", json::array({path_text})}}.dump();
  auto answer = engine_request(engine, "POST", "/api/notebooks/" + added.notebook + "/paths", &body);
  if (!answer) return std::unexpected(answer.error());
  json r = json::parse(answer->body, nullptr, false);
  if (r.is_discarded()) return std::unexpected(std::string("archivio: the engine's answer is not JSON"));
  json first = r.is_array() && !r.empty() ? r[0] : json();
  if (first.is_object() && first.contains("error") && first["error"].is_string()) {
    remove_folder(added.inbox);
    return std::unexpected(first["error"].get<std::string>());
  }
  if (first.is_object() && first.contains("document") && first["document"].is_object() &&
      first["document"].contains("id") && first["document"]["id"].is_string()) {
    added.document = first["document"]["id"].get<std::string>();
    return added;
  }
  return std::unexpected(std::string("il motore non ha restituito il documento"));
}

namespace {

struct Tagging : std::enable_shared_from_this<Tagging> {
  Tagging(boost::asio::io_context& rt, boost::asio::thread_pool& p) : runtime(rt), pool(p), timer(rt) {}
  boost::asio::io_context& runtime;
  boost::asio::thread_pool& pool;
  boost::asio::steady_timer timer;
  Connection engine;
  AddedFile added;
  std::vector<std::string> tags;
  TagPolls polls;
  unsigned made = 0;

  void next() {
    if (made >= polls.limit) return;  // the copy stays: the engine never finished reading it
    ++made;
    timer.expires_after(polls.every);
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;
      boost::asio::post(self->pool, [self] { self->poll(); });
    });
  }

  // One look at the notebook's documents; the request runs on the pool, the wait on the runtime's timer.
  void poll() {
    auto answer = engine_request(engine, "GET", "/api/notebooks/" + added.notebook + "/documents");
    if (!answer) return;  // the engine went away: its next start reads the copy again
    json list = json::parse(answer->body, nullptr, false);
    if (!list.is_array()) return;
    const json* doc = nullptr;
    for (const auto& d : list)
      if (d.is_object() && d.contains("id") && d["id"].is_string() && d["id"].get<std::string>() == added.document) {
        doc = &d;
        break;
      }
    if (!doc) return;
    const json status = doc->value("status", json());
    if (status == "error") {
      remove_folder(added.inbox);
      return;
    }
    if (status != "ready") {
      boost::asio::post(runtime, [self = shared_from_this()] { self->next(); });
      return;
    }
    auto merged = merge_tags(tags, doc->value("tags", json()));
    json summary = doc->value("summary", json());
    std::string body = json{{"tags", merged}, {"summary", summary.is_string() ? summary : json("")}}.dump();
    (void)engine_request(engine, "POST", "/api/documents/" + added.document + "/tags", &body);
    remove_folder(added.inbox);
  }
};

}  // namespace

void tag_after_add(boost::asio::io_context& runtime, boost::asio::thread_pool& pool, Connection engine,
                   AddedFile added, std::vector<std::string> tags, TagPolls polls) {
  auto t = std::make_shared<Tagging>(runtime, pool);
  t->engine = std::move(engine);
  t->added = std::move(added);
  t->tags = std::move(tags);
  t->polls = polls;
  boost::asio::post(runtime, [t] { t->next(); });
}

}  // namespace tavlo::archivio
