/*
 * The maps in memory are the working copy and SQLite is its durable image. Opening creates any
 * missing tables and loads them whole; after that, reads are answered from memory without touching
 * the database. Setters change a map and note the key in a dirty set, and commit writes the noted
 * keys in one transaction, forgetting them only once that has succeeded. Nothing here locks, so a
 * single thread has to make all the calls.
 */
#include "sync/state.hpp"

#include <sqlite3.h>

#include <cstdio>

namespace tavlo::engine::sync {
namespace {

// One prepared statement, finalized when it goes out of scope. A failed prepare leaves the handle
// null, which step and run report as false. Parameters count from 1, columns from 0.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary string may be bound.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int i, const std::optional<std::string>& v) {
    if (v) return bind(i, *v);
    sqlite3_bind_null(s_, i);
    return *this;
  }
  Stmt& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  bool step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  // For statements that return no rows: success is SQLITE_DONE, not SQLITE_ROW.
  bool run() { return s_ && sqlite3_step(s_) == SQLITE_DONE; }
  // NULL comes out as an empty string; use opt where the two must differ. The text is fetched
  // before its length, because the fetch may convert the value and so change the byte count.
  std::string text(int c) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
    return p ? std::string(p, sqlite3_column_bytes(s_, c)) : std::string();
  }
  std::optional<std::string> opt(int c) {
    if (sqlite3_column_type(s_, c) == SQLITE_NULL) return std::nullopt;
    return text(c);
  }
  std::int64_t integer(int c) { return sqlite3_column_int64(s_, c); }
  bool null(int c) { return sqlite3_column_type(s_, c) == SQLITE_NULL; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Run at every open, so each statement must do no harm to a database that already has its tables.
// The value, clock and device columns of a register are either all set or all NULL.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS docs(id TEXT PRIMARY KEY, present INTEGER NOT NULL, deleted INTEGER NOT NULL,"
    " origin TEXT NOT NULL, file TEXT, read TEXT, tags TEXT, tags_clock INTEGER, tags_device TEXT,"
    " summary TEXT, summary_clock INTEGER, summary_device TEXT);"
    "CREATE TABLE IF NOT EXISTS applied(device TEXT PRIMARY KEY, upto INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS invites(key TEXT PRIMARY KEY, used_by TEXT NOT NULL, seq INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS used_tickets(key TEXT PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS peers(device TEXT PRIMARY KEY, addresses TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS refused(device TEXT PRIMARY KEY, reason TEXT NOT NULL, at TEXT NOT NULL);";

}  // namespace

std::expected<std::unique_ptr<State>, std::string> State::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
  // once.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite hands back a handle even when opening fails, unless memory ran out. The message is
    // copied first, since closing frees it.
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected(why);
  }
  // A lock held by another connection is waited for up to 5 s before a statement fails as busy.
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : "schema";
    sqlite3_free(err);
    sqlite3_close(db);
    return std::unexpected(why);
  }
  // From here the State owns the handle and its destructor closes it, so later returns must not.
  std::unique_ptr<State> s(new State(db));
  if (!s->load()) return std::unexpected(std::string(sqlite3_errmsg(db)));
  return s;
}

State::~State() { sqlite3_close(db_); }

