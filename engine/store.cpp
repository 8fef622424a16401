#include "store.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <openssl/rand.h>
#include <sqlite3.h>

namespace tavlo::engine {
namespace {

// One prepared statement, finalised on every path.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, const std::optional<std::string>& v) {
    if (v) return bind(i, *v);
    sqlite3_bind_null(s_, i);
    return *this;
  }
  Stmt& bind(int i, std::optional<int> v) {
    if (v) sqlite3_bind_int(s_, i, *v);
    else sqlite3_bind_null(s_, i);
    return *this;
  }
  Stmt& bind_int(int i, int v) {
    sqlite3_bind_int(s_, i, v);
    return *this;
  }
  bool step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  int run() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  std::string text(int c) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string(p, sqlite3_column_bytes(s_, c)) : std::string();
  }
  std::optional<std::string> opt_text(int c) {
    if (sqlite3_column_type(s_, c) == SQLITE_NULL) return std::nullopt;
    return text(c);
  }
  std::optional<int> opt_int(int c) {
    if (sqlite3_column_type(s_, c) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int(s_, c);
  }
  int integer(int c) { return sqlite3_column_int(s_, c); }
  double real(int c) { return sqlite3_column_double(s_, c); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

constexpr const char* kDocColumns =
    "id, notebook_id, title, kind, status, error_msg, page_count, added_at, summary, tags, orig_path, source, stored";

Document read_document(Stmt& s) {
  Document d;
  d.id = s.text(0);
  d.notebook_id = s.text(1);
  d.title = s.text(2);
  d.kind = s.text(3);
  // Documents stored by earlier engines carry the long names of the two text kinds.
  if (d.kind == "text") d.kind = "txt";
  else if (d.kind == "markdown") d.kind = "md";
  d.status = s.text(4);
  d.error_msg = s.opt_text(5);
  d.page_count = s.opt_int(6);
  d.added_at = s.text(7);
  d.summary = s.opt_text(8);
  d.tags = json::parse(s.text(9), nullptr, false);
  if (!d.tags.is_array()) d.tags = json::array();
  d.orig_path = s.opt_text(10);
  d.source = s.opt_text(11);
  d.stored = s.opt_text(12);
  return d;
}

}  // namespace

std::string random_id() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string now_iso8601() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string fts_query(const std::string& text, bool all_terms) {
  std::string out, word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += all_terms ? " " : " OR ";
    out += '"';
    for (char c : word) {
      if (c == '"') out += "\"\"";
      else out += c;
    }
    out += '"';
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') flush();
    else if (c != '\0') word += c;
  }
  flush();
  return out;
}

std::expected<Store*, std::string> Store::open(const std::filesystem::path& file, const std::string& default_name) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected(why);
  }
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  const char* schema =
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=FULL;"
      "CREATE TABLE IF NOT EXISTS notebooks(id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS documents(id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, title TEXT NOT NULL,"
      " kind TEXT NOT NULL, status TEXT NOT NULL, error_msg TEXT, page_count INTEGER, added_at TEXT NOT NULL,"
      " summary TEXT, tags TEXT NOT NULL DEFAULT '[]', orig_path TEXT, source TEXT, stored TEXT, text TEXT);"
      "CREATE INDEX IF NOT EXISTS documents_by_notebook ON documents(notebook_id);"
      "CREATE INDEX IF NOT EXISTS documents_by_status ON documents(status);"
      "CREATE VIRTUAL TABLE IF NOT EXISTS passages USING fts5(text, document_id UNINDEXED,"
      " notebook_id UNINDEXED, page UNINDEXED, tokenize='unicode61 remove_diacritics 2');"
      "CREATE TABLE IF NOT EXISTS chats(id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, created_at TEXT NOT NULL);"
      // A document that was being read when the engine ended is read again.
      "UPDATE documents SET status='queued' WHERE status='processing';";
  if (sqlite3_exec(db, schema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : "schema";
    sqlite3_free(err);
    sqlite3_close(db);
    return std::unexpected(why);
  }
  auto* store = new Store(db);
  {
    Stmt count(db, "SELECT COUNT(*) FROM notebooks");
    if (count.step() && count.integer(0) == 0) {
      Stmt(db, "INSERT INTO notebooks(id, name, created_at) VALUES(?1, ?2, ?3)")
          .bind(1, random_id()).bind(2, default_name).bind(3, now_iso8601()).run();
    }
  }
  return store;
}

Store::~Store() { sqlite3_close(db_); }

void Store::set_observer(StoreObserver* observer) {
  std::lock_guard g(lock_);
  observer_ = observer;
}

void Store::notify_changed(const std::string& id) {
  if (observer_) observer_->document_changed(id);
}

