/*
 * Keeps the store in step with other computers through a folder that Syncthing carries between
 * them, holding one journal of numbered segments per device and the documents' files and readings
 * under the digest of their bytes. A single thread works in rounds: it keeps Syncthing running,
 * answers requests, writes local changes as journal entries, applies the segments of the other
 * devices and then deals with joins, connections and scans. Other threads leave changed ids,
 * readings and requests under mu_ and read a finished snapshot. The sync state remembers what is
 * already journaled or applied, and it is committed after the segment or store change it
 * describes, so a kill in between leads to a repeat and not to a loss.
 */
#include "sync.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine.hpp"

namespace tavlo::engine {
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Wall time and not the steady clock, because these values are compared with those of other
// computers.
std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A file that is missing or cannot be opened gives an empty string; network_setting relies on that
// to read a missing file as "off".
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A path inside the shared folder as Syncthing names it.
std::string shared_path(const fs::path& folder, const fs::path& p) { return p.lexically_relative(folder).generic_string(); }

// Slashes stay as they are, since the values are paths. The loop takes unsigned bytes so that the
// shift cannot give a negative index: byte 0xC3 has the halves 12 and 3 and becomes "%C3", a space
// becomes "%20".
std::string query_escape(const std::string& s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') out += static_cast<char>(c);
    else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The most entries one segment holds: 4500 changes in one round make three segments of 2000, 2000
// and 500.
constexpr std::size_t kSegmentEntries = 2000;
// Counted from the moment a join starts, not from the request. ask() waits 60 s longer, 90 s in
// all, which covers the 40 s a request may wait for Syncthing plus these 30 s.
constexpr auto kJoinDeadline = 30s;

}  // namespace

// The thread is started last because it uses everything set up before it. A state that cannot be
// opened does not stop the construction: the rounds then answer requests with the error kept in
// state_error_.
Sync::Sync(Setup setup, Store& store, Worker& worker)
    : setup_(std::move(setup)), store_(store), worker_(worker) {
  shared_ = setup_.folder / "archive";
  home_ = setup_.folder / "syncthing";
  scratch_ = setup_.folder / "tmp";
  std::error_code ec;
  fs::create_directories(setup_.folder, ec);
  fs::permissions(setup_.folder, fs::perms::owner_all, ec);
  // The scratch folder is where new files are prepared; what a killed run left there belongs to
  // nothing and is thrown away.
  fs::remove_all(scratch_, ec);
  fs::create_directories(scratch_, ec);
  auto opened = sync::State::open(setup_.folder / "state.db");
  if (opened) {
    state_ = std::move(*opened);
    // An empty device id means that Syncthing has not yet told it; journal_local and apply_remote
    // do nothing until configure() has filled it in. A listen port of 0 means that none has been
    // chosen.
    me_ = state_->meta("device").value_or("");
    folder_id_ = state_->meta("folder").value_or("");
    listen_port_ = static_cast<std::uint16_t>(std::atoi(state_->meta("listen_port").value_or("0").c_str()));
    clock_ = std::atoll(state_->meta("clock").value_or("0").c_str());
    // atoll gives 0 for text that is no number, and the lower bound keeps segment numbers starting
    // at 1.
    next_seq_ = std::max<std::int64_t>(1, std::atoll(state_->meta("next_seq").value_or("1").c_str()));
  } else {
    state_error_ = opened.error();
    std::fprintf(stderr, "sync: state: %s\n", state_error_.c_str());
  }
  program_ = sync::find_syncthing(setup_.runtime);
  if (!program_) std::fprintf(stderr, "sync: syncthing is not installed\n");
  setup_.readers.stop = nullptr;
  // Gives state() something to return before the first round has run.
  publish();
  // From here on changes may arrive, even before the thread exists; they wait in dirty_ for its
  // first round.
  store_.set_observer(this);
  thread_ = std::thread([this] { run(); });
}

Sync::~Sync() {
  // Done first and without mu_ held: it waits for the store's lock, and an observer call that
  // holds that lock may itself be waiting for mu_.
  store_.set_observer(nullptr);
  {
    std::lock_guard g(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // The thread looks at stop_ only while it waits at the top of a round, so this can last as long
  // as the round under way, calls to Syncthing included.
  thread_.join();
}

// Only the id is noted. What changed is found later by comparing the document with its row in the
// state, so ten changes of one document between two rounds cost one comparison.
void Sync::document_changed(const std::string& id) {
  {
    std::lock_guard g(mu_);
    dirty_.insert(id);
    wake_ = true;
  }
  cv_.notify_all();
}

void Sync::document_read(const std::string& id, const std::string& text, const std::vector<Passage>& passages,
                         std::optional<int> page_count, const std::optional<std::string>& title) {
  // No wake-up here, since the matching document_changed follows at once. A second reading of the
  // same document replaces the first.
  std::lock_guard g(mu_);
  reads_[id] = sync::Reading{text, passages, page_count, title};
}

std::string Sync::say(sync::Text t) const { return sync::text(setup_.language, t); }

// Hands out the copy made by the last publish(), so a caller waits neither for a round nor for
// Syncthing.
json Sync::state() const {
  std::lock_guard g(mu_);
  return snapshot_;
}

boost::asio::awaitable<Sync::Reply> Sync::ask(Ask what, std::string body) {
  // Shared, because the coroutine may give up at its deadline while the sync thread still holds
  // the job and later writes a reply into it.
  auto job = std::make_shared<Job>();
  job->what = what;
  job->body = std::move(body);
  job->asked = Clock::now();
  {
    std::lock_guard g(mu_);
    jobs_.push_back(job);
    wake_ = true;
  }
  cv_.notify_all();
  // The sync thread answers; this coroutine looks every 25 ms without holding the executor.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  const auto deadline = Clock::now() + kJoinDeadline + 60s;
  while (!job->done.load(std::memory_order_acquire)) {
    if (Clock::now() > deadline) co_return Reply{503, "text/plain; charset=utf-8", say(sync::Text::syncthing_down)};
    boost::system::error_code ec;
    timer.expires_after(25ms);
    // With the error redirected, a cancelled wait does not throw; the loop just looks at the job
    // again.
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  co_return job->reply;
}

// The reply is filled in before done is set with release order, which pairs with the acquire in
// ask(): whoever sees done also sees the whole reply. Nothing may write to the reply after this.
void Sync::finish(const std::shared_ptr<Job>& job, int status, std::string body, bool is_json) {
  job->reply.status = status;
  job->reply.content_type = is_json ? "application/json" : "text/plain; charset=utf-8";
  job->reply.body = std::move(body);
  job->done.store(true, std::memory_order_release);
}

void Sync::run() {
  for (;;) {
    {
      std::unique_lock lk(mu_);
      // A round comes at least every 150 ms without a wake-up, because segments from other devices
      // simply appear on the disk and Syncthing has to be watched.
      cv_.wait_for(lk, 150ms, [&] { return stop_ || wake_; });
      if (stop_) break;
      if (wake_) {
        // A burst of changes (documents deleted one by one, a folder of files added) goes into one
        // segment rather than one each.
        wake_ = false;
        cv_.wait_for(lk, 25ms, [&] { return stop_; });
        if (stop_) break;
      }
      // Changes that came in during the 25 ms are already in dirty_ or jobs_ and are taken by this
      // round, so they need no further wake-up.
      wake_ = false;
    }
    // Nothing can be journaled without the state, but requests still get an answer and the
    // snapshot shows the error.
    if (!state_) {
      answer_jobs();
      publish();
      continue;
    }
    // Local changes are journaled before remote ones are applied. The other way round, newer tags
    // from elsewhere could overwrite a local change not yet written down, and the comparison would
    // then find no difference to journal. The scan comes last so that paths noted by the earlier
    // steps are announced in the same round.
    supervise();
    answer_jobs();
    journal_local();
    apply_remote();
    if (up_) {
      let_in();
      follow_join();
      poll_connections();
      scan();
    }
    publish();
  }
  // A join still open is undone through Syncthing's REST interface, so this has to come before
  // Syncthing is stopped.
  if (joining_) end_join(sync::Text::syncthing_down);
  {
    std::lock_guard g(mu_);
    for (auto& job : jobs_) finish(job, 503, say(sync::Text::syncthing_down));
    jobs_.clear();
  }
  if (syncthing_) syncthing_->stop();
  if (state_) state_->commit();
}

// ---- Syncthing ----

void Sync::supervise() {
  // Takes at most one step per call and does not wait for Syncthing to come up: later rounds see
  // whether it answers. While up_ is false, the steps of the round that need its REST interface
  // are left out.
  if (!program_) return;
  auto now = Clock::now();
  if (syncthing_ && syncthing_->running()) {
    if (up_) return;
    if (syncthing_->answering()) {
      // When configure() fails, up_ stays false and the next round tries it again.
      if (configure()) {
        up_ = true;
        backoff_ = 500ms;
        std::fprintf(stderr, "sync: syncthing %s answers, device %s, listening on port %u\n",
                     program_->c_str(), me_.c_str(), static_cast<unsigned>(listen_port_));
      }
    } else if (now - started_at_ > 30s) {
      std::fprintf(stderr, "sync: syncthing did not answer within 30 s; starting it again\n");
      // Only stopped here; a later round finds it not running and starts it once next_start_ has
      // passed.
      syncthing_->stop();
    }
    return;
  }
  if (up_) {
    std::fprintf(stderr, "sync: syncthing ended; starting it again\n");
    up_ = false;
    connected_.clear();
  }
  if (now < next_start_) return;
  // The pause is set before the attempt, so a start that fails at any point below counts too.
  // After a success has reset it to 500 ms, attempts that keep failing are spaced by 0.5, 1, 2, 4,
  // 8 and then 10 s.
  next_start_ = now + backoff_;
  backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, 10s);
  if (!syncthing_) syncthing_ = std::make_unique<sync::Syncthing>(*program_, home_, setup_.folder / "syncthing.log");
  // A first port of Syncthing's own choice when it is free; the same one afterwards, so that the other
  // computers find this one where they found it before.
  auto prepared = syncthing_->prepare(listen_port_ ? listen_port_ : 22000);
  if (!prepared) {
    std::fprintf(stderr, "sync: syncthing: %s\n", prepared.error().c_str());
    return;
  }
  std::uint16_t port = sync::free_port("0.0.0.0", listen_port_ ? listen_port_ : 22000);
  // The port is committed before Syncthing starts, so that the next run asks for the same one. A
  // result of 0 leaves the old number standing.
  if (port && port != listen_port_) {
    listen_port_ = port;
    state_->set_meta("listen_port", std::to_string(port));
    state_->commit();
  }
  auto started = syncthing_->start();
  if (!started) {
    std::fprintf(stderr, "sync: syncthing does not start: %s\n", started.error().c_str());
    return;
  }
  started_at_ = now;
}

// Off unless the file says literally true: a missing file, broken JSON, a missing key or a value
// such as 1 or "true" all give false. Parsing is told not to throw.
bool Sync::network_setting(const char* key) const {
  auto j = json::parse(slurp(setup_.folder / "network.json"), nullptr, false);
  return j.is_object() && j.contains(key) && j[key].is_boolean() && j[key].get<bool>();
}

// Both settings are written each time, so a caller that means to change one has to pass the
// present value of the other.
void Sync::set_network(bool discovery, bool relays) {
  sync::write_whole(scratch_, setup_.folder / "network.json", dump({{"discovery", discovery}, {"relays", relays}}) + "\n");
}

// Reads network.json anew, so it must be called after each change of that file. The discovery
// setting also governs port mapping (NAT); relays have their own. Reconnecting every 10 s lets a
// join dial more than once before its 30 s are over.
void Sync::configure_options() {
  const bool discovery = network_setting("discovery"), relays = network_setting("relays");
  json options = {{"listenAddresses", json::array({"tcp://:" + std::to_string(listen_port_)})},
                  {"globalAnnounceEnabled", discovery},
                  {"localAnnounceEnabled", discovery},
                  {"announceLANAddresses", discovery},
                  {"natEnabled", discovery},
                  {"relaysEnabled", relays},
                  {"urAccepted", -1},
                  {"crashReportingEnabled", false},
                  {"autoUpgradeIntervalH", 0},
                  {"startBrowser", false},
                  {"reconnectionIntervalS", 10}};
  syncthing_->rest().send("PATCH", "/rest/config/options", options);
}

std::string Sync::self_name() const {
  char host[256] = {};
  // The buffer is zeroed and its last byte is kept back, so the name ends in a zero even when the
  // host name is cut off. An empty or failing host name leaves the bare word.
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) return "Archivio";
  return std::string("Archivio ") + host;
}

// Devices and the folder go to Syncthing in one change of its whole configuration: a device added alone
// is dialled at once, and a connection made before the folder is shared with it is closed again (and
// comes back only after the reconnection interval).
bool Sync::commit_config(const std::map<std::string, json>& devices, const std::set<std::string>& dropped) {
  // Reads the present configuration and the defaults, changes them in memory and puts the whole
  // back, so what is not touched here stays as it was. If one of the three cannot be read, nothing
  // is sent and the result is false. `devices` are added or renewed, `dropped` are taken out.
  const auto& rest = syncthing_->rest();
  auto cfg = rest.get("/rest/config");
  auto device_defaults = rest.get("/rest/config/defaults/device");
  auto folder_defaults = rest.get("/rest/config/defaults/folder");
  if (!cfg || !cfg->is_object() || !device_defaults || !folder_defaults) return false;
  std::error_code ec;
  // Syncthing refuses to work on a folder whose marker is missing, so .stfolder has to exist
  // before the configuration names it. me_ must be known by now, as it names this device's
  // journal.
  for (const auto& d : {shared_, shared_ / "journal" / me_, shared_ / "blobs", shared_ / "members", shared_ / ".stfolder"})
    fs::create_directories(d, ec);
  json kept = json::array();
  for (const auto& d : (*cfg)["devices"])
    if (!dropped.count(d.value("deviceID", "")) && !devices.count(d.value("deviceID", ""))) kept.push_back(d);
  for (const auto& [id, addresses] : devices) {
    // A device already configured keeps its other settings and its name; a new one starts from
    // Syncthing's defaults.
    json d = *device_defaults;
    for (const auto& old : (*cfg)["devices"])
      if (old.value("deviceID", "") == id) d = old;
    // A peer can neither introduce further devices nor have folders of its own accepted
    // automatically.
    d.update(json{{"deviceID", id},
                  {"addresses", addresses},
                  {"compression", "metadata"},
                  {"introducer", false},
                  {"autoAcceptFolders", false},
                  {"paused", false}});
    if (!d.contains("name") || d["name"] == "") d["name"] = "Archivio " + id.substr(0, 7);
    kept.push_back(d);
  }
  (*cfg)["devices"] = kept;
  // The device being joined is not a peer until the join succeeds, so it is counted separately.
  // Dropped ids are erased last and so win over the other sources.
  std::set<std::string> sharing = {me_};
  for (const auto& [peer, _] : state_->peers()) sharing.insert(peer);
  if (joining_) sharing.insert(joining_->ticket.device);
  for (const auto& [id, _] : devices) sharing.insert(id);
  for (const auto& id : dropped) sharing.erase(id);
  json shared_with = json::array();
  for (const auto& id : sharing) shared_with.push_back({{"deviceID", id}});
  // After a change of the folder id no old entry matches, and the defaults are used with the same
  // path.
  json folder = *folder_defaults;
  for (const auto& old : (*cfg)["folders"])
    if (old.value("id", "") == folder_id_) folder = old;
  // The file watcher is off because scan() names the changed paths itself; the rescan every 60 s
  // finds what was not named.
  folder.update(json{{"id", folder_id_},
                     {"label", "Archivio"},
                     {"path", shared_.string()},
                     {"type", "sendreceive"},
                     {"devices", shared_with},
                     {"rescanIntervalS", 60},
                     {"fsWatcherEnabled", false},
                     {"order", "smallestFirst"},
                     {"markerName", ".stfolder"},
                     {"paused", false}});
  (*cfg)["folders"] = json::array({folder});
  // The folder list holds this one folder, so an entry under an earlier folder id goes in the same
  // change.
  return rest.send("PUT", "/rest/config", *cfg);
}

// Run after each start of Syncthing, before up_ is set. The device id comes first, since the
// journal's directory, the join proof and the sharing list are built from it. False means that the
// caller should try again.
bool Sync::configure() {
  const auto& rest = syncthing_->rest();
  auto status = rest.get("/rest/system/status");
  if (!status || !status->is_object()) return false;
  std::string id = status->value("myID", "");
  if (!sync::valid_device_id(id)) return false;
  if (id != me_) {
    me_ = id;
    state_->set_meta("device", me_);
  }
  // Made once and kept; afterwards only a join, or the undoing of one, changes it.
  if (folder_id_.empty()) {
    folder_id_ = "tavlo-" + sync::random_hex(10);
    state_->set_meta("folder", folder_id_);
  }
  // A segment already on disk keeps its number: an earlier engine may have written it and been killed
  // before it wrote that down.
  std::error_code ec;
  // With next_seq_ at 5 and segments up to 7 on disk, the next number is 8. Writing 7 again would
  // lose those changes for a device that has already applied a segment 7 and will not read it a
  // second time.
  for (const auto& f : fs::directory_iterator(sync::journal_dir(shared_, me_), ec))
    if (auto n = sync::segment_number(f.path().filename().string())) next_seq_ = std::max(next_seq_, *n + 1);
  configure_options();
  std::string name = self_name();
  // If Syncthing is restarted in the middle of a join, its name must still carry the proof, or the
  // other computer could not recognise this one.
  if (joining_)
    name = sync::join_name(listen_port_, sync::join_proof(joining_->key, joining_->ticket.device, me_, joining_->ticket.folder));
  rest.send("PATCH", "/rest/config/devices/" + me_, json{{"name", name}});
  std::map<std::string, json> peers;
  for (const auto& [peer, addresses] : state_->peers()) {
    // Stored addresses that cannot be parsed are replaced by "dynamic", which leaves finding the
    // device to discovery.
    auto a = json::parse(addresses, nullptr, false);
    peers[peer] = a.is_array() ? a : json::array({"dynamic"});
  }
  if (joining_) peers[joining_->ticket.device] = joining_->ticket.addresses;
  if (!commit_config(peers)) return false;
  // Steps over the events so far: follow_join asks for those after this number, so an earlier
  // connection is not taken for one of the join.
  if (auto events = rest.get("/rest/events?since=0&limit=1&timeout=0"); events && events->is_array() && !events->empty())
    events_since_ = events->back().value("id", std::int64_t{0});
  state_->commit();
  return true;
}

void Sync::poll_connections() {
  auto now = Clock::now();
  if (now < next_connections_) return;
  // Asked at most every 2 s. A failed answer leaves the last known picture; a good one replaces it
  // whole, so devices that are gone drop out.
  next_connections_ = now + 2s;
  auto c = syncthing_->rest().get("/rest/system/connections");
  if (!c || !c->contains("connections")) return;
  connected_.clear();
  for (const auto& [id, info] : (*c)["connections"].items()) connected_[id] = info.value("connected", false);
}

// Tells Syncthing which paths changed. With more than 64 blobs the whole blobs directory is named
// once to keep the request short: 100 blobs and one journal make two paths, while 64 blobs are
// still named one by one.
void Sync::scan() {
  if (scan_.empty()) return;
  std::string query = "/rest/db/scan?folder=" + query_escape(folder_id_);
  std::size_t blobs = std::count_if(scan_.begin(), scan_.end(), [](const std::string& p) { return p.starts_with("blobs/"); });
  for (const auto& p : scan_) {
    if (blobs > 64 && p.starts_with("blobs/")) continue;
    query += "&sub=" + query_escape(p);
  }
  if (blobs > 64) query += "&sub=blobs";
  auto r = syncthing_->rest().call("POST", query, nullptr, 120s);
  // Paths are forgotten only after a successful scan; otherwise the next round with Syncthing up
  // asks for them again.
  if (r && r->ok()) scan_.clear();
  else std::fprintf(stderr, "sync: scan: %s\n", r ? r->body.c_str() : "no answer");
}

// ---- The journal ----

std::int64_t Sync::tick() {
  // Strictly rising even when the computer's clock stands still or is set back: with clock_ at
  // 1000, a wall time of 990 gives 1001 and one of 1500 gives 1500.
  clock_ = std::max(wall_ms(), clock_ + 1);
  return clock_;
}

// Called for each entry read from another device, so that a change made here afterwards counts as
// later. After an entry at 2000, the next tick() gives at least 2001, even if the wall clock here
// is behind.
void Sync::observe(std::int64_t clock) { clock_ = std::max(clock_, clock); }

void Sync::heal_blobs() {
  // A blob that another device collected while this one added the same bytes again comes back from the
  // document's own file.
  for (const auto& [id, r] : state_->rows()) {
    if (r.deleted || !r.present || !r.file) continue;
    std::error_code ec;
    auto blob = sync::blob_path(shared_, *r.file);
    if (fs::exists(blob, ec)) continue;
    auto d = store_.document(id);
    if (!d || !d->stored) continue;
    // The file is hashed only when its blob is missing, and it is used only if its bytes still
    // match the digest under which the others look for it.
    if (sync::file_sha256(setup_.files / *d->stored) != *r.file) continue;
    if (sync::put_blob(scratch_, blob, setup_.files / *d->stored)) scan_.insert(shared_path(shared_, blob));
  }
}

// Takes documents fetched before their removal, since the store can no longer tell the file name
// afterwards. A file already gone is no error.
void Sync::remove_files(const std::vector<Document>& docs) {
  for (const auto& d : docs) {
    if (!d.stored) continue;
    std::error_code ec;
    fs::remove(setup_.files / *d.stored, ec);
  }
}

void Sync::collect_garbage(const std::set<std::string>& digests) {
  if (digests.empty()) return;
  // Blobs are shared by content, so two documents with the same bytes have one blob, and it stays
  // while one of them lives. The rows must already be marked deleted when this is called, or their
  // own blobs would still count as live.
  auto live = state_->live_blobs();
  for (const auto& d : digests) {
    if (live.count(d)) continue;
    auto blob = sync::blob_path(shared_, d);
    std::error_code ec;
    // The parent directory is named for the scan, as the blob itself no longer exists.
    if (fs::remove(blob, ec)) scan_.insert(shared_path(shared_, blob.parent_path()));
  }
}

// Compares each noted document with its row, which says what the journal already holds, and writes
// an entry for each difference. The order at the end matters: segments on disk, then the state's
// commit, then the deletion of files and blobs.
void Sync::journal_local() {
  if (me_.empty()) return;
  std::set<std::string> ids;
  std::map<std::string, sync::Reading> reads;
  {
    std::lock_guard g(mu_);
    // Both are taken out in one go and mu_ is released before the store is asked. The store calls
    // document_changed with its own lock held, so asking it under mu_ could lock both threads up.
    ids.swap(dirty_);
    reads.swap(reads_);
  }
  if (reconcile_) {
    // What changed while the engine ran without sync, or was killed between a change and its journal.
    for (const auto& nb : store_.notebooks())
      for (const auto& d : store_.documents(nb["id"].get<std::string>())) ids.insert(d.id);
    // Both sides are needed: a document without a row was added, and a row without its document
    // was removed.
    for (const auto& [id, r] : state_->rows()) ids.insert(id);
    reconcile_ = false;
    heal_blobs();
  }
  if (ids.empty()) return;
  std::vector<sync::Entry> out;
  std::set<std::string> garbage;
  std::vector<Document> gone;
  std::map<std::string, sync::Reading> unsettled;
  for (const auto& id : ids) {
    auto d = store_.document(id);
    const sync::Row* r = state_->find(id);
    if (r && r->deleted) {
      // Deleted on another computer while it was added or read here: the deletion holds.
      if (d && store_.remove_document(id)) gone.push_back(*d);
      continue;
    }
    if (!d) {
      // A document that never reached the journal needs no tombstone: no other device has heard of
      // it.
      if (r && r->present) {
        sync::Entry e;
        e.op = sync::Entry::Op::remove;
        e.id = id;
        e.clock = tick();
        out.push_back(e);
        auto& w = state_->row(id);
        w.deleted = true;
        w.present = false;
        if (w.file) garbage.insert(*w.file);
        if (w.read) garbage.insert(*w.read);
      }
      continue;
    }
    // A row can exist without an origin when tags for an id arrived before its add; for this
    // device the document is still unjournaled.
    if (!r || r->origin.empty()) {
      // A document of this computer goes into the journal once it is read (or failed).
      if (d->status != "ready" && d->status != "error") {
        // The reading was taken out of reads_ above and would be lost, so it is set aside until
        // the document is settled.
        if (auto it = reads.find(id); it != reads.end()) unsettled.insert(*it);
        continue;
      }
      sync::Entry e;
      e.op = sync::Entry::Op::add;
      e.id = id;
      e.clock = tick();
      e.notebook = d->notebook_id;
      e.title = d->title;
      e.kind = d->kind;
      e.added_at = d->added_at;
      e.status = d->status;
      e.error = d->error_msg;
      e.source = d->source;
      e.page_count = d->page_count;
      e.tags = d->tags;
      // Tags and summary carry clocks of their own. A change journaled later has a higher one and
      // wins on the other devices, even if its segment arrives before this add.
      e.tags_clock = e.clock;
      e.summary = d->summary;
      e.summary_clock = e.clock;
      // The blob is put in place before the segment that names it is written. If the file cannot
      // be read, no row is made either, so the document is looked at again when its id next comes
      // up.
      if (d->stored) {
        fs::path file = setup_.files / *d->stored;
        std::string digest = sync::file_sha256(file);
        auto blob = digest.empty() ? fs::path() : sync::blob_path(shared_, digest);
        if (digest.empty() || !sync::put_blob(scratch_, blob, file)) {
          std::fprintf(stderr, "sync: document %s: its file cannot be read; not shared\n", id.c_str());
          continue;
        }
        e.file = digest;
        scan_.insert(shared_path(shared_, blob));
      }
      // Plain text is left out because the receiver reads it itself on the spot. Readings are held
      // in memory only, so after a restart the entry may go without one, and the receiver then
      // queues the document for its own worker.
      if (auto it = reads.find(id); it != reads.end() && d->status == "ready" && d->kind != "txt" && d->kind != "md") {
        std::string bytes = sync::reading_json(it->second);
        std::string digest = sync::sha256_hex(bytes);
        auto blob = sync::blob_path(shared_, digest);
        std::error_code ec;
        // An existing blob of this digest has the same bytes and is not written again. If the
        // write fails, e.read stays empty and the entry is still good.
        if (fs::exists(blob, ec) || sync::write_whole(scratch_, blob, bytes)) {
          e.read = digest;
          scan_.insert(shared_path(shared_, blob));
        }
      }
      // A link is nothing without its source and another kind nothing without its file; such an
      // entry could not be used on the other side.
      if (e.kind == "link" && !e.source) continue;
      if (e.kind != "link" && !e.file) continue;
      // The row is filled in only after the last reason to skip the document, for a row with an
      // origin counts as journaled.
      auto& w = state_->row(id);
      w.present = true;
      w.origin = me_;
      w.file = e.file;
      w.read = e.read;
      w.tags = sync::Register{dump(e.tags), e.clock, me_};
      if (e.summary) w.summary = sync::Register{dump(json(*e.summary)), e.clock, me_};
      out.push_back(std::move(e));
      continue;
    }
    if (!r->present) state_->row(id).present = true;  // applied before a kill, not yet written down
    std::string tags = dump(d->tags);
    // Tags taken from another device stand in the row with the same text, so they are not sent
    // back as a change of this one.
    if (!r->tags || r->tags->value != tags) {
      sync::Entry e;
      e.op = sync::Entry::Op::tags;
      e.id = id;
      e.clock = tick();
      e.tags = d->tags;
      state_->row(id).tags = sync::Register{tags, e.clock, me_};
      out.push_back(std::move(e));
    }
    if (d->summary) {
      std::string summary = dump(json(*d->summary));
      const sync::Row* now = state_->find(id);
      if (!now->summary || now->summary->value != summary) {
        sync::Entry e;
        e.op = sync::Entry::Op::summary;
        e.id = id;
        e.clock = tick();
        e.summary = d->summary;
        state_->row(id).summary = sync::Register{summary, e.clock, me_};
        out.push_back(std::move(e));
      }
    }
  }
  if (!unsettled.empty()) {
    // emplace keeps a newer reading that may have been noted in the meantime.
    std::lock_guard g(mu_);
    for (auto& [id, reading] : unsettled) reads_.emplace(id, std::move(reading));
  }
  bool written = true;
  // A number is used up only once its segment is on disk, and the first failure ends the loop, so
  // this device's journal has no gaps.
  for (std::size_t at = 0; at < out.size() && written; at += kSegmentEntries) {
    std::vector<sync::Entry> part(out.begin() + static_cast<std::ptrdiff_t>(at),
                                  out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + kSegmentEntries)));
    auto path = sync::segment_path(shared_, me_, next_seq_);
    written = sync::write_segment(scratch_, path, part);
    if (written) ++next_seq_;
  }
  if (!written) {
    // Nothing is taken as journaled that is not on disk: the state goes back to its last commit, and
    // the changes are looked at again in the next round.
    std::fprintf(stderr, "sync: the journal cannot be written in %s\n", shared_.c_str());
    if (auto reopened = sync::State::open(setup_.folder / "state.db")) state_ = std::move(*reopened);
    std::lock_guard g(mu_);
    // wake_ is not set, so the retry comes with the 150 ms timer and not at once in a tight loop.
    dirty_.insert(ids.begin(), ids.end());
    return;
  }
  if (!out.empty()) scan_.insert("journal/" + me_);
  state_->set_meta("next_seq", std::to_string(next_seq_));
  state_->set_meta("clock", std::to_string(clock_));
  state_->commit();
  // A kill before this leaves files nobody uses; deleting before the commit could leave rows that
  // name blobs already gone.
  remove_files(gone);
  collect_garbage(garbage);
}

