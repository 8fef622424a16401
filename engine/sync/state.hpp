// What sync keeps on this computer, beside the archive's own database and never synced: the state of every
// document the journal has spoken of (present here, deleted for good, the last word on its tags and on its
// summary), how far each other device's journal has been applied, this engine's invite codes, the codes
// it used, its peers and the devices it refused. One SQLite database in WAL mode with full syncs, loaded
// into memory at the start and written back in one transaction per round of the sync thread, which alone
// uses it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace tavlo::engine::sync {

// A value with the clock of the change that set it and the device that made it: the later pair wins
// (clock, then device id), the same on every device.
struct Register {
  std::string value;  // JSON
  std::int64_t clock = 0;
  std::string device;
  bool older_than(std::int64_t c, const std::string& d) const { return clock < c || (clock == c && device < d); }
};

struct Row {
  bool present = false;  // the document is in this archive through the journal
  bool deleted = false;  // a tombstone: it never comes back
  std::string origin;    // the device that added it
  std::optional<std::string> file, read;  // digests of its file and of its reading in the shared folder
  std::optional<Register> tags, summary;
};

struct Invite {
  std::string key;      // join_key of the code's secret
  std::string used_by;  // the device let in with it, empty while unused
};

struct Refusal {
  std::string device, reason, at;
};

class State {
 public:
  static std::expected<std::unique_ptr<State>, std::string> open(const std::filesystem::path& file);
  ~State();

  std::optional<std::string> meta(const std::string& key) const;
  void set_meta(const std::string& key, const std::string& value);

  const std::map<std::string, Row>& rows() const { return rows_; }
  const Row* find(const std::string& id) const;
  Row& row(const std::string& id);  // created when missing; written at the next commit
  // The digests that rows not deleted hold as file or reading.
  std::set<std::string> live_blobs() const;

  std::int64_t applied(const std::string& device) const;
  void set_applied(const std::string& device, std::int64_t upto);

  const std::vector<Invite>& invites() const { return invites_; }
  void add_invite(const std::string& key);
  void use_invite(const std::string& key, const std::string& device);

  bool ticket_used(const std::string& key) const { return used_tickets_.count(key) > 0; }
  void mark_ticket_used(const std::string& key);

  const std::map<std::string, std::string>& peers() const { return peers_; }  // device -> addresses (JSON)
  void add_peer(const std::string& device, const std::string& addresses);
  void remove_peer(const std::string& device);

  const std::map<std::string, Refusal>& refused() const { return refused_; }
  void refuse(const std::string& device, const std::string& reason, const std::string& at);

  // Writes what changed since the last commit, in one transaction. False when it could not.
  bool commit();

 private:
  explicit State(sqlite3* db) : db_(db) {}
  bool load();
  sqlite3* db_;
  std::map<std::string, std::string> meta_;
  std::map<std::string, Row> rows_;
  std::map<std::string, std::int64_t> applied_;
  std::vector<Invite> invites_;
  std::set<std::string> used_tickets_;
  std::map<std::string, std::string> peers_;
  std::map<std::string, Refusal> refused_;
  std::set<std::string> dirty_rows_, dirty_meta_, dirty_applied_, dirty_invites_, dirty_tickets_, dirty_peers_,
      dirty_refused_;
  std::set<std::string> removed_peers_;
};

}  // namespace tavlo::engine::sync
