#include "archivio/add.hpp"

#include <fstream>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "archivio/proxy.hpp"
#include "claude/text.hpp"
#include "platform/await.hpp"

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

boost::asio::awaitable<std::expected<AddedFile, std::string>> add_to_engine(Connection engine, fs::path archivio,
                                                                           std::string_view bytes,
                                                                           std::string clean_name,
                                                                           std::chrono::milliseconds deadline) {
  std::string id = inbox_id();
  if (id.empty()) co_return std::unexpected(std::string("no random source"));
  AddedFile added;
  added.inbox = archivio / "data/inbox" / id;
  std::error_code ec;
  fs::create_directories(added.inbox, ec);
  if (ec) co_return std::unexpected(ec.message());
  fs::path file = added.inbox / clean_name;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) co_return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  auto books = co_await engine_request(engine, "GET", "/api/notebooks", std::nullopt, deadline);
  if (!books) co_return std::unexpected(books.error());
  json list = json::parse(books->body, nullptr, false);
  if (list.is_discarded()) co_return std::unexpected(std::string("archivio: the engine's answer is not JSON"));
  if (!list.is_array() || list.empty() || !list[0].is_object() || !list[0].contains("id") || !list[0]["id"].is_string())
    co_return std::unexpected(std::string("l'archivio non ha ancora un quaderno"));
  added.notebook = list[0]["id"].get<std::string>();
  const std::string path_text = claude::lossy_utf8(file.string());
  // The engine may read this copy: the native side wrote it itself.
  remember_readable_path(path_text);
  std::string body = json{{"paths", json::array({path_text})}}.dump();
  auto answer = co_await engine_request(engine, "POST", "/api/notebooks/" + added.notebook + "/paths", std::move(body),
                                        deadline);
  if (!answer) co_return std::unexpected(answer.error());
  json r = json::parse(answer->body, nullptr, false);
  if (r.is_discarded()) co_return std::unexpected(std::string("archivio: the engine's answer is not JSON"));
  json first = r.is_array() && !r.empty() ? r[0] : json();
  if (first.is_object() && first.contains("error") && first["error"].is_string()) {
    remove_folder(added.inbox);
    co_return std::unexpected(first["error"].get<std::string>());
  }
  if (first.is_object() && first.contains("document") && first["document"].is_object() &&
      first["document"].contains("id") && first["document"]["id"].is_string()) {
    added.document = first["document"]["id"].get<std::string>();
    co_return added;
  }
  co_return std::unexpected(std::string("il motore non ha restituito il documento"));
}

namespace {

// One look at the notebook's documents: the document's record, or none when the engine is gone or the
// document is not there.
boost::asio::awaitable<std::optional<json>> look(const Connection& engine, const AddedFile& added,
                                                 std::chrono::milliseconds deadline) {
  auto answer =
      co_await engine_request(engine, "GET", "/api/notebooks/" + added.notebook + "/documents", std::nullopt, deadline);
  if (!answer) co_return std::nullopt;
  json list = json::parse(answer->body, nullptr, false);
  if (!list.is_array()) co_return std::nullopt;
  for (auto& d : list)
    if (d.is_object() && d.contains("id") && d["id"].is_string() && d["id"].get<std::string>() == added.document)
      co_return std::move(d);
  co_return std::nullopt;
}

boost::asio::awaitable<void> tag_when_read(Connection engine, AddedFile added, std::vector<std::string> tags,
                                           TagPolls polls, std::chrono::milliseconds deadline) {
  for (unsigned made = 0; made < polls.limit; ++made) {
    co_await platform::pause(polls.every);
    auto turn = co_await tag_writes().take(deadline);
    if (!turn) continue;
    auto doc = co_await look(engine, added, deadline);
    if (!doc) co_return;  // the engine went away: its next start reads the copy again
    const json status = doc->value("status", json());
    if (status == "error") {
      remove_folder(added.inbox);
      co_return;
    }
    if (status != "ready") continue;
    auto merged = merge_tags(tags, doc->value("tags", json()));
    json summary = doc->value("summary", json());
    std::string body = json{{"tags", merged}, {"summary", summary.is_string() ? summary : json("")}}.dump();
    auto wrote = co_await engine_request(engine, "POST", "/api/documents/" + added.document + "/tags", std::move(body),
                                         deadline);
    (void)wrote;
    remove_folder(added.inbox);
    co_return;
  }
  // The poll limit: the copy stays, the engine never finished reading it.
}

}  // namespace

Turns& tag_writes() {
  static Turns turns;
  return turns;
}

void tag_after_add(boost::asio::io_context& runtime, Connection engine, AddedFile added, std::vector<std::string> tags,
                   TagPolls polls, std::chrono::milliseconds deadline) {
  boost::asio::co_spawn(runtime, tag_when_read(std::move(engine), std::move(added), std::move(tags), polls, deadline),
                        boost::asio::detached);
}

}  // namespace tavlo::archivio