// Works in passes: collect the segments not yet applied, take in their deletions, then their adds,
// tags and summaries, and hand the outcome to the store in one call. A segment whose documents
// still lack their files is kept and tried again each round.
void Sync::apply_remote() {
  if (me_.empty()) return;
  struct Segment {
    std::string device, path;
    std::int64_t seq;
  };
  std::vector<Segment> segments;
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator(shared_ / "journal", ec)) {
    std::string device = dir.path().filename().string();
    if (device == me_ || !sync::valid_device_id(device)) continue;
    // Segments up to this number are applied without a gap; done_ holds those applied beyond it.
    const std::int64_t upto = state_->applied(device);
    auto& done = done_[device];
    // Segments arrive in any order: every one there is read, up to the first gap after which nothing is.
    for (std::int64_t seq = upto + 1;; ++seq) {
      if (done.count(seq)) continue;
      auto path = sync::segment_path(shared_, device, seq);
      if (!pending_.count(path.string())) {
        if (!fs::exists(path, ec)) {
          bool later = false;
          // With segment 4 missing, 5 to 12 are looked for. If one is there, 4 is passed over for
          // now and the search goes on; if none is, it ends.
          for (std::int64_t next = seq + 1; next <= seq + 8 && !later; ++next)
            later = fs::exists(sync::segment_path(shared_, device, next), ec);
          if (!later) break;
          continue;
        }
        auto entries = sync::read_segment(path);
        // A segment that cannot be read is not marked done, so later rounds read it from the disk
        // again and the gapless number does not move past it.
        if (!entries) continue;
        // Entries stay parsed in memory while their segment waits for files, which spares reading
        // it again every round.
        pending_[path.string()] = Pending{std::move(*entries)};
      }
      segments.push_back({device, path.string(), seq});
    }
  }
  if (segments.empty()) {
    waiting_ = 0;
    return;
  }

  std::vector<SyncedDocument> added;
  std::map<std::string, SyncedTags> tagged;
  std::vector<std::string> removed;
  std::vector<Document> gone;
  std::set<std::string> garbage, adding;
  bool queued = false;
  std::size_t waiting = 0;
  const std::string default_notebook = store_.default_notebook();

  // Tombstones first: an add that a later deletion undoes needs neither its file nor its reading, which
  // may have been collected already.
  for (const auto& s : segments)
    for (const auto& e : pending_[s.path].entries) {
      observe(e.clock);
      if (e.op != sync::Entry::Op::remove) continue;
      const sync::Row* r = state_->find(e.id);
      if (r && r->deleted) continue;
      // The row is made even for an id unknown here, so that an add arriving later finds the
      // deletion and is passed over.
      auto& w = state_->row(e.id);
      w.deleted = true;
      w.present = false;
      if (w.file) garbage.insert(*w.file);
      if (w.read) garbage.insert(*w.read);
      if (auto d = store_.document(e.id)) {
        removed.push_back(e.id);
        gone.push_back(*d);
      }
    }

  for (const auto& s : segments) {
    bool complete = true;
    for (const auto& e : pending_[s.path].entries) {
      const sync::Row* r = state_->find(e.id);
      if (r && r->deleted) continue;
      // The register keeps the clock and device of its value, and only a value it is older than
      // replaces it, so a late arrival with old tags changes nothing.
      auto take_tags = [&](const json& tags, std::int64_t clock) {
        const sync::Row* now = state_->find(e.id);
        if (now && now->tags && !now->tags->older_than(clock, s.device)) return;
        auto& w = state_->row(e.id);
        w.tags = sync::Register{dump(tags), clock, s.device};
        // For a document not yet here the tags wait in the row and are taken up when its add is
        // applied.
        if (w.present || adding.count(e.id)) {
          tagged[e.id].id = e.id;
          tagged[e.id].tags = tags;
        }
      };
      auto take_summary = [&](const std::optional<std::string>& summary, std::int64_t clock) {
        if (!summary) return;
        const sync::Row* now = state_->find(e.id);
        if (now && now->summary && !now->summary->older_than(clock, s.device)) return;
        auto& w = state_->row(e.id);
        w.summary = sync::Register{dump(json(*summary)), clock, s.device};
        if (w.present || adding.count(e.id)) {
          tagged[e.id].id = e.id;
          tagged[e.id].summary = summary;
        }
      };
      if (e.op == sync::Entry::Op::tags) {
        take_tags(e.tags, e.clock);
        continue;
      }
      if (e.op == sync::Entry::Op::summary) {
        take_summary(e.summary, e.clock);
        continue;
      }
      if (e.op != sync::Entry::Op::add) continue;
      // A further add for a document already here brings nothing but its tags and summary, each
      // judged by its own clock.
      if ((r && r->present) || adding.count(e.id)) {
        take_tags(e.tags, e.tags_clock);
        take_summary(e.summary, e.summary_clock);
        continue;
      }
      // The document's bodies must be here first.
      fs::path blob = e.file ? sync::blob_path(shared_, *e.file) : fs::path();
      fs::path rblob = e.read ? sync::blob_path(shared_, *e.read) : fs::path();
      if ((e.file && !fs::exists(blob, ec)) || (e.read && !fs::exists(rblob, ec))) {
        // The other entries of the segment still go ahead. They are met again next round, where
        // present rows and registers keep them from being applied twice.
        complete = false;
        ++waiting;
        continue;
      }
      if (store_.document(e.id)) {  // applied before a kill, not yet written down
        auto& w = state_->row(e.id);
        w.present = true;
        if (w.origin.empty()) w.origin = s.device;
        take_tags(e.tags, e.tags_clock);
        take_summary(e.summary, e.summary_clock);
        continue;
      }
      // Whole, and with the bytes their names promise: Syncthing renames a file into place only once it
      // has all of it, so a mismatch is a device that wrote something else under that name.
      if (e.file && sync::file_sha256(blob) != *e.file) {
        std::fprintf(stderr, "sync: %s does not hold the bytes its name promises; document %s left out\n", blob.c_str(),
                     e.id.c_str());
        // complete stays true: the segment counts as done and one such document does not hold up
        // the rest.
        continue;
      }
      std::optional<sync::Reading> reading;
      if (e.read) {
        // A reading with the wrong bytes, or one that cannot be parsed, is ignored, and the
        // document is read here as if none had come.
        std::string bytes = slurp(rblob);
        if (sync::sha256_hex(bytes) == *e.read) reading = sync::parse_reading(bytes);
      }
      SyncedDocument a;
      Document& d = a.doc;
      d.id = e.id;
      // The other computer's notebook may not exist here; the document then goes into the default
      // one.
      d.notebook_id = store_.notebook_exists(e.notebook) ? e.notebook : default_notebook;
      d.title = e.title;
      d.kind = e.kind;
      d.added_at = e.added_at;
      d.source = e.source;
      d.page_count = e.page_count;
      if (e.file) {
        d.stored = e.id;
        // A copy that fails is treated like a blob not yet there, so the segment stays pending and
        // the copy is tried again.
        if (!sync::put_blob(scratch_, setup_.files / e.id, blob)) {
          complete = false;
          ++waiting;
          continue;
        }
      }
      if (e.status == "error") {
        d.status = "error";
        d.error_msg = e.error;
      } else if (reading) {
        d.status = "ready";
        a.text = std::move(reading->text);
        a.passages = std::move(reading->passages);
      } else if (e.kind == "txt" || e.kind == "md") {
        // Plain text reads in no time: here and now, in the same transaction as the rest.
        auto got = extract_file(setup_.readers, e.kind, setup_.files / e.id);
        if (got) {
          d.status = "ready";
          a.text = std::move(got->text);
          a.passages = std::move(got->passages);
        } else {
          d.status = "error";
          d.error_msg = got.error();
        }
      } else {
        d.status = "queued";  // read here by the worker, as a document added here would be
        queued = true;
      }
      auto& w = state_->row(e.id);
      w.origin = s.device;
      w.file = e.file;
      w.read = e.read;
      // Noted before the tags are taken, so that a second add of the same id in this round is not
      // added twice.
      adding.insert(e.id);
      take_tags(e.tags, e.tags_clock);
      take_summary(e.summary, e.summary_clock);
      const sync::Row* now = state_->find(e.id);
      // Taken from the row and not from the entry, as newer tags may have come first: with tags of
      // clock 50 in the row, an add carrying tags of clock 40 gets those of 50.
      if (now->tags) d.tags = json::parse(now->tags->value, nullptr, false);
      if (!d.tags.is_array()) d.tags = json::array();
      if (now->summary) {
        auto sj = json::parse(now->summary->value, nullptr, false);
        if (sj.is_string()) d.summary = sj.get<std::string>();
      }
      // The document itself already carries these values. A later entry in this round can put the
      // id back into tagged.
      tagged.erase(e.id);
      added.push_back(std::move(a));
    }
    auto& done = done_[s.device];
    if (complete) {
      done.insert(s.seq);
      pending_.erase(s.path);
    }
    // With 3 applied and {4, 6} done, the number moves to 4, and 6 waits in done_ until 5 has been
    // applied.
    std::int64_t upto = state_->applied(s.device);
    while (done.count(upto + 1)) done.erase(++upto);
    if (upto != state_->applied(s.device)) state_->set_applied(s.device, upto);
  }
  waiting_ = waiting;
  // Nothing for the store, but rows and applied numbers may have changed and are kept.
  if (added.empty() && tagged.empty() && removed.empty()) {
    state_->commit();
    return;
  }
  std::vector<SyncedTags> tags;
  for (auto& [id, t] : tagged) tags.push_back(std::move(t));
  // The archive first, then what was applied: a kill between the two applies the same again, which
  // changes nothing.
  store_.apply_synced(added, tags, removed);
  // Set only once the store holds the documents; the commit below then writes it down together
  // with the applied numbers.
  for (const auto& a : added) state_->row(a.doc.id).present = true;
  state_->set_meta("clock", std::to_string(clock_));
  state_->commit();
  remove_files(gone);
  collect_garbage(garbage);
  // The worker is woken after the store's commit, so that it finds the queued documents.
  if (queued) worker_.wake();
}