// Fills the maps directly rather than through the setters, so nothing is marked dirty and a commit
// straight afterwards writes nothing.
bool State::load() {
  {
    Stmt s(db_, "SELECT key, value FROM meta");
    while (s.step()) meta_[s.text(0)] = s.text(1);
  }
  {
    Stmt s(db_,
           "SELECT id, present, deleted, origin, file, read, tags, tags_clock, tags_device, summary, summary_clock,"
           " summary_device FROM docs");
    while (s.step()) {
      Row r;
      r.present = s.integer(1) != 0;
      r.deleted = s.integer(2) != 0;
      r.origin = s.text(3);
      r.file = s.opt(4);
      r.read = s.opt(5);
      // The value column alone decides whether there is a register, as commit writes its three
      // columns together.
      if (!s.null(6)) r.tags = Register{s.text(6), s.integer(7), s.text(8)};
      if (!s.null(9)) r.summary = Register{s.text(9), s.integer(10), s.text(11)};
      rows_[s.text(0)] = std::move(r);
    }
  }
  {
    Stmt s(db_, "SELECT device, upto FROM applied");
    while (s.step()) applied_[s.text(0)] = s.integer(1);
  }
  {
    // The order matters: seq is the code's index in the vector, and commit derives it from there
    // again.
    Stmt s(db_, "SELECT key, used_by FROM invites ORDER BY seq");
    while (s.step()) invites_.push_back({s.text(0), s.text(1)});
  }
  {
    Stmt s(db_, "SELECT key FROM used_tickets");
    while (s.step()) used_tickets_.insert(s.text(0));
  }
  {
    Stmt s(db_, "SELECT device, addresses FROM peers");
    while (s.step()) peers_[s.text(0)] = s.text(1);
  }
  {
    Stmt s(db_, "SELECT device, reason, at FROM refused");
    while (s.step()) refused_[s.text(0)] = {s.text(0), s.text(1), s.text(2)};
  }
  return true;
}

std::optional<std::string> State::meta(const std::string& key) const {
  auto it = meta_.find(key);
  if (it == meta_.end()) return std::nullopt;
  return it->second;
}

void State::set_meta(const std::string& key, const std::string& value) {
  meta_[key] = value;
  dirty_meta_.insert(key);
}

