#include "archivio/add.hpp"

#include <algorithm>
#include <fstream>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "platform/folders.hpp"
#include "archivio/proxy.hpp"
#include "claude/text.hpp"
#include "platform/atomic_file.hpp"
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
  if (auto made = platform::make_private_folder(added.inbox); !made) co_return std::unexpected(made.error());
  fs::path file = added.inbox / clean_name;
  // Whole or not at all: a full disk leaves no cut copy for the engine to read.
  if (auto w = platform::replace_file(file, bytes); !w) co_return std::unexpected(w.error().message());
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

// One page of the notebook's list: the array as the engine gave it, or none when the engine is gone or
// its answer is not an array.
boost::asio::awaitable<std::optional<json>> list_page(const Connection& engine, const std::string& notebook,
                                                      std::size_t offset, std::size_t limit,
                                                      std::chrono::milliseconds deadline) {
  auto answer = co_await engine_request(
      engine, "GET",
      "/api/notebooks/" + notebook + "/documents?limit=" + std::to_string(limit) + "&offset=" + std::to_string(offset),
      std::nullopt, deadline);
  if (!answer) co_return std::nullopt;
  json list = json::parse(answer->body, nullptr, false);
  if (!list.is_array()) co_return std::nullopt;
  co_return list;
}

std::optional<std::size_t> position_of(const json& list, const std::string& id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& d = list[i];
    if (d.is_object() && d.contains("id") && d["id"].is_string() && d["id"].get_ref<const std::string&>() == id)
      return i;
  }
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<std::expected<std::optional<Sighting>, std::string>> find_document(
    Connection engine, std::string notebook, std::string id, std::optional<std::size_t> near, std::size_t page,
    std::chrono::milliseconds deadline) {
  using Result = std::expected<std::optional<Sighting>, std::string>;
  const Result gone = std::unexpected(std::string("the engine's list could not be read"));
  page = std::max<std::size_t>(page, 1);
  // In `list`, the page that began at `offset`: the sighting, when the document is on it.
  auto on_page = [&id](json& list, std::size_t offset) -> std::optional<Sighting> {
    if (auto i = position_of(list, id)) return Sighting{std::move(list[*i]), offset + *i};
    return std::nullopt;
  };
  // An engine that ignores a page's bounds answers with its whole list: that list is searched as it is.
  auto whole = [](const std::optional<json>& got, std::size_t limit) { return got && got->size() > limit; };
  if (!near) {
    // Not seen yet: a document just added is last, so the list's end is found with one-record pages,
    // doubling, then halving.
    auto first = co_await list_page(engine, notebook, 0, 1, deadline);
    if (!first) co_return gone;
    if (whole(first, 1)) co_return on_page(*first, 0);
    if (first->empty()) co_return std::nullopt;
    std::size_t have = 0, past = 1;  // a document is at `have`; `past` is not known yet
    for (;;) {
      auto probe = co_await list_page(engine, notebook, past, 1, deadline);
      if (!probe) co_return gone;
      if (whole(probe, 1)) co_return on_page(*probe, 0);
      if (probe->empty()) break;
      have = past;
      past *= 2;
    }
    while (past - have > 1) {
      const std::size_t mid = have + (past - have) / 2;
      auto probe = co_await list_page(engine, notebook, mid, 1, deadline);
      if (!probe) co_return gone;
      if (whole(probe, 1)) co_return on_page(*probe, 0);
      if (probe->empty()) past = mid;
      else have = mid;
    }
    near = have;
  }
  // The engine lists a notebook in the order its documents came, so one seen at `near` can only have
  // moved towards the front, as earlier ones went: the page ending there first, then the pages before it.
  std::size_t end = *near + 1;
  for (;;) {
    const std::size_t start = end > page ? end - page : 0;
    auto got = co_await list_page(engine, notebook, start, end - start, deadline);
    if (!got) co_return gone;
    if (whole(got, end - start)) co_return on_page(*got, 0);
    auto seen = on_page(*got, start);
    if (seen) co_return std::move(seen);
    if (start == 0) break;
    end = start;
  }
  // Not before it: an engine of another order may have put it after.
  for (std::size_t start = *near + 1;; start += page) {
    auto got = co_await list_page(engine, notebook, start, page, deadline);
    if (!got) co_return gone;
    if (whole(got, page)) co_return on_page(*got, 0);
    auto seen = on_page(*got, start);
    if (seen) co_return std::move(seen);
    if (got->size() < page) co_return std::nullopt;
  }
}

namespace {

boost::asio::awaitable<void> tag_when_read(Connection engine, AddedFile added, std::vector<std::string> tags,
                                           TagPolls polls, std::chrono::milliseconds deadline) {
  std::optional<std::size_t> seen_at;
  for (unsigned made = 0; made < polls.limit; ++made) {
    co_await platform::pause(polls.every);
    auto turn = co_await tag_writes().take(deadline);
    if (!turn) continue;
    auto found = co_await find_document(engine, added.notebook, added.document, seen_at, polls.page, deadline);
    // The engine went away, or the document is no longer there: its next start reads the copy again.
    if (!found || !*found) co_return;
    seen_at = (*found)->index;
    json* doc = &(*found)->document;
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