// ---- Invites and joins ----

void Sync::answer_jobs() {
  std::deque<std::shared_ptr<Job>> jobs;
  {
    // The queue is emptied at once, so ask() is not kept waiting for mu_ while a job talks to
    // Syncthing.
    std::lock_guard g(mu_);
    jobs.swap(jobs_);
  }
  std::deque<std::shared_ptr<Job>> later;
  for (auto& job : jobs) {
    if (!state_) {
      finish(job, 503, say(sync::Text::syncthing_down) + " (" + state_error_ + ")");
      continue;
    }
    if (!program_) {
      finish(job, 503, say(sync::Text::no_syncthing));
      continue;
    }
    if (!up_) {
      // Syncthing is starting (its first start makes its keys): the request waits for it a while.
      if (Clock::now() - job->asked < 40s) later.push_back(job);
      else finish(job, 503, say(sync::Text::syncthing_down));
      continue;
    }
    if (job->what == Ask::invite) invite(job);
    else start_join(job);
  }
  if (!later.empty()) {
    std::lock_guard g(mu_);
    // Pushed to the front from the last to the first, which keeps the order: with A and B waiting
    // and C newly queued, the result is A, B, C.
    for (auto it = later.rbegin(); it != later.rend(); ++it) jobs_.push_front(*it);
  }
}