// Null for an unknown id. Unlike row, it neither creates the document nor marks it for writing.
const Row* State::find(const std::string& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

// Marks the row before the caller has changed it. Commit clears that mark, so a reference kept
// past a commit must not be written through: call row again.
Row& State::row(const std::string& id) {
  dirty_rows_.insert(id);
  return rows_[id];
}

// A digest stays live while at least one row not deleted names it. If two documents share a file
// and one is deleted, the other still keeps the digest in the set.
std::set<std::string> State::live_blobs() const {
  std::set<std::string> out;
  for (const auto& [id, r] : rows_) {
    if (r.deleted) continue;
    if (r.file) out.insert(*r.file);
    if (r.read) out.insert(*r.read);
  }
  return out;
}

std::int64_t State::applied(const std::string& device) const {
  auto it = applied_.find(device);
  // Segments are numbered from 1, so 0 means that none has been applied.
  return it == applied_.end() ? 0 : it->second;
}

// Replaces the old number whatever it was. It is committed in the same transaction as the rows, so
// the mark on disk cannot get ahead of the changes it stands for.
void State::set_applied(const std::string& device, std::int64_t upto) {
  applied_[device] = upto;
  dirty_applied_.insert(device);
}

void State::add_invite(const std::string& key) {
  invites_.push_back({key, ""});
  dirty_invites_.insert(key);
}

// An unknown key changes nothing: commit goes through the known invites, so a dirty key without
// one writes no row.
void State::use_invite(const std::string& key, const std::string& device) {
  for (auto& i : invites_)
    if (i.key == key) i.used_by = device;
  dirty_invites_.insert(key);
}

void State::mark_ticket_used(const std::string& key) {
  used_tickets_.insert(key);
  dirty_tickets_.insert(key);
}

// A device is never in both dirty_peers_ and removed_peers_; each call takes it out of the other
// set, so the last call before a commit wins.
void State::add_peer(const std::string& device, const std::string& addresses) {
  peers_[device] = addresses;
  removed_peers_.erase(device);
  dirty_peers_.insert(device);
}

void State::remove_peer(const std::string& device) {
  peers_.erase(device);
  dirty_peers_.erase(device);
  removed_peers_.insert(device);
}

void State::refuse(const std::string& device, const std::string& reason, const std::string& at) {
  refused_[device] = {device, reason, at};
  dirty_refused_.insert(device);
}

// True also when there was nothing to write. After a failure the dirty sets stay as they were, so
// the next call tries the same changes again.
bool State::commit() {
  if (dirty_rows_.empty() && dirty_meta_.empty() && dirty_applied_.empty() && dirty_invites_.empty() &&
      dirty_tickets_.empty() && dirty_peers_.empty() && dirty_refused_.empty() && removed_peers_.empty())
    return true;
  // IMMEDIATE takes the write lock here, so a busy database shows before any row is written. Once
  // ok is false, no later statement runs.
  bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const auto& k : dirty_meta_)
    ok = ok && Stmt(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)").bind(1, k).bind(2, meta_[k]).run();
  for (const auto& id : dirty_rows_) {
    const Row& r = rows_[id];
    Stmt s(db_,
           "INSERT OR REPLACE INTO docs(id, present, deleted, origin, file, read, tags, tags_clock, tags_device,"
           " summary, summary_clock, summary_device) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    s.bind(1, id).bind(2, std::int64_t{r.present}).bind(3, std::int64_t{r.deleted}).bind(4, r.origin).bind(5, r.file).bind(6, r.read);
    if (r.tags) s.bind(7, r.tags->value).bind(8, r.tags->clock).bind(9, r.tags->device);
    else s.bind(7, std::optional<std::string>()).bind(8, std::optional<std::string>()).bind(9, std::optional<std::string>());
    if (r.summary) s.bind(10, r.summary->value).bind(11, r.summary->clock).bind(12, r.summary->device);
    else s.bind(10, std::optional<std::string>()).bind(11, std::optional<std::string>()).bind(12, std::optional<std::string>());
    ok = ok && s.run();
  }
  for (const auto& d : dirty_applied_)
    ok = ok && Stmt(db_, "INSERT OR REPLACE INTO applied(device, upto) VALUES(?1, ?2)").bind(1, d).bind(2, applied_[d]).run();
  // Walks the vector, not the dirty set, because the index is what gets stored: the third code has
  // seq 2.
  for (std::size_t i = 0; i < invites_.size(); ++i)
    if (dirty_invites_.count(invites_[i].key))
      ok = ok && Stmt(db_, "INSERT OR REPLACE INTO invites(key, used_by, seq) VALUES(?1, ?2, ?3)")
                     .bind(1, invites_[i].key).bind(2, invites_[i].used_by).bind(3, static_cast<std::int64_t>(i)).run();
  for (const auto& k : dirty_tickets_)
    ok = ok && Stmt(db_, "INSERT OR IGNORE INTO used_tickets(key) VALUES(?1)").bind(1, k).run();
  for (const auto& d : dirty_peers_)
    ok = ok && Stmt(db_, "INSERT OR REPLACE INTO peers(device, addresses) VALUES(?1, ?2)").bind(1, d).bind(2, peers_[d]).run();
  for (const auto& d : removed_peers_) ok = ok && Stmt(db_, "DELETE FROM peers WHERE device=?1").bind(1, d).run();
  for (const auto& d : dirty_refused_) {
    const auto& r = refused_[d];
    ok = ok && Stmt(db_, "INSERT OR REPLACE INTO refused(device, reason, at) VALUES(?1, ?2, ?3)")
                   .bind(1, d).bind(2, r.reason).bind(3, r.at).run();
  }
  if (ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    dirty_rows_.clear();
    dirty_meta_.clear();
    dirty_applied_.clear();
    dirty_invites_.clear();
    dirty_tickets_.clear();
    dirty_peers_.clear();
    dirty_refused_.clear();
    removed_peers_.clear();
    return true;
  }
  // Printed before the rollback, which would replace the connection's last error.
  std::fprintf(stderr, "sync: state not written: %s\n", sqlite3_errmsg(db_));
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

}  // namespace tavlo::engine::sync
