// Sync between computers, on Syncthing. Each engine with sync on runs its own Syncthing (sync/syncthing.hpp)
// over one shared folder, and writes every change of its archive there as an append-only journal of its
// own (sync/journal.hpp): a document added with its file (and its reading), tags or summary set, a
// document deleted. Each engine applies the other devices' journals: idempotently, since a segment may be
// applied again after a kill; a deletion is a tombstone that beats every copy, so a deleted document never
// comes back; tags and summaries take the latest change by clock, the same on every device. The archive's
// SQLite database is never synced.
//
// The store tells this class of every change (StoreObserver); one thread of its own supervises
// Syncthing, writes the journal, applies the others' journals, lets in devices that show one of this
// engine's invite codes and carries out joins. `POST /api/sync/invite` gives a code (sync/ticket.hpp),
// `POST /api/sync/join` takes another computer's and answers once that computer has let this one in, or
// why not; `GET /api/sync` says what has been applied.
#pragma once

#include <atomic>
#include <utility>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "extract.hpp"
#include "store.hpp"
#include "sync/journal.hpp"
#include "sync/state.hpp"
#include "sync/syncthing.hpp"
#include "sync/texts.hpp"
#include "sync/ticket.hpp"

namespace tavlo::engine {

class Worker;

class Sync : public StoreObserver {
 public:
  struct Setup {
    std::filesystem::path folder;   // the engine's sync folder (--sync)
    std::filesystem::path runtime;  // the engine's own folder, where a package may carry Syncthing
    std::filesystem::path files;    // the archive's files
    std::string language;           // "it" or "en"
    Readers readers;                // to read plain text that arrives
  };
  struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
  };
  enum class Ask { invite, join };

  Sync(Setup setup, Store& store, Worker& worker);
  ~Sync() override;  // stops Syncthing and the thread

  void document_changed(const std::string& id) override;
  void document_read(const std::string& id, const std::string& text, const std::vector<Passage>& passages,
                     std::optional<int> page_count, const std::optional<std::string>& title) override;

  // What GET /api/sync answers: `synced` (documents of the shared archive in this one), `received`
  // (those that came from other computers), `device`, `peers` (with `connected`), `refused` (devices
  // turned away, and why), `waiting` (changes waiting for their files), `error` (why sync cannot work).
  nlohmann::json state() const;
  // An invite or a join, carried out on the sync thread while the caller's executor goes on serving.
  boost::asio::awaitable<Reply> ask(Ask what, std::string body);

 private:
  struct Job {
    Ask what;
    std::string body;
    std::chrono::steady_clock::time_point asked;
    std::atomic<bool> done{false};
    Reply reply;
  };
  struct Joining {
    std::shared_ptr<Job> job;
    sync::Ticket ticket;
    std::string key;
    std::string old_folder;
    bool was_peer = false, changed_network = false;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point connected_at{};
    nlohmann::json dials_before = nlohmann::json::object();  // Syncthing's last dial of each address then
  };
  struct Pending {  // a segment of another device, read and not yet wholly applied
    std::vector<sync::Entry> entries;
  };

  void run();
  void finish(const std::shared_ptr<Job>& job, int status, std::string body, bool json = false);
  std::string say(sync::Text t) const;

  // Syncthing
  void supervise();
  bool configure();
  void configure_options();
  bool commit_config(const std::map<std::string, nlohmann::json>& devices, const std::set<std::string>& dropped = {});
  std::string self_name() const;
  void poll_connections();

  // The journal
  std::int64_t tick();
  void observe(std::int64_t clock);
  void journal_local();
  void apply_remote();
  void remove_files(const std::vector<Document>& docs);
  void collect_garbage(const std::set<std::string>& digests);
  void heal_blobs();
  void scan();

  // Invites and joins
  void answer_jobs();
  void invite(const std::shared_ptr<Job>& job);
  void start_join(const std::shared_ptr<Job>& job);
  void follow_join();
  void end_join(std::optional<sync::Text> failure);
  void let_in();

  void publish();
  bool network_setting(const char* key) const;
  void set_network(bool discovery, bool relays);

  Setup setup_;
  Store& store_;
  Worker& worker_;
  std::filesystem::path shared_, home_, scratch_;

  // Shared with the other threads, under mu_.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false, wake_ = false;
  std::set<std::string> dirty_;
  std::map<std::string, sync::Reading> reads_;
  std::deque<std::shared_ptr<Job>> jobs_;
  nlohmann::json snapshot_;

  // The sync thread's own.
  std::unique_ptr<sync::State> state_;
  std::string state_error_;
  std::optional<std::filesystem::path> program_;
  std::unique_ptr<sync::Syncthing> syncthing_;
  bool up_ = false;
  std::chrono::steady_clock::time_point started_at_{}, next_start_{};
  std::chrono::milliseconds backoff_{500};
  std::chrono::steady_clock::time_point next_pending_{}, next_connections_{};
  std::string me_, folder_id_;
  std::uint16_t listen_port_ = 0;
  std::int64_t clock_ = 0, next_seq_ = 1;
  bool reconcile_ = true;
  std::map<std::string, Pending> pending_;             // by segment path
  std::map<std::string, std::set<std::int64_t>> done_;  // segments wholly applied beyond `applied`
  std::set<std::string> scan_;
  std::map<std::string, bool> connected_;
  std::optional<Joining> joining_;
  std::int64_t events_since_ = 0;
  std::size_t waiting_ = 0;
  std::thread thread_;
};

}  // namespace tavlo::engine