void Sync::invite(const std::shared_ptr<Job>& job) {
  const bool discovery = network_setting("discovery"), relays = network_setting("relays");
  configure_options();  // network.json may have changed since Syncthing started
  sync::Ticket t;
  t.device = me_;
  t.addresses = sync::listen_addresses(listen_port_);
  // Without discovery there is nowhere to look the device up, so "dynamic" would be no address at
  // all.
  if (discovery) t.addresses.push_back("dynamic");
  if (t.addresses.empty()) return finish(job, 409, say(sync::Text::no_address));
  t.folder = folder_id_;
  t.secret = sync::random_hex(32);
  t.discovery = discovery;
  t.relays = relays;
  if (t.secret.empty()) return finish(job, 503, say(sync::Text::syncthing_down));
  // The state keeps the key derived from the secret, not the secret. It is committed before the
  // ticket is handed out, so a ticket in someone's hands is still known after a restart.
  state_->add_invite(sync::join_key(t.secret));
  if (!state_->commit()) return finish(job, 503, say(sync::Text::syncthing_down));
  finish(job, 200, dump({{"ticket", sync::encode_ticket(t)}}), true);
}

// Refusals are answered here, before anything is changed. A join that starts leaves its job open:
// follow_join watches it and end_join answers it.
void Sync::start_join(const std::shared_ptr<Job>& job) {
  if (joining_) return finish(job, 409, say(sync::Text::busy));
  auto body = json::parse(job->body, nullptr, false);
  std::optional<sync::Ticket> t;
  if (body.is_object() && body.contains("ticket") && body["ticket"].is_string())
    t = sync::decode_ticket(body["ticket"].get<std::string>());
  if (!t) return finish(job, 400, say(sync::Text::bad_ticket));
  if (t->device == me_) return finish(job, 400, say(sync::Text::own_ticket));
  std::string key = sync::join_key(t->secret);
  if (state_->ticket_used(key)) return finish(job, 400, say(sync::Text::ticket_used));
  const bool was_peer = state_->peers().count(t->device) > 0;
  // A computer with peers cannot move to another folder, as it would leave them behind; a ticket
  // for the folder it already shares is accepted.
  if (t->folder != folder_id_ && !state_->peers().empty()) return finish(job, 409, say(sync::Text::linked_elsewhere));
  Joining j;
  j.job = job;
  j.ticket = *t;
  j.key = key;
  // What end_join needs to put things back if the join fails.
  j.old_folder = folder_id_;
  j.was_peer = was_peer;
  j.deadline = Clock::now() + kJoinDeadline;
  const auto& rest = syncthing_->rest();
  if (t->discovery || t->relays) {
    j.changed_network = true;
    // A ticket can turn a setting on but not off: with discovery on here and a ticket that asks
    // for relays alone, both end up on.
    set_network(t->discovery || network_setting("discovery"), t->relays || network_setting("relays"));
    configure_options();
  }
  // Dial results from before the join are remembered, so that an old error is not taken for an
  // answer to this attempt.
  if (auto status = rest.get("/rest/system/status"); status && status->contains("lastDialStatus"))
    j.dials_before = (*status)["lastDialStatus"];
  // Set before commit_config, which reads joining_ to share the folder with the ticket's device.
  joining_ = std::move(j);
  // The proof goes into this device's name before the other computer can first see this one.
  rest.send("PATCH", "/rest/config/devices/" + me_,
            json{{"name", sync::join_name(listen_port_, sync::join_proof(key, t->device, me_, t->folder))}});
  json addresses = t->addresses;
  if (t->folder != folder_id_) {
    // The archive joins the other computer's folder: its journal and files go along, in the same place.
    folder_id_ = t->folder;
    state_->set_meta("folder", folder_id_);
    state_->commit();
  }
  commit_config({{t->device, addresses}});
  std::fprintf(stderr, "sync: joining %s at %s\n", t->device.c_str(), dump(addresses).c_str());
}

