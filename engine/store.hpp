// The engine's store: notebooks, documents and their passages in one SQLite database in WAL mode, so that
// a kill at any instant leaves the last committed state.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace tavlo::engine {

using nlohmann::json;
class SearchIndex;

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

// One document of a list as the store holds it, valid during the call that is given it only: the list is
// written out from the database's own bytes, with no copy of each field made on the way.
struct DocumentRow {
  std::string_view id, notebook_id, title, kind, status, added_at;
  std::string_view tags;  // as stored: a JSON array
  std::optional<std::string_view> error_msg, summary, orig_path, source;
  std::optional<int> page_count;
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
  // The same page, each document handed to `row` in turn.
  void each_document(const std::string& notebook_id, int offset, int limit, const std::function<void(const DocumentRow&)>& row);
  std::optional<Document> document(const std::string& id);
  std::string add_document(Document doc);  // gives the id; the document is queued
  bool remove_document(const std::string& id);
  bool set_tags(const std::string& id, const json& tags, const std::optional<std::string>& summary);
  std::optional<std::string> text_of(const std::string& id);

  // Several documents in one transaction; their ids, in order. Each is queued.
  std::vector<std::string> add_documents(std::vector<Document> docs);

  // The worker's side: the oldest queued document, marked processing.
  std::optional<Document> take_queued();
  // At most `n` of the oldest queued documents, marked processing in one transaction.
  std::vector<Document> take_queued(int n);
  void finish(const std::string& id, const std::string& text, const std::vector<Passage>& passages, std::optional<int> page_count,
              const std::optional<std::string>& title);
  void fail(const std::string& id, const std::string& message);
  // What reading a document gave: its text and passages, or the error text.
  struct Outcome {
    std::string id;
    bool ok = false;
    std::string text_or_error;
    std::vector<Passage> passages;
    std::optional<int> page_count;
    std::optional<std::string> title;
  };
  // Several documents read: their passages go into the search index first (one commit), then the records
  // (one transaction), so that a document is "ready" only once it can be found.
  void finish_many(const std::vector<Outcome>& outcomes);

  // The search index the store keeps beside its records from now on. `reconcile_index` makes it hold
  // exactly the ready documents, in the index's language: missing ones are put in from their stored
  // passages, others taken out.
  void attach_index(std::unique_ptr<SearchIndex> index);
  void reconcile_index(const std::string& language);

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
  Store(sqlite3* db, sqlite3* reader, sqlite3* checkpointer);
  void checkpoints();  // the checkpointer's thread
  sqlite3* db_;
  sqlite3* rdb_;  // reads only; the writer's own connection when a second one could not be opened
  std::mutex lock_;
  std::mutex read_lock_;
  std::unique_ptr<SearchIndex> index_;
  // WAL's checkpoints, off the thread that commits: a commit that also copied the log into the database
  // and waited for the disk held up the request that made it by up to half a second.
  sqlite3* ckdb_;  // the checkpointer's own connection (none: each commit checkpoints, as SQLite does)
  std::mutex ck_lock_;
  std::condition_variable ck_cv_;
  bool ck_due_ = false, ck_stop_ = false;
  std::thread ck_thread_;
};

std::string random_id();
std::string now_iso8601();

}  // namespace tavlo::engine
