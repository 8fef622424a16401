/*
 * Keeps notebooks, documents, their passages and chats in an SQLite database and holds a separate
 * search index in step with it. A document row starts as queued, becomes processing when a worker
 * takes it, and ends as ready or error when its outcome is written. Changes go through db_ under
 * lock_; lists, single documents and search titles are read through rdb_ under read_lock_; a
 * thread with a third connection does the checkpoints. Passages enter the index before the row is
 * committed as ready and leave it after the row is deleted, and search drops hits that have no
 * ready row.
 */
#include "store.hpp"
#include "search_index.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include <openssl/rand.h>
#include <sqlite3.h>

namespace tavlo::engine {
namespace {

// One prepared statement, finalised on every path.
class Stmt {
 public:
  // A statement that fails to prepare leaves s_ null. Nothing is thrown: step() then gives false
  // and run() gives SQLITE_ERROR.
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
  // SQLite copy the bytes during the call, so a temporary such as the result of random_id() can be
  // bound.
  Stmt& bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional is bound as NULL, which the COALESCE updates below take to mean that the
  // stored value stays.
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
  // True only when a row is there to read. The end of the rows, a busy database and an error all
  // give false, so a loop over step() stops at any of them.
  bool step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  // Ready for the next use with new bindings.
  void reset() {
    // Resetting alone keeps the old bindings. Clearing them makes a parameter that is not bound
    // next time NULL instead of the previous row's value.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  // One step carries an INSERT, UPDATE or DELETE through to its end, with SQLITE_DONE as the
  // result on success.
  int run() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  std::string text(int c) {
    // The text is asked for before its length, because a conversion to text can change the byte
    // count. NULL comes back as an empty string; use opt_text where the two must differ.
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string(p, sqlite3_column_bytes(s_, c)) : std::string();
  }
  // The column's bytes as the statement holds them: valid until the next step.
  std::string_view view(int c) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string_view();
  }
  std::optional<std::string_view> opt_view(int c) {
    // The type is checked before the value is read, since SQLite no longer defines it once the
    // column has been converted.
    if (sqlite3_column_type(s_, c) == SQLITE_NULL) return std::nullopt;
    return view(c);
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

// The order is a contract: read_document and each_document fetch these columns by position, so a
// column inserted in the middle shifts the numbers in both.
constexpr const char* kDocColumns =
    "id, notebook_id, title, kind, status, error_msg, page_count, added_at, summary, tags, orig_path, source, stored";

// The statement must select kDocColumns and be standing on a row, that is, its last step() gave
// true.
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
  // With exceptions turned off, text that is not JSON parses to a discarded value. That is not an
  // array, so the next line turns it into an empty list, as it does for valid JSON of another
  // type.
  d.tags = json::parse(s.text(9), nullptr, false);
  if (!d.tags.is_array()) d.tags = json::array();
  d.orig_path = s.opt_text(10);
  d.source = s.opt_text(11);
  d.stored = s.opt_text(12);
  return d;
}

}  // namespace

// Sixteen random bytes become 32 lowercase hex digits, high half first: the byte 0xAF gives 10 and
// 15, written "af".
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

// The time is UTC to the whole second, in a fixed width of 20 characters, so comparing two of
// these strings as text also compares the times.
std::string now_iso8601() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::expected<Store*, std::string> Store::open(const std::filesystem::path& file, const std::string& default_name) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open normally still yields a handle, which holds the message and has to be closed.
    // The message is copied first because it belongs to that handle.
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected(why);
  }
  // A statement that meets a lock held by another connection retries for up to five seconds before
  // it gives up as busy.
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  const char* schema =
      "PRAGMA journal_mode=WAL;"
      // Every commit reaches the operating system before it counts: an engine killed at any instant keeps
      // all it accepted. Only a power cut may take the last commits since WAL's last checkpoint.
      "PRAGMA synchronous=NORMAL;"
      "CREATE TABLE IF NOT EXISTS notebooks(id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS documents(id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, title TEXT NOT NULL,"
      " kind TEXT NOT NULL, status TEXT NOT NULL, error_msg TEXT, page_count INTEGER, added_at TEXT NOT NULL,"
      " summary TEXT, tags TEXT NOT NULL DEFAULT '[]', orig_path TEXT, source TEXT, stored TEXT, text TEXT);"
      "CREATE INDEX IF NOT EXISTS documents_by_notebook ON documents(notebook_id);"
      "CREATE INDEX IF NOT EXISTS documents_by_status ON documents(status);"
      // The passages of the ready documents, as the search index was made from them.
      "CREATE TABLE IF NOT EXISTS chunks(document_id TEXT NOT NULL, seq INTEGER NOT NULL, page INTEGER NOT NULL,"
      " text TEXT NOT NULL, PRIMARY KEY(document_id, seq)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS chats(id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, created_at TEXT NOT NULL);"
      // A document that was being read when the engine ended is read again.
      "UPDATE documents SET status='queued' WHERE status='processing';";
  // This runs at each start, so every statement in the schema must be harmless on a database that
  // already has its tables. The first failure ends the run, and the message SQLite allocated is
  // copied before it is freed.
  if (sqlite3_exec(db, schema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : "schema";
    sqlite3_free(err);
    sqlite3_close(db);
    return std::unexpected(why);
  }
  // Archives searched through the database's own full-text table keep its passages as chunks; the search
  // index is then made from them.
  {
    Stmt old(db, "SELECT 1 FROM sqlite_master WHERE name='passages' AND type='table'");
    if (old.step()) {
      exec(db, "BEGIN IMMEDIATE");
      // Passages are numbered from 1 within each document in their old row order, the same
      // numbering finish_many uses. A passage without a page gets page 0, since chunks allows no
      // NULL there.
      exec(db,
           "INSERT OR IGNORE INTO chunks(document_id, seq, page, text)"
           " SELECT document_id, ROW_NUMBER() OVER (PARTITION BY document_id ORDER BY rowid), COALESCE(page, 0), text"
           " FROM passages");
      exec(db, "DROP TABLE passages");
      exec(db, "COMMIT");
    }
  }
  // A second connection for what only reads (the list, a document, search's titles): in WAL mode it reads
  // the last commit without waiting for a batch being written.
  sqlite3* reader = nullptr;
  // Used under the store's read lock only, so without SQLite's own mutex around every call (a list of 500
  // makes thousands of them).
  if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // Failing to get a reader does not fail the open: the null pointer makes the constructor use
    // the main connection for reading as well.
    sqlite3_close(reader);
    reader = nullptr;
  } else {
    sqlite3_busy_timeout(reader, 5000);
  }
  // Checkpoints are made by a thread of their own, on a connection of its own, once the log holds about
  // 1,000 pages (SQLite's own measure): committing no longer waits for them.
  sqlite3* checkpointer = nullptr;
  if (sqlite3_open_v2(file.c_str(), &checkpointer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(checkpointer);
    checkpointer = nullptr;
  } else {
    exec(checkpointer, "PRAGMA journal_mode=WAL");  // a connection knows the log once it has read the database
  }
  auto* store = new Store(db, reader, checkpointer);
  {
    // A database without notebooks gets one under the default name, so default_notebook has
    // something to return from the first start on.
    Stmt count(db, "SELECT COUNT(*) FROM notebooks");
    if (count.step() && count.integer(0) == 0) {
      Stmt(db, "INSERT INTO notebooks(id, name, created_at) VALUES(?1, ?2, ?3)")
          .bind(1, random_id()).bind(2, default_name).bind(3, now_iso8601()).run();
    }
  }
  return store;
}

Store::Store(sqlite3* db, sqlite3* reader, sqlite3* checkpointer) : db_(db), rdb_(reader ? reader : db), ckdb_(checkpointer) {
  // Without a checkpointer no hook is set and no thread starts, which leaves SQLite's built-in
  // automatic checkpoint at commit in force. Setting the hook below replaces that one.
  if (!ckdb_) return;
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int pages) {
        // The hook runs inside the committing thread, so it only raises a flag. The count is the
        // log's present length in pages: 999 does nothing, 1000 and every later commit above it
        // ask for a checkpoint.
        if (pages < 1000) return SQLITE_OK;
        auto* store = static_cast<Store*>(self);
        {
          // The flag changes under the mutex the thread waits with. Otherwise it could be set just
          // between the thread's test and its sleep, and the wake-up would be lost.
          std::lock_guard g(store->ck_lock_);
          store->ck_due_ = true;
        }
        store->ck_cv_.notify_one();
        return SQLITE_OK;
      },
      this);
  ck_thread_ = std::thread([this] { checkpoints(); });
}