void Sync::follow_join() {
  if (!joining_) return;
  auto& j = *joining_;
  std::error_code ec;
  // The other computer writes this file when it lets this one in. Its arrival through the shared
  // folder shows both that the join was accepted and that files get across.
  if (fs::exists(sync::member_path(shared_, me_), ec)) return end_join(std::nullopt);
  const auto& rest = syncthing_->rest();
  if (auto events = rest.get("/rest/events?since=" + std::to_string(events_since_) +
                             "&timeout=0&events=DeviceConnected,DeviceDisconnected");
      events && events->is_array()) {
    for (const auto& ev : *events) {
      // Moves on past each event seen, so the next round asks only for newer ones.
      events_since_ = std::max(events_since_, ev.value("id", std::int64_t{0}));
      if (ev.value("type", "") == "DeviceConnected" && ev.contains("data") && ev["data"].value("id", "") == j.ticket.device)
        j.connected_at = Clock::now();
    }
  }
  if (auto status = rest.get("/rest/system/status"); status && status->contains("lastDialStatus")) {
    for (const auto& [address, dial] : (*status)["lastDialStatus"].items()) {
      if (std::find(j.ticket.addresses.begin(), j.ticket.addresses.end(), address) == j.ticket.addresses.end()) continue;
      if (j.dials_before.value(address, json()) == dial) continue;  // from before this join
      if (!dial.contains("error") || dial["error"].is_null()) {
        j.connected_at = Clock::now();  // reached: a connection was made there, whatever came of it
        continue;
      }
      // Another device answers at that address, and waiting for the deadline would not change it.
      if (dial["error"].is_string() && dial["error"].get<std::string>().find("unexpected device id") != std::string::npos)
        return end_join(sync::Text::wrong_device);
    }
  }
  // A connection made at some point means the other side was reached but did not let this one in;
  // otherwise it was not reached at all.
  if (Clock::now() > j.deadline)
    end_join(j.connected_at != Clock::time_point{} ? sync::Text::not_accepted : sync::Text::unreachable);
}