void Store::notify_read(const std::string& id, const std::string& text, const std::vector<Passage>& passages,
                        std::optional<int> page_count, const std::optional<std::string>& title) {
  if (observer_) observer_->document_read(id, text, passages, page_count, title);
}

json Store::notebooks() {
  std::lock_guard g(lock_);
  json out = json::array();
  Stmt s(db_, "SELECT id, name, created_at FROM notebooks ORDER BY rowid");
  while (s.step()) out.push_back({{"id", s.text(0)}, {"name", s.text(1)}, {"created_at", s.text(2)}});
  return out;
}

bool Store::notebook_exists(const std::string& id) {
  std::lock_guard g(lock_);
  Stmt s(db_, "SELECT 1 FROM notebooks WHERE id=?1");
  s.bind(1, id);
  return s.step();
}

std::string Store::default_notebook() {
  std::lock_guard g(lock_);
  Stmt s(db_, "SELECT id FROM notebooks ORDER BY rowid LIMIT 1");
  return s.step() ? s.text(0) : std::string();
}

std::vector<Document> Store::documents(const std::string& notebook_id) { return documents_page(notebook_id, 0, -1); }

std::vector<Document> Store::documents_page(const std::string& notebook_id, int offset, int limit) {
  std::lock_guard g(lock_);
  std::vector<Document> out;
  Stmt s(db_, (std::string("SELECT ") + kDocColumns +
               " FROM documents WHERE notebook_id=?1 ORDER BY rowid LIMIT ?3 OFFSET ?2")
                  .c_str());
  s.bind(1, notebook_id).bind_int(2, offset).bind_int(3, limit);
  while (s.step()) out.push_back(read_document(s));
  return out;
}