void Store::checkpoints() {
  std::unique_lock g(ck_lock_);
  for (;;) {
    // The condition is tested before sleeping, so a request made while the last checkpoint was
    // running is seen at once. Stop is looked at first, and a checkpoint still due is then
    // dropped.
    ck_cv_.wait(g, [&] { return ck_due_ || ck_stop_; });
    if (ck_stop_) return;
    // Cleared before the work starts, so that a commit arriving during the checkpoint can ask for
    // another one.
    ck_due_ = false;
    // Released for the copying and the pause, or the hook, and with it the commit, would wait for
    // both.
    g.unlock();
    // Passive: it copies what no reader still needs and waits for no one; the next commit that finds the
    // log copied whole starts it again from its beginning.
    sqlite3_wal_checkpoint_v2(ckdb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // Readers that keep the log's end in use make every commit ask again: one checkpoint a quarter second.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    g.lock();
  }
}

// The order matters: the thread ends before its connection is closed, and the hook, which holds a
// pointer to this store, is removed before the main connection goes. Joining can take the rest of
// a running checkpoint and its quarter-second pause.
Store::~Store() {
  if (ck_thread_.joinable()) {
    {
      std::lock_guard g(ck_lock_);
      ck_stop_ = true;
    }
    ck_cv_.notify_one();
    ck_thread_.join();
  }
  if (ckdb_) {
    sqlite3_wal_hook(db_, nullptr, nullptr);
    sqlite3_close(ckdb_);
  }
  index_.reset();
  // Without a separate reader both pointers are the same connection, which must be closed only
  // once.
  if (rdb_ != db_) sqlite3_close(rdb_);
  sqlite3_close(db_);
}

// The store does not own the observer, and null turns notices off. Notices are sent with lock_
// held, so once this returns no call to the previous observer is still running.
void Store::set_observer(StoreObserver* observer) {
  std::lock_guard g(lock_);
  observer_ = observer;
}

// Called with lock_ held, after the change is written. Removal is reported the same way, so the
// observer may find no document under the id.
void Store::notify_changed(const std::string& id) {
  if (observer_) observer_->document_changed(id);
}

void Store::notify_read(const std::string& id, const std::string& text, const std::vector<Passage>& passages,
                        std::optional<int> page_count, const std::optional<std::string>& title) {
  if (observer_) observer_->document_read(id, text, passages, page_count, title);
}

json Store::notebooks() {
  std::lock_guard g(read_lock_);
  json out = json::array();
  Stmt s(rdb_, "SELECT id, name, created_at FROM notebooks ORDER BY rowid");
  while (s.step()) out.push_back({{"id", s.text(0)}, {"name", s.text(1)}, {"created_at", s.text(2)}});
  return out;
}

bool Store::notebook_exists(const std::string& id) {
  std::lock_guard g(read_lock_);
  Stmt s(rdb_, "SELECT 1 FROM notebooks WHERE id=?1");
  s.bind(1, id);
  return s.step();
}

// The oldest notebook by row order, or an empty string when there is none.
std::string Store::default_notebook() {
  std::lock_guard g(lock_);
  Stmt s(db_, "SELECT id FROM notebooks ORDER BY rowid LIMIT 1");
  return s.step() ? s.text(0) : std::string();
}

// SQLite takes a negative limit as no limit, so this is the page that holds everything.
std::vector<Document> Store::documents(const std::string& notebook_id) { return documents_page(notebook_id, 0, -1); }

// Rows come in the order they were inserted. Offset 100 with limit 50 gives the 101st to the
// 150th; removing an earlier document moves the later ones up by one.
std::vector<Document> Store::documents_page(const std::string& notebook_id, int offset, int limit) {
  std::lock_guard g(read_lock_);
  std::vector<Document> out;
  Stmt s(rdb_, (std::string("SELECT ") + kDocColumns +
               " FROM documents WHERE notebook_id=?1 ORDER BY rowid LIMIT ?3 OFFSET ?2")
                  .c_str());
  s.bind(1, notebook_id).bind_int(2, offset).bind_int(3, limit);
  while (s.step()) out.push_back(read_document(s));
  return out;
}

// Hands out rows without copying their text: the views point into the statement and die at the
// next step, so the callback must copy what it keeps. It runs with read_lock_ held, and a slow one
// holds up the other readers. Tags arrive as raw JSON text, unlike in read_document.
void Store::each_document(const std::string& notebook_id, int offset, int limit,
                          const std::function<void(const DocumentRow&)>& row) {
  std::lock_guard g(read_lock_);
  Stmt s(rdb_, (std::string("SELECT ") + kDocColumns +
               " FROM documents WHERE notebook_id=?1 ORDER BY rowid LIMIT ?3 OFFSET ?2")
                  .c_str());
  s.bind(1, notebook_id).bind_int(2, offset).bind_int(3, limit);
  while (s.step()) {
    DocumentRow r;
    r.id = s.view(0);
    r.notebook_id = s.view(1);
    r.title = s.view(2);
    r.kind = s.view(3);
    // Documents stored by earlier engines carry the long names of the two text kinds.
    if (r.kind == "text") r.kind = "txt";
    else if (r.kind == "markdown") r.kind = "md";
    r.status = s.view(4);
    r.error_msg = s.opt_view(5);
    r.page_count = s.opt_int(6);
    r.added_at = s.view(7);
    r.summary = s.opt_view(8);
    r.tags = s.view(9);
    r.orig_path = s.opt_view(10);
    r.source = s.opt_view(11);
    row(r);
  }
}

std::optional<Document> Store::document(const std::string& id) {
  std::lock_guard g(read_lock_);
  Stmt s(rdb_, (std::string("SELECT ") + kDocColumns + " FROM documents WHERE id=?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return read_document(s);
}

// An id set by the caller is kept, an empty one is filled in. Status and time of adding are set
// here whatever the document carries, and its summary, tags, page count and error are not stored.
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

std::vector<std::string> Store::add_documents(std::vector<Document> docs) {
  std::vector<std::string> ids;
  if (docs.empty()) return ids;
  std::lock_guard g(lock_);
  const std::string at = now_iso8601();
  // One transaction for the whole batch means one commit instead of one for each document.
  exec(db_, "BEGIN IMMEDIATE");
  {
    Stmt s(db_,
           "INSERT INTO documents(id, notebook_id, title, kind, status, added_at, orig_path, source, stored)"
           " VALUES(?1, ?2, ?3, ?4, 'queued', ?5, ?6, ?7, ?8)");
    for (auto& d : docs) {
      if (d.id.empty()) d.id = random_id();
      s.bind(1, d.id).bind(2, d.notebook_id).bind(3, d.title).bind(4, d.kind).bind(5, at).bind(6, d.orig_path)
          .bind(7, d.source).bind(8, d.stored).run();
      s.reset();
      ids.push_back(d.id);
    }
  }
  exec(db_, "COMMIT");
  // Sent only after the commit, because the reading connection does not see the new rows before
  // it.
  for (const auto& id : ids) notify_changed(id);
  return ids;
}

bool Store::remove_document(const std::string& id) {
  bool removed = false;
  {
    std::lock_guard g(lock_);
    exec(db_, "BEGIN IMMEDIATE");
    Stmt(db_, "DELETE FROM chunks WHERE document_id=?1").bind(1, id).run();
    Stmt(db_, "DELETE FROM documents WHERE id=?1").bind(1, id).run();
    // This counts the rows of the latest statement only, so it has to follow the delete from
    // documents directly; after the delete from chunks it would count passages.
    removed = sqlite3_changes(db_) > 0;
    exec(db_, "COMMIT");
    if (removed) notify_changed(id);
  }
  // Gone from the records, a document is no longer found even before the index lets go of it.
  if (index_) index_->remove({id});
  return removed;
}

// The tags are always replaced, while a missing summary leaves the stored one as it is.
bool Store::set_tags(const std::string& id, const json& tags, const std::optional<std::string>& summary) {
  std::lock_guard g(lock_);
  Stmt s(db_, "UPDATE documents SET tags=?2, summary=COALESCE(?3, summary) WHERE id=?1");
  // Bytes that are not valid UTF-8 are written as the replacement character; by default dump would
  // throw on them.
  s.bind(1, id).bind(2, tags.dump(-1, ' ', false, json::error_handler_t::replace)).bind(3, summary).run();
  bool changed = sqlite3_changes(db_) > 0;
  if (changed) notify_changed(id);
  return changed;
}

// No value means there is no such document; an empty string can also mean one whose text has not
// been stored yet.
std::optional<std::string> Store::text_of(const std::string& id) {
  std::lock_guard g(read_lock_);
  Stmt s(rdb_, "SELECT text FROM documents WHERE id=?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// Choosing the row and marking it happen under one hold of lock_, so two threads cannot take the
// same document. If the engine ends before an outcome is written, the next open queues it again.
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
    // The copy was read before the update, so its status is brought in line by hand.
    d->status = "processing";
  }
  return d;
}

std::vector<Document> Store::take_queued(int n) {
  std::lock_guard g(lock_);
  std::vector<Document> out;
  exec(db_, "BEGIN IMMEDIATE");
  {
    Stmt s(db_, (std::string("SELECT ") + kDocColumns + " FROM documents WHERE status='queued' ORDER BY rowid LIMIT ?1").c_str());
    s.bind_int(1, n);
    while (s.step()) out.push_back(read_document(s));
  }
  {
    // The select is finished and closed by now, so changing the status it filters on cannot
    // disturb it.
    Stmt u(db_, "UPDATE documents SET status='processing' WHERE id=?1");
    for (auto& d : out) {
      u.bind(1, d.id).run();
      u.reset();
      d.status = "processing";
    }
  }
  exec(db_, "COMMIT");
  return out;
}

void Store::finish(const std::string& id, const std::string& all, const std::vector<Passage>& passages, std::optional<int> page_count,
                   const std::optional<std::string>& title) {
  finish_many({Outcome{id, true, all, passages, page_count, title}});
}

// Works in three steps: note the surviving documents under lock_, fill the index without it so
// other writers go on, then take it again to commit. A document can be removed between the steps,
// which is why the update's row count is checked again below.
void Store::finish_many(const std::vector<Outcome>& outcomes) {
  if (outcomes.empty()) return;
  // The documents still there, with what the index needs of them.
  std::vector<SearchIndex::Entry> entries;
  {
    std::lock_guard g(lock_);
    Stmt s(db_, "SELECT notebook_id, title FROM documents WHERE id=?1");
    for (const auto& o : outcomes) {
      if (!o.ok) continue;
      s.bind(1, o.id);
      // A title found while reading wins over the stored one, the same choice the COALESCE in the
      // update makes, so index and record agree.
      if (s.step()) entries.push_back({o.id, s.text(0), o.title.value_or(s.text(1)), o.passages});
      s.reset();
    }
  }
  if (index_) index_->put(entries);
  std::lock_guard g(lock_);
  exec(db_, "BEGIN IMMEDIATE");
  std::vector<const Outcome*> changed;  // the rows this batch changed, told to the observer after the commit
  {
    Stmt ready(db_,
               "UPDATE documents SET status='ready', error_msg=NULL, page_count=?2, text=?3,"
               " title=COALESCE(?4, title) WHERE id=?1");
    Stmt failed(db_, "UPDATE documents SET status='error', error_msg=?2 WHERE id=?1");
    // Prepared once for the batch: preparing them for each document cost more than running them.
    Stmt forget(db_, "DELETE FROM chunks WHERE document_id=?1");
    Stmt keep(db_, "INSERT INTO chunks(document_id, seq, page, text) VALUES(?1, ?2, ?3, ?4)");
    for (const auto& o : outcomes) {
      if (o.ok) {
        ready.bind(1, o.id).bind(2, o.page_count).bind(3, o.text_or_error).bind(4, o.title).run();
        // Taken before any other statement runs, as each one overwrites the count. Zero means the
        // document was removed meanwhile, and storing its passages would leave chunks without a
        // record.
        const bool there = sqlite3_changes(db_) > 0;
        ready.reset();
        if (!there) continue;
        changed.push_back(&o);
        // A document may be read more than once. Old chunks would clash on the key (document_id,
        // seq), and going from five passages to three would leave numbers 4 and 5 behind.
        forget.bind(1, o.id).run();
        forget.reset();
        int seq = 0;
        for (const auto& p : o.passages) {
          keep.bind(1, o.id).bind_int(2, ++seq).bind_int(3, p.page).bind(4, p.text).run();
          keep.reset();
        }
      } else {
        failed.bind(1, o.id).bind(2, o.text_or_error).run();
        if (sqlite3_changes(db_) > 0) changed.push_back(&o);
        failed.reset();
      }
    }
  }
  exec(db_, "COMMIT");
  // The pointers lead into the caller's outcomes, which outlive this loop. For a document read
  // successfully, the observer gets its content first and the change notice second.
  for (const Outcome* o : changed) {
    if (o->ok) notify_read(o->id, o->text_or_error, o->passages, o->page_count, o->title);
    notify_changed(o->id);
  }
}

// The other methods use index_ without a lock, so it has to be attached before other threads use
// the store.
void Store::attach_index(std::unique_ptr<SearchIndex> index) { index_ = std::move(index); }

void Store::reconcile_index(const std::string& language) {
  if (!index_) return;
  // An index made for another language is emptied, and the steps below fill it again from the
  // stored chunks, without reading the original files.
  if (index_->language() != language) {
    index_->clear();
    index_->set_language(language);
  }
  std::set<std::string> indexed = index_->documents();
  std::set<std::string> ready;
  {
    std::lock_guard g(lock_);
    Stmt s(db_, "SELECT id FROM documents WHERE status='ready'");
    while (s.step()) ready.insert(s.text(0));
  }
  std::vector<std::string> stale;
  // Both differences are needed: with a and b indexed and b and c ready, a is taken out and c is
  // put in.
  for (const auto& id : indexed)
    if (!ready.count(id)) stale.push_back(id);
  index_->remove(stale);
  std::vector<std::string> missing;
  for (const auto& id : ready)
    if (!indexed.count(id)) missing.push_back(id);
  // A few hundred at a time: each batch one commit.
  for (std::size_t from = 0; from < missing.size(); from += 500) {
    std::vector<SearchIndex::Entry> entries;
    {
      std::lock_guard g(lock_);
      Stmt d(db_, "SELECT notebook_id, title FROM documents WHERE id=?1");
      Stmt c(db_, "SELECT page, text FROM chunks WHERE document_id=?1 ORDER BY seq");
      // With 1200 missing, the batches hold 500, 500 and 200; the minimum keeps the last one
      // inside the list. The lock is let go after each batch, so other writers get in while the
      // index works.
      for (std::size_t i = from; i < std::min(missing.size(), from + 500); ++i) {
        d.bind(1, missing[i]);
        if (!d.step()) {
          // Reset on this path too, because SQLite refuses new bindings on a statement that has
          // been stepped and not reset.
          d.reset();
          continue;
        }
        SearchIndex::Entry e{missing[i], d.text(0), d.text(1), {}};
        d.reset();
        c.bind(1, missing[i]);
        while (c.step()) e.passages.push_back({c.integer(0), c.text(1)});
        c.reset();
        entries.push_back(std::move(e));
      }
    }
    index_->put(entries);
  }
  if (!stale.empty() || !missing.empty())
    std::fprintf(stderr, "search index: %zu documents put in, %zu taken out\n", missing.size(), stale.size());
}

// Sets the error whatever the present status is; for a document that is gone, nothing is written
// and no one is told.
void Store::fail(const std::string& id, const std::string& message) {
  std::lock_guard g(lock_);
  Stmt(db_, "UPDATE documents SET status='error', error_msg=?2 WHERE id=?1").bind(1, id).bind(2, message).run();
  if (sqlite3_changes(db_) > 0) notify_changed(id);
}

void Store::apply_synced(const std::vector<SyncedDocument>& added, const std::vector<SyncedTags>& tagged,
                         const std::vector<std::string>& removed) {
  // As for a document read here: its passages go into the search index first, so that it is "ready" only
  // once it can be found (an index entry whose record never came is taken out at the next start).
  std::vector<SearchIndex::Entry> entries;
  for (const auto& a : added)
    if (a.doc.status == "ready") entries.push_back({a.doc.id, a.doc.notebook_id, a.doc.title, a.passages});
  if (index_ && !entries.empty()) index_->put(entries);
  {
    std::lock_guard g(lock_);
    // Additions, tags and removals are one transaction, in that order: tags can reach a document
    // added in the same call, and one both added and removed ends up removed. The observer is not
    // called for any of them.
    exec(db_, "BEGIN IMMEDIATE");
    {
      Stmt ins(db_,
               "INSERT OR IGNORE INTO documents(id, notebook_id, title, kind, status, error_msg, page_count, added_at,"
               " summary, tags, orig_path, source, stored, text) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
      Stmt forget(db_, "DELETE FROM chunks WHERE document_id=?1");
      Stmt keep(db_, "INSERT INTO chunks(document_id, seq, page, text) VALUES(?1, ?2, ?3, ?4)");
      for (const auto& a : added) {
        const Document& d = a.doc;
        ins.bind(1, d.id).bind(2, d.notebook_id).bind(3, d.title).bind(4, d.kind).bind(5, d.status).bind(6, d.error_msg)
            .bind(7, d.page_count).bind(8, d.added_at.empty() ? now_iso8601() : d.added_at).bind(9, d.summary)
            .bind(10, d.tags.dump(-1, ' ', false, json::error_handler_t::replace)).bind(11, d.orig_path).bind(12, d.source)
            .bind(13, d.stored).bind(14, d.status == "ready" ? std::optional<std::string>(a.text) : std::nullopt).run();
        // An id already present is ignored by the insert and gives zero here, so the existing
        // record and its chunks stay as they are.
        const bool inserted = sqlite3_changes(db_) > 0;
        ins.reset();
        if (!inserted || d.status != "ready") continue;
        forget.bind(1, d.id).run();
        forget.reset();
        int seq = 0;
        for (const auto& p : a.passages) {
          keep.bind(1, d.id).bind_int(2, ++seq).bind_int(3, p.page).bind(4, p.text).run();
          keep.reset();
        }
      }
    }
    for (const auto& t : tagged) {
      // Tags and summary are updated separately, so either can arrive alone without touching the
      // other.
      if (t.tags)
        Stmt(db_, "UPDATE documents SET tags=?2 WHERE id=?1")
            .bind(1, t.id).bind(2, t.tags->dump(-1, ' ', false, json::error_handler_t::replace)).run();
      if (t.summary) Stmt(db_, "UPDATE documents SET summary=?2 WHERE id=?1").bind(1, t.id).bind(2, t.summary).run();
    }
    for (const auto& id : removed) {
      Stmt(db_, "DELETE FROM chunks WHERE document_id=?1").bind(1, id).run();
      Stmt(db_, "DELETE FROM documents WHERE id=?1").bind(1, id).run();
    }
    exec(db_, "COMMIT");
  }
  // Gone from the records, a document is no longer found even before the index lets go of it.
  if (index_ && !removed.empty()) index_->remove(removed);
}

std::vector<Hit> Store::search(const std::string& notebook_id, const std::string& query, bool all_terms, int limit) {
  std::vector<Hit> out;
  if (!index_) return out;
  // A few more than asked for: a passage of a document being removed is left out.
  auto found = index_->search(notebook_id, query, all_terms, limit + 8);
  if (found.empty()) return out;
  std::map<std::string, std::string> titles;
  {
    std::lock_guard g(read_lock_);
    Stmt s(rdb_, "SELECT title FROM documents WHERE id=?1 AND status='ready'");
    for (const auto& f : found) {
      // Several hits often come from one document, whose title then needs only one query.
      if (titles.count(f.document_id)) continue;
      s.bind(1, f.document_id);
      if (s.step()) titles[f.document_id] = s.text(0);
      s.reset();
    }
  }
  for (auto& f : found) {
    auto t = titles.find(f.document_id);
    // No title means no ready row: the document was removed or is not ready, so its passage is
    // left out. The rest keep the index's order, and if more than eight are dropped, fewer than
    // the limit may come back.
    if (t == titles.end()) continue;
    out.push_back({f.document_id, t->second, std::move(f.text), std::move(f.snippet), f.page, f.score});
    if (static_cast<int>(out.size()) >= limit) break;
  }
  return out;
}

std::string Store::new_chat(const std::string& notebook_id) {
  std::lock_guard g(lock_);
  // Nothing here checks the notebook id; a caller that needs it to exist asks notebook_exists
  // first.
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