void Sync::end_join(std::optional<sync::Text> failure) {
  // Moved out and cleared first, since commit_config would otherwise still share the folder with
  // the ticket's device. The caller must make sure that a join is under way.
  auto j = std::move(*joining_);
  joining_.reset();
  const auto& rest = syncthing_->rest();
  // The proof has served its purpose, and the name goes back to the ordinary one whether or not
  // the join succeeded.
  rest.send("PATCH", "/rest/config/devices/" + me_, json{{"name", self_name()}});
  if (!failure) {
    state_->add_peer(j.ticket.device, dump(json(j.ticket.addresses)));
    state_->mark_ticket_used(j.key);
    state_->commit();
    std::fprintf(stderr, "sync: joined %s\n", j.ticket.device.c_str());
    return finish(j.job, 200, dump({{"joined", true}, {"device", j.ticket.device}}), true);
  }
  std::fprintf(stderr, "sync: join of %s failed: %s\n", j.ticket.device.c_str(), say(*failure).c_str());
  // The old folder id must be back before commit_config writes the folder's entry.
  if (j.old_folder != folder_id_) {
    folder_id_ = j.old_folder;
    state_->set_meta("folder", folder_id_);
    state_->commit();
  }
  std::set<std::string> dropped;
  // A device that was a peer before this attempt stays one.
  if (!j.was_peer) dropped.insert(j.ticket.device);
  commit_config({}, dropped);
  if (j.changed_network) {
    std::error_code ec;
    fs::remove(setup_.folder / "network.json", ec);
    configure_options();
  }
  int status = *failure == sync::Text::unreachable ? 504 : 403;
  finish(j.job, status, say(*failure));
}

