// The engine's store: notebooks, documents and their passages in one SQLite database in WAL mode, so that
// a kill at any instant leaves the last committed state.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace tavlo::engine {

using nlohmann::json;

struct Passage {
  int page = 0;  // 1-based; 0 when the document has no pages
  std::string text;
};

struct Document {
  std::string id, notebook_id, title, kind, status, added_at;
  std::optional<std::string> error_msg, summary, orig_path, source, stored;
  std::optional<int> page_count;
  json tags = json::array();
};

// What the store tells of every change it commits, for the sync journal. Called right after the commit,
// on the thread that made the change and with the store's lock held: an observer must not call back into
// the store.
class StoreObserver {
 public:
  virtual ~StoreObserver() = default;
  // A document was added, removed, given tags or a summary, read or failed.
  virtual void document_changed(const std::string& id) = 0;
  // A document's reading, as it is stored (before the matching document_changed).
  virtual void document_read(const std::string& id, const std::string& text, const std::vector<Passage>& passages,
                             std::optional<int> page_count, const std::optional<std::string>& title) = 0;
};

// A document as another computer has it, taken in by the sync journal: every field as it stands there
// (status "ready", "error" or "queued"), with its reading when it is ready.
struct SyncedDocument {
  Document doc;
  std::string text;
  std::vector<Passage> passages;
};
struct SyncedTags {
  std::string id;
  std::optional<json> tags;             // none: unchanged
  std::optional<std::string> summary;   // none: unchanged
};

struct Hit {
  std::string document_id, document_title, text, snippet;
  int page = 0;
  double score = 0;
};

class Store {
 public:
  static std::expected<Store*, std::string> open(const std::filesystem::path& file, const std::string& default_name);
  ~Store();

  json notebooks();
  bool notebook_exists(const std::string& id);
  std::string default_notebook();

  std::vector<Document> documents(const std::string& notebook_id);
  // At most `limit` documents (all for -1) of the notebook in the order they were added, the first
  // `offset` left out.
  std::vector<Document> documents_page(const std::string& notebook_id, int offset, int limit);
  std::optional<Document> document(const std::string& id);
  std::string add_document(Document doc);  // gives the id; the document is queued
  bool remove_document(const std::string& id);
  bool set_tags(const std::string& id, const json& tags, const std::optional<std::string>& summary);
  std::optional<std::string> text_of(const std::string& id);

  // The worker's side: the oldest queued document, marked processing.
  std::optional<Document> take_queued();
  void finish(const std::string& id, const std::string& text, const std::vector<Passage>& passages, std::optional<int> page_count,
              const std::optional<std::string>& title);
  void fail(const std::string& id, const std::string& message);

  // Keyword search over the passages of one notebook (or all when empty). `all_terms`: every word must
  // occur; otherwise any word may.
  std::vector<Hit> search(const std::string& notebook_id, const std::string& query, bool all_terms, int limit);

  // ---- the sync journal's side ----
  // Changes made on another computer, in one transaction and without telling the observer: documents
  // added (an id already here is left as it is), tags and summaries set, documents removed.
  void apply_synced(const std::vector<SyncedDocument>& added, const std::vector<SyncedTags>& tagged,
                    const std::vector<std::string>& removed);
  // Takes the store's lock, so that once it returns no call of the observer it replaced is under way.
  void set_observer(StoreObserver* observer);

 private:
  // The observer's only two hooks. Every function that commits a change of a document (added, removed,
  // tags or summary set, read, failed) calls `notify_changed` once per document after its commit, with
  // lock_ held; one that stores a reading calls `notify_read` just before. apply_synced calls neither.
  void notify_changed(const std::string& id);
  void notify_read(const std::string& id, const std::string& text, const std::vector<Passage>& passages,
                   std::optional<int> page_count, const std::optional<std::string>& title);
  StoreObserver* observer_ = nullptr;  // under lock_

 public:
  std::string new_chat(const std::string& notebook_id);
  bool chat_exists(const std::string& id);

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  void save_passages(const std::string& id, const std::vector<Passage>& passages);  // under lock_, in a transaction
  sqlite3* db_;
  std::mutex lock_;
};

std::string random_id();
std::string now_iso8601();
// User text as an FTS5 query of quoted phrases, one per word, so no character of it is query syntax.
std::string fts_query(const std::string& text, bool all_terms);

}  // namespace tavlo::engine