std::optional<Document> Store::document(const std::string& id) {
  std::lock_guard g(lock_);
  Stmt s(db_, (std::string("SELECT ") + kDocColumns + " FROM documents WHERE id=?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return read_document(s);
}

std::string Store::add_document(Document d) {
  std::lock_guard g(lock_);
  if (d.id.empty()) d.id = random_id();
  Stmt(db_,
       "INSERT INTO documents(id, notebook_id, title, kind, status, added_at, orig_path, source, stored)"
       " VALUES(?1, ?2, ?3, ?4, 'queued', ?5, ?6, ?7, ?8)")
      .bind(1, d.id).bind(2, d.notebook_id).bind(3, d.title).bind(4, d.kind).bind(5, now_iso8601())
      .bind(6, d.orig_path).bind(7, d.source).bind(8, d.stored).run();
  notify_changed(d.id);
  return d.id;
}

bool Store::remove_document(const std::string& id) {
  std::lock_guard g(lock_);
  exec(db_, "BEGIN IMMEDIATE");
  Stmt(db_, "DELETE FROM passages WHERE document_id=?1").bind(1, id).run();
  Stmt(db_, "DELETE FROM documents WHERE id=?1").bind(1, id).run();
  bool removed = sqlite3_changes(db_) > 0;
  exec(db_, "COMMIT");
  if (removed) notify_changed(id);
  return removed;
}

bool Store::set_tags(const std::string& id, const json& tags, const std::optional<std::string>& summary) {
  std::lock_guard g(lock_);
  Stmt s(db_, "UPDATE documents SET tags=?2, summary=COALESCE(?3, summary) WHERE id=?1");
  s.bind(1, id).bind(2, tags.dump(-1, ' ', false, json::error_handler_t::replace)).bind(3, summary).run();
  bool changed = sqlite3_changes(db_) > 0;
  if (changed) notify_changed(id);
  return changed;
}

std::optional<std::string> Store::text_of(const std::string& id) {
  std::lock_guard g(lock_);
  Stmt s(db_, "SELECT text FROM documents WHERE id=?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

std::optional<Document> Store::take_queued() {
  std::lock_guard g(lock_);
  std::optional<Document> d;
  {
    Stmt s(db_, (std::string("SELECT ") + kDocColumns +
                 " FROM documents WHERE status='queued' ORDER BY rowid LIMIT 1").c_str());
    if (s.step()) d = read_document(s);
  }
  if (d) {
    Stmt(db_, "UPDATE documents SET status='processing' WHERE id=?1").bind(1, d->id).run();
    d->status = "processing";
  }
  return d;
}

void Store::save_passages(const std::string& id, const std::vector<Passage>& passages) {
  Stmt(db_, "DELETE FROM passages WHERE document_id=?1").bind(1, id).run();
  for (const auto& p : passages)
    Stmt(db_,
         "INSERT INTO passages(text, document_id, notebook_id, page) SELECT ?1, id, notebook_id, ?3 FROM documents"
         " WHERE id=?2")
        .bind(1, p.text).bind(2, id).bind_int(3, p.page).run();
}

void Store::finish(const std::string& id, const std::string& all, const std::vector<Passage>& passages, std::optional<int> page_count,
                   const std::optional<std::string>& title) {
  std::lock_guard g(lock_);
  {
    Stmt s(db_, "SELECT 1 FROM documents WHERE id=?1");
    s.bind(1, id);
    if (!s.step()) return;  // removed while it was read
  }
  exec(db_, "BEGIN IMMEDIATE");
  save_passages(id, passages);
  Stmt(db_,
       "UPDATE documents SET status='ready', error_msg=NULL, page_count=?2, text=?3,"
       " title=COALESCE(?4, title) WHERE id=?1")
      .bind(1, id).bind(2, page_count).bind(3, all).bind(4, title).run();
  exec(db_, "COMMIT");
  notify_read(id, all, passages, page_count, title);
  notify_changed(id);
}

void Store::fail(const std::string& id, const std::string& message) {
  std::lock_guard g(lock_);
  Stmt(db_, "UPDATE documents SET status='error', error_msg=?2 WHERE id=?1").bind(1, id).bind(2, message).run();
  if (sqlite3_changes(db_) > 0) notify_changed(id);
}

void Store::apply_synced(const std::vector<SyncedDocument>& added, const std::vector<SyncedTags>& tagged,
                         const std::vector<std::string>& removed) {
  std::lock_guard g(lock_);
  exec(db_, "BEGIN IMMEDIATE");
  for (const auto& a : added) {
    const Document& d = a.doc;
    Stmt ins(db_,
             "INSERT OR IGNORE INTO documents(id, notebook_id, title, kind, status, error_msg, page_count, added_at,"
             " summary, tags, orig_path, source, stored, text) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    ins.bind(1, d.id).bind(2, d.notebook_id).bind(3, d.title).bind(4, d.kind).bind(5, d.status).bind(6, d.error_msg)
        .bind(7, d.page_count).bind(8, d.added_at.empty() ? now_iso8601() : d.added_at).bind(9, d.summary)
        .bind(10, d.tags.dump(-1, ' ', false, json::error_handler_t::replace)).bind(11, d.orig_path).bind(12, d.source)
        .bind(13, d.stored).bind(14, d.status == "ready" ? std::optional<std::string>(a.text) : std::nullopt).run();
    if (sqlite3_changes(db_) == 0 || d.status != "ready") continue;
    save_passages(d.id, a.passages);
  }
  for (const auto& t : tagged) {
    if (t.tags)
      Stmt(db_, "UPDATE documents SET tags=?2 WHERE id=?1")
          .bind(1, t.id).bind(2, t.tags->dump(-1, ' ', false, json::error_handler_t::replace)).run();
    if (t.summary) Stmt(db_, "UPDATE documents SET summary=?2 WHERE id=?1").bind(1, t.id).bind(2, t.summary).run();
  }
  for (const auto& id : removed) {
    Stmt(db_, "DELETE FROM passages WHERE document_id=?1").bind(1, id).run();
    Stmt(db_, "DELETE FROM documents WHERE id=?1").bind(1, id).run();
  }
  exec(db_, "COMMIT");
}

std::vector<Hit> Store::search(const std::string& notebook_id, const std::string& query, bool all_terms, int limit) {
  std::vector<Hit> out;
  std::string match = fts_query(query, all_terms);
  if (match.empty()) return out;
  std::lock_guard g(lock_);
  Stmt s(db_,
         "SELECT p.document_id, d.title, p.text, snippet(passages, 0, '', '', '…', 24), p.page, bm25(passages)"
         " FROM passages p JOIN documents d ON d.id = p.document_id"
         " WHERE passages MATCH ?1 AND (?2 = '' OR p.notebook_id = ?2)"
         " ORDER BY bm25(passages) LIMIT ?3");
  s.bind(1, match).bind(2, notebook_id).bind_int(3, limit);
  while (s.step()) {
    out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), -s.real(5)});
  }
  return out;
}

std::string Store::new_chat(const std::string& notebook_id) {
  std::lock_guard g(lock_);
  std::string id = random_id();
  Stmt(db_, "INSERT INTO chats(id, notebook_id, created_at) VALUES(?1, ?2, ?3)")
      .bind(1, id).bind(2, notebook_id).bind(3, now_iso8601()).run();
  return id;
}

bool Store::chat_exists(const std::string& id) {
  std::lock_guard g(lock_);
  Stmt s(db_, "SELECT 1 FROM chats WHERE id=?1");
  s.bind(1, id);
  return s.step();
}

}  // namespace tavlo::engine