void Sync::let_in() {
  auto now = Clock::now();
  // Looks at most once a second at the devices that tried to connect and are not configured here.
  // A device gets in by carrying, in its name, a proof made from an invite's key.
  if (now < next_pending_) return;
  next_pending_ = now + 1s;
  const auto& rest = syncthing_->rest();
  auto pending = rest.get("/rest/cluster/pending/devices");
  if (!pending || !pending->is_object()) return;
  for (const auto& [id, info] : pending->items()) {
    if (!sync::valid_device_id(id) || id == me_) continue;
    std::string name = info.value("name", ""), address = info.value("address", "");
    auto proof = sync::parse_join_name(name);
    // The reason starts at "no_code", becomes "invalid" once a proof is there, and is cleared or
    // set to "used" when an invite matches. An empty reason lets the device in.
    std::string reason = "no_code", key;
    if (proof) {
      reason = "invalid";
      for (const auto& invite : state_->invites()) {
        // The proof is worked out again from the invite's key, both device ids and the folder, so
        // a name copied by another device does not match.
        if (!sync::same_secret(sync::join_proof(invite.key, me_, id, folder_id_), proof->proof)) continue;
        // An invite admits one device, but the same device may come again with it, for instance
        // after a kill between the two sides' commits.
        if (invite.used_by.empty() || invite.used_by == id) {
          key = invite.key;
          reason.clear();
        } else {
          reason = "used";
        }
        break;
      }
    }
    if (!reason.empty()) {
      // A refused device keeps dialling, so it is logged only the first time or when the reason
      // changes.
      auto before = state_->refused().find(id);
      if (before == state_->refused().end() || before->second.reason != reason)
        std::fprintf(stderr, "sync: device %s at %s refused (%s)\n", id.c_str(), address.c_str(), reason.c_str());
      state_->refuse(id, reason, now_iso8601());
      state_->commit();
      rest.call("DELETE", "/rest/cluster/pending/devices?device=" + query_escape(id));
      continue;
    }
    // Where it listens: the address it came from, with the port it named.
    json addresses = json::array();
    auto colon = address.rfind(':');
    std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    std::string at = "tcp://" + host + ":" + std::to_string(proof->port);
    if (sync::valid_address(at)) addresses.push_back(at);
    if (network_setting("discovery") || addresses.empty()) addresses.push_back("dynamic");
    // If the configuration cannot be changed, nothing is recorded and the invite is not used up;
    // the device can be tried again in a later round.
    if (!commit_config({{id, addresses}})) continue;
    state_->add_peer(id, dump(addresses));
    state_->use_invite(key, id);
    state_->commit();
    // This is the file the joining computer waits for in follow_join. It is written after the
    // commit, so the peer is on record here before the other side takes the join as done.
    sync::write_whole(scratch_, sync::member_path(shared_, id),
                      dump({{"device", id}, {"let_in_by", me_}, {"at", now_iso8601()}}) + "\n");
    scan_.insert("members");
    std::fprintf(stderr, "sync: device %s at %s let in with an invite code\n", id.c_str(), address.c_str());
  }
}

// Builds the snapshot without mu_, since what it reads belongs to the sync thread (or to the
// constructor, before that thread exists), and takes the lock only to swap the result in.
void Sync::publish() {
  json s = {{"enabled", true}};
  std::size_t synced = 0, received = 0;
  json peers = json::array(), refused = json::array();
  if (state_) {
    for (const auto& [id, r] : state_->rows()) {
      // Leaves out deletions and rows that hold only tags or a summary for a document not yet
      // here.
      if (!r.present || r.deleted) continue;
      ++synced;
      if (r.origin != me_) ++received;
    }
    for (const auto& [device, _] : state_->peers()) {
      // A peer missing from the last answer counts as not connected.
      auto c = connected_.find(device);
      peers.push_back({{"device", device}, {"connected", c != connected_.end() && c->second}});
    }
    for (const auto& [device, r] : state_->refused()) {
      sync::Text t = r.reason == "used"      ? sync::Text::refused_used
                     : r.reason == "invalid" ? sync::Text::refused_invalid
                                             : sync::Text::refused_no_code;
      refused.push_back({{"device", device}, {"reason", say(t)}, {"at", r.at}});
    }
  }
  s["synced"] = synced;
  s["received"] = received;
  s["device"] = me_.empty() ? json() : json(me_);
  s["peers"] = peers;
  s["refused"] = refused;
  s["waiting"] = waiting_;
  // The most basic cause comes first: without the program or the state, up_ is false as well and
  // would hide the real reason.
  if (!program_) s["error"] = say(sync::Text::no_syncthing);
  else if (!state_) s["error"] = say(sync::Text::syncthing_down) + " (" + state_error_ + ")";
  else if (!up_) s["error"] = say(sync::Text::syncthing_down);
  else s["error"] = nullptr;
  std::lock_guard g(mu_);
  snapshot_ = std::move(s);
}

}  // namespace tavlo::engine
