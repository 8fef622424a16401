// Sync between computers against real parts: engines, each with its own Syncthing, on hosts that are
// network namespaces joined by veth pairs to a bridge (support/lan.hpp), so that nothing reaches them
// through loopback. What is checked is what arrives: documents, their ids, tags and text through the
// other engine's API, file bytes, and files on disk.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archivio/documents.hpp"
#include "archivio/engine_process.hpp"
#include "support/files.hpp"
#include "support/hostile_paths.hpp"
#include "support/lan.hpp"
#include "support/processes.hpp"
#include "sync/journal.hpp"
#include "sync/syncthing.hpp"
#include "sync/ticket.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using tavlo::test::EngineProcess;
using tavlo::test::eventually;
using tavlo::test::HttpResult;
using tavlo::test::Lan;

namespace {

// One computer: an engine with sync on, inside its host of the network.
struct Computer {
  // Borrowed from the fixture, which sets it before anything else is called; it has to stay valid
  // for as long as the engine is in use.
  const Lan* lan = nullptr;
  // Index of the network host this computer lives in; every call to the engine goes through it.
  int host = 0;
  fs::path root;
  std::string language = "it";
  EngineProcess engine;
  // Counts the starts so that each one gets a token of its own: the second start on host 1 uses
  // "tok-1-2".
  int starts = 0;

  fs::path data() const { return root / "data"; }
  // The folder that Syncthing exchanges between the computers, with the journal and the file
  // bodies in it. The engine's own files and database lie outside it, under data().
  fs::path shared() const { return data() / "sync" / "archive"; }

  // Starts the engine on the same root each time, so that a restart finds the documents, keys and
  // peers of the run before. On failure it records the error and returns false.
  bool start() {
    for (auto d : {"data", "runtime", "models"}) fs::create_directories(root / d);
    std::string error;
    const std::string token = "tok-" + std::to_string(host) + "-" + std::to_string(++starts);
    // The process is created inside the host's network namespace and stays there, since a child
    // inherits the namespace of the thread that starts it.
    engine = lan->in(host, [&] {
      return EngineProcess::start(root, token, error, {"--sync", (data() / "sync").string()}, language);
    });
    EXPECT_EQ(error, "") << "host " << host;
    return error.empty();
  }
  void stop() { engine.close_and_wait(); }
  // Ends the engine without the closing step that stop() takes, as a crash would. The wait makes
  // sure that the old process is gone before a start() on the same data.
  void kill() {
    engine.child.kill();
    engine.child.wait();
  }
  // The request is sent from inside the host's namespace, where the engine listens. Joining and
  // adding a large batch take longer than the default timeout and pass 120.
  HttpResult call(const std::string& method, const std::string& path, const std::string& body = {}, long timeout = 20) const {
    return lan->in(host, [&] { return engine.call(method, path, body, std::nullopt, timeout); });
  }
  // Parses without exceptions: a body that is not JSON gives a discarded value, which is neither
  // object nor array, so callers test the type before they index.
  json get(const std::string& path) const { return json::parse(call("GET", path).body, nullptr, false); }
  std::string notebook() const { return lan->in(host, [&] { return engine.notebook(); }); }
  json sync() const { return get("/api/sync"); }
  // The documents of the first notebook by id.
  std::map<std::string, json> documents() const {
    std::map<std::string, json> out;
    auto list = get("/api/notebooks/" + notebook() + "/documents");
    // Any answer that is not a list leaves the map empty instead of throwing, so that a poll
    // during a restart can try again.
    if (list.is_array())
      for (auto& d : list) out[d["id"].get<std::string>()] = d;
    return out;
  }
  // Syncthing up, with a device id.
  bool ready() const {
    // The type test has to come first, because indexing something that is not an object would
    // throw.
    auto s = sync();
    return s.is_object() && s["error"].is_null() && s["device"].is_string();
  }
  // Gives the engine a path to read, not the bytes, and returns the new document's id. It reports
  // problems with ADD_FAILURE and an empty id, since the ASSERT macros can only be used in
  // functions that return void.
  std::string add(const fs::path& file) const {
    auto r = call("POST", "/api/notebooks/" + notebook() + "/paths", json{{"paths", {file.string()}}}.dump());
    auto j = json::parse(r.body, nullptr, false);
    if (r.status != 200 || !j.is_array() || j.empty() || !j[0].contains("document")) {
      ADD_FAILURE() << r.status << " " << r.body;
      return {};
    }
    return j[0]["document"]["id"];
  }
  // An error also counts as settled, so a wait for a document that cannot be read ends early;
  // has_all is the check that insists on "ready".
  bool settled(const std::string& id) const {
    auto docs = documents();
    return docs.count(id) && (docs[id]["status"] == "ready" || docs[id]["status"] == "error");
  }
  // Each call asks for a new code. The result is empty when the answer is not of the expected
  // form, and the failed status has then been recorded.
  std::string invite() const {
    auto r = call("POST", "/api/sync/invite");
    EXPECT_EQ(r.status, 200) << r.body;
    auto j = json::parse(r.body, nullptr, false);
    return j.is_object() && j["ticket"].is_string() ? j["ticket"].get<std::string>() : std::string();
  }
  // Hands back the raw result, because the tests look at the status and text of refusals as much
  // as at success.
  HttpResult join(const std::string& ticket) const {
    return call("POST", "/api/sync/join", json{{"ticket", ticket}}.dump(), 120);
  }
  // The engine's own Syncthing: its child named syncthing.
  int syncthing_pid() const {
    // A network namespace does not hide processes, so /proc lists those of every host. The
    // parent's pid tells which Syncthing belongs to this engine.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      // Entries of /proc that are not processes, such as "self", give 0 here and are passed over.
      int pid = std::atoi(e.path().filename().c_str());
      if (pid <= 0) continue;
      std::string status = tavlo::test::slurp(e.path() / "status");
      // The pattern is 7 characters long, so at + 7 is the first digit of the parent's pid. Its
      // leading newline ties the match to the start of a line.
      auto at = status.find("\nPPid:\t");
      if (at == std::string::npos || std::atoi(status.c_str() + at + 7) != engine.child.pid()) continue;
      if (status.starts_with("Name:\tsyncthing")) return pid;
    }
    return -1;
  }
  std::size_t blobs() const {
    std::size_t n = 0;
    std::error_code ec;
    // Walks with error codes because Syncthing creates, renames and removes files meanwhile. A
    // folder that does not exist yet counts as 0, and an error on the way ends the walk instead of
    // throwing.
    for (auto it = fs::recursive_directory_iterator(shared() / "blobs", ec); it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) ++n;
    return n;
  }
};

// Prepares three computers on one network but starts none, so each test starts the ones it needs.
// Their data lies under a directory of the test's own, which TearDown removes after the engines
// have ended.
class ArchivioSync : public ::testing::Test {
 protected:
  void SetUp() override {
    auto lan = Lan::make(3);
    // TearDown runs after a skip too, and finds no engine running, no network and an empty root_.
    if (!lan) GTEST_SKIP() << "two computers cannot be made here: " << lan.error();
    lan_.emplace(std::move(*lan));
    // The process id and the test's name keep runs in parallel out of each other's directories.
    root_ = fs::temp_directory_path() / ("tavlo-sync-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (int i = 0; i < 3; ++i) {
      pcs_[i].lan = &*lan_;
      pcs_[i].host = i;
      pcs_[i].root = root_ / ("pc" + std::to_string(i));
    }
    fs::create_directories(root_ / "in");
  }
  void TearDown() override {
    // The engines go before the network, because each computer points into lan_ and its engine
    // runs in one of that network's hosts.
    for (auto& pc : pcs_) pc.engine = EngineProcess();  // stopped, and killed if it does not stop
    lan_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // a, b and c are hosts 0, 1 and 2, so lan_->address(0) is the address of a.
  Computer& a() { return pcs_[0]; }
  Computer& b() { return pcs_[1]; }
  Computer& c() { return pcs_[2]; }

  // Returns once Syncthing has its device id, without which no code can be made or used. A failed
  // ASSERT leaves only this function; the calling test goes on to its next line.
  void start_ready(Computer& pc) {
    ASSERT_TRUE(pc.start());
    ASSERT_TRUE(eventually([&] { return pc.ready(); }, 60s)) << pc.sync().dump();
  }
  // B joins A with a code of A's.
  void link(Computer& inviter, Computer& joiner) {
    // Makes a new code for every link, since a code works once.
    auto r = joiner.join(inviter.invite());
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Writes below "in", outside every computer's data, so that the engine has to take its own copy
  // of the file.
  fs::path file(const std::string& name, const std::string& bytes) {
    auto p = root_ / "in" / name;
    tavlo::test::write_file(p, bytes);
    return p;
  }
  // The limit of 60 s holds for each document, not for the whole set.
  void settle(const Computer& pc, const std::set<std::string>& ids) {
    for (const auto& id : ids) ASSERT_TRUE(eventually([&] { return pc.settled(id); }, 60s)) << id;
  }
  // Every listed document is on the computer, ready.
  static bool has_all(const Computer& pc, const std::set<std::string>& ids) {
    // Fetched once, so that all the ids are judged against the same moment.
    auto docs = pc.documents();
    for (const auto& id : ids)
      if (!docs.count(id) || docs[id]["status"] != "ready") return false;
    return true;
  }
  // A document in any state counts as present here, even one that is still queued or has failed.
  static bool has_none(const Computer& pc, const std::set<std::string>& ids) {
    auto docs = pc.documents();
    for (const auto& id : ids)
      if (docs.count(id)) return false;
    return true;
  }

  // Declared before the computers and so destroyed after them, because they hold pointers into it.
  std::optional<Lan> lan_;
  fs::path root_;
  Computer pcs_[3];
};

TEST_F(ArchivioSync, DocumentsCrossBothWaysWithTheirIdsTitlesTagsTextAndBytes) {
  start_ready(a());
  start_ready(b());
  // The word searched for later, "penali", is on the second page, so the check fails if only the
  // first page's text arrives.
  const std::string pdf_bytes = tavlo::test::make_pdf({"Contratto di fornitura annuale", "Seconda pagina: penali"});
  const std::string txt_bytes = "Verbale della riunione: manutenzione della caldaia centrale.\n";
  const std::string md_bytes = "# Listino\n\nPrezzi del fornitore Rossi per il magazzino.\n";
  auto pdf = a().add(file("contratto.pdf", pdf_bytes));
  auto txt = a().add(file("verbale.txt", txt_bytes));
  auto md = b().add(file("listino.md", md_bytes));
  settle(a(), {pdf, txt});
  settle(b(), {md});
  // Tagged before the two are linked: the tags and the summary have to cross with the first
  // exchange, not as a later change.
  auto tagged = a().call("POST", "/api/documents/" + txt + "/tags",
                         json{{"tags", {"verbali", "caldaia"}}, {"summary", "Riunione sulla caldaia"}}.dump());
  ASSERT_EQ(tagged.status, 200) << tagged.body;

  link(a(), b());
  // Waits for both directions at once: B lacks two documents and A lacks one.
  ASSERT_TRUE(eventually([&] { return has_all(b(), {pdf, txt, md}) && has_all(a(), {pdf, txt, md}); }, 60s))
      << "a: " << json(a().documents()).dump() << "\nb: " << json(b().documents()).dump();

  struct Case {
    const Computer* from;
    const Computer* to;
    std::string id, bytes, word;
  };
  // For each document, where it was added, where it had to arrive, its original bytes and a word
  // that only it contains. Searching for that word on the receiving side shows that the text was
  // indexed there.
  for (const auto& k : {Case{&a(), &b(), pdf, pdf_bytes, "penali"}, Case{&a(), &b(), txt, txt_bytes, "caldaia"},
                        Case{&b(), &a(), md, md_bytes, "magazzino"}}) {
    auto mine = k.from->documents()[k.id], theirs = k.to->documents()[k.id];
    for (auto key : {"title", "kind", "tags", "summary", "added_at", "page_count"}) EXPECT_EQ(theirs[key], mine[key]) << key;
    EXPECT_EQ(k.to->call("GET", "/api/documents/" + k.id + "/file").body, k.bytes) << "the file's bytes, " << k.id;
    EXPECT_EQ(k.to->get("/api/documents/" + k.id + "/text")["text"], k.from->get("/api/documents/" + k.id + "/text")["text"]);
    auto hits = k.to->get("/api/search?mode=keyword&q=" + k.word);
    ASSERT_TRUE(hits.is_array() && !hits.empty()) << k.word;
    EXPECT_EQ(hits[0]["chunk"]["document_id"], k.id);
  }
  EXPECT_EQ(b().documents()[txt]["tags"], json({"verbali", "caldaia"}));
  EXPECT_EQ(a().documents().size(), 3u);
  EXPECT_EQ(b().documents().size(), 3u);
  auto sa = a().sync(), sb = b().sync();
  // "synced" counts the documents that take part, the same three on both sides. "received" counts
  // those that came from the other computer: one on A, two on B.
  EXPECT_EQ(sa["synced"], 3);
  EXPECT_EQ(sa["received"], 1);
  EXPECT_EQ(sb["synced"], 3);
  EXPECT_EQ(sb["received"], 2);
  EXPECT_TRUE(eventually([&] { return b().sync()["peers"][0]["connected"] == true; }, 10s)) << b().sync().dump();

  // The database is never synced; only the journal and the bodies are in the shared folder.
  EXPECT_FALSE(fs::exists(b().shared() / "archivio.db"));
  // Each computer's part of the journal is named after its device id, so A's id among B's files
  // shows that A's journal has arrived.
  EXPECT_TRUE(fs::exists(b().shared() / "journal" / a().sync()["device"].get<std::string>()));
}

TEST_F(ArchivioSync, ADeletionOnEitherComputerStaysDeleted) {
  start_ready(a());
  start_ready(b());
  auto one = a().add(file("uno.txt", "Primo documento da cancellare su A.\n"));
  auto two = a().add(file("due.txt", "Secondo documento, cancellato sull'altro computer.\n"));
  auto keep = a().add(file("tre.txt", "Terzo documento, che resta.\n"));
  settle(a(), {one, two, keep});
  link(a(), b());
  ASSERT_TRUE(eventually([&] { return has_all(b(), {one, two, keep}); }, 60s));

  // Deleted where it was added: gone there at once, and on the other computer within 10 s.
  ASSERT_EQ(a().call("DELETE", "/api/documents/" + one).status, 200);
  // Asked once, without a wait: on the computer where it is made, a deletion must already show
  // when the request returns.
  EXPECT_TRUE(has_none(a(), {one}));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return has_none(b(), {one}); }, 10s)) << "still on B";
  std::fprintf(stderr, "deletion reached B in %.2f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  // Deleted on the computer it came to.
  ASSERT_EQ(b().call("DELETE", "/api/documents/" + two).status, 200);
  EXPECT_TRUE(has_none(b(), {two}));
  EXPECT_TRUE(eventually([&] { return has_none(a(), {two}); }, 10s)) << "still on A";

  // Nothing brings them back: not time, not a restart of both.
  std::this_thread::sleep_for(60s);
  EXPECT_TRUE(has_none(a(), {one, two}) && has_none(b(), {one, two}));
  a().stop();
  b().stop();
  start_ready(a());
  start_ready(b());
  // The connection has to be back first: as long as the two cannot exchange anything, the 10 s
  // that follow would prove nothing.
  EXPECT_TRUE(eventually([&] { return b().sync()["peers"][0]["connected"] == true; }, 60s)) << b().sync().dump();
  std::this_thread::sleep_for(10s);
  EXPECT_TRUE(has_none(a(), {one, two})) << json(a().documents()).dump();
  EXPECT_TRUE(has_none(b(), {one, two})) << json(b().documents()).dump();
  // The document that was kept guards against a false success in which the archives simply came up
  // empty.
  EXPECT_TRUE(has_all(a(), {keep}) && has_all(b(), {keep}));
  EXPECT_EQ(a().documents().size(), 1u);
  EXPECT_EQ(b().documents().size(), 1u);
  // Their files are gone from both archives and from the shared folder.
  for (auto* pc : {&a(), &b()}) {
    for (const auto& id : {one, two}) EXPECT_FALSE(fs::exists(pc->data() / "files" / id)) << id;
    // Looks at the shared folder itself: a body left there would take up space on every computer
    // though no document names it.
    EXPECT_EQ(pc->blobs(), 1u) << "only the kept document's file";
  }
}

TEST_F(ArchivioSync, TagsChangedOnBothSidesWhileOneIsOfflineConverge) {
  start_ready(a());
  start_ready(b());
  auto id = a().add(file("offerta.txt", "Offerta per la fornitura di pannelli.\n"));
  settle(a(), {id});
  link(a(), b());
  ASSERT_TRUE(eventually([&] { return has_all(b(), {id}); }, 60s));

  ASSERT_TRUE(lan_->set_link(b().host, false));  // B's cable out
  ASSERT_EQ(a().call("POST", "/api/documents/" + id + "/tags", json{{"tags", {"da-a"}}, {"summary", "Scritto su A"}}.dump()).status, 200);
  // The pause puts B's change clearly after A's, which is what the expected outcome rests on.
  std::this_thread::sleep_for(1500ms);
  // Sends tags without a summary, so B changes one field only and must not overwrite the summary
  // written on A with an older one.
  ASSERT_EQ(b().call("POST", "/api/documents/" + id + "/tags", json{{"tags", {"da-b", "ultimo"}}}.dump()).status, 200);
  // Long enough for a change to have crossed if the link were still up; deletions in the test
  // above are given 10 s at most.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(a().documents()[id]["tags"], json({"da-a"})) << "B's change cannot have reached A";
  ASSERT_TRUE(lan_->set_link(b().host, true));

  // The later change wins on both; the summary, changed on A alone, stays.
  auto same = [&] {
    auto da = a().documents()[id], db = b().documents()[id];
    return da["tags"] == json({"da-b", "ultimo"}) && db["tags"] == da["tags"] && da["summary"] == "Scritto su A" &&
           db["summary"] == "Scritto su A";
  };
  EXPECT_TRUE(eventually(same, 120s)) << a().documents()[id].dump() << "\n" << b().documents()[id].dump();
}

TEST_F(ArchivioSync, KillsInTheMiddleOfTransfersLoseNothingAndDuplicateNothing) {
  start_ready(a());
  start_ready(b());
  link(a(), b());
  std::set<std::string> all;
  // Enough bytes that a transfer is under way when its first file has landed on B.
  auto batch = [&](const std::string& name) {
    json paths = json::array();
    for (int i = 0; i < 120; ++i) {
      // The first line differs from file to file. Bodies are named by their digest, so files with
      // equal bytes would land as one and the counts would no longer tell anything.
      std::string text = name + " documento " + std::to_string(i) + " parola" + name + std::to_string(i) + "\n";
      while (text.size() < 96 * 1024) text += "riga di riempimento del documento di prova " + std::to_string(text.size()) + "\n";
      paths.push_back(file(name + "-" + std::to_string(i) + ".txt", text).string());
    }
    auto r = a().call("POST", "/api/notebooks/" + a().notebook() + "/paths", json{{"paths", paths}}.dump(), 120);
    EXPECT_EQ(r.status, 200);
    std::set<std::string> ids;
    for (const auto& d : json::parse(r.body)) ids.insert(d["document"]["id"].get<std::string>());
    all.insert(ids.begin(), ids.end());
    return ids;
  };
  // True as soon as B holds at least one file more than before, which is the moment to strike: the
  // transfer has begun and most of it is usually still to come.
  auto landing = [&](std::size_t before) {
    return eventually([&] { return b().blobs() > before; }, 120s);
  };
  // Only ever a number found: kill(-1) would reach every process.
  auto kill_syncthing = [](const Computer& pc) {
    int pid = pc.syncthing_pid();
    if (pid > 1) ::kill(pid, SIGKILL);
    else ADD_FAILURE() << "no Syncthing of the engine to kill";
  };
  // What to end and how to bring it back. For the two Syncthing cases restart does nothing, since
  // the engine has to start its Syncthing again by itself.
  struct Kill {
    std::string what;
    std::function<void()> kill, restart;
  };
  std::vector<Kill> kills = {
      {"B's engine", [&] { b().kill(); }, [&] { start_ready(b()); }},
      {"A's Syncthing", [&] { kill_syncthing(a()); }, [] {}},
      {"A's engine", [&] { a().kill(); }, [&] { start_ready(a()); }},
      {"B's Syncthing", [&] { kill_syncthing(b()); }, [] {}},
  };
  for (const auto& k : kills) {
    SCOPED_TRACE(k.what);
    // Counted before the batch is added; afterwards some of its files could already be in the
    // number.
    std::size_t before = b().blobs();
    // Also checks the round before: a Syncthing that was killed there must be running again by
    // now.
    ASSERT_GT(a().syncthing_pid(), 0);
    ASSERT_GT(b().syncthing_pid(), 0);
    // The first letter and the number of documents so far make each name unique: B0, A120, A240
    // and B360 over the four rounds.
    auto ids = batch(k.what.substr(0, 1) + std::to_string(all.size()));
    ASSERT_TRUE(landing(before));
    // Taken for the messages only. How far the transfer had got differs from run to run, so
    // nothing is required of it.
    std::size_t got = b().documents().size();
    std::fprintf(stderr, "killing %s while B holds %zu of %zu documents\n", k.what.c_str(), got, all.size());
    k.kill();
    k.restart();
    // Asks for all documents of all rounds so far, so one lost from an earlier batch fails here as
    // well.
    ASSERT_TRUE(eventually([&] { return has_all(b(), all); }, 180s)) << "arrived before the kill: " << got;
  }
  // Each document once on each side, with the bytes it was added with.
  auto da = a().documents(), db = b().documents();
  // Equal sizes rule out duplicates: a document that came in again under a new id would make the
  // map larger than the set of ids.
  EXPECT_EQ(da.size(), all.size());
  EXPECT_EQ(db.size(), all.size());
  for (const auto& id : all) {
    ASSERT_TRUE(db.count(id));
    EXPECT_EQ(db[id]["title"], da[id]["title"]);
    EXPECT_EQ(tavlo::test::slurp(b().data() / "files" / id), tavlo::test::slurp(a().data() / "files" / id)) << id;
  }
  // After four kills every document must have been counted once as received, 4 × 120 = 480, with
  // none left waiting.
  EXPECT_EQ(b().sync()["received"], all.size());
  EXPECT_EQ(b().sync()["waiting"], 0);
}

TEST_F(ArchivioSync, RefusesAUsedAChangedAndAWrongDeviceCodeWithClearTexts) {
  // Set before the start, which passes the language to the engine. C then answers in English while
  // A and B stay Italian, so each text shows which computer wrote it.
  c().language = "en";
  start_ready(a());
  start_ready(b());
  start_ready(c());
  const std::string ticket = a().invite();
  auto decoded = tavlo::engine::sync::decode_ticket(ticket);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->addresses, std::vector<std::string>({"tcp://" + lan_->address(0) + ":22000"}))
      << "the addresses it listens on, loopback left out";
  EXPECT_FALSE(decoded->discovery);
  EXPECT_FALSE(decoded->relays);
  // Uses the code up; the checks that follow depend on this first success.
  ASSERT_EQ(b().join(ticket).status, 200);
  {
    // B knows the code as one it has used and answers 400 itself. The same code on C gives 403
    // further down, because there it is A that turns it away.
    auto again = b().join(ticket);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.body, "Questo codice di invito è già stato usato. Creane uno nuovo sull'altro computer.");
  }
  // A code changed by hand, then codes whose checksum was made again over a changed content.
  struct Case {
    std::string label, ticket;
    int status;
    std::string text;
  };
  std::string changed = ticket;
  // Replaces one character in the middle by another that is certain to differ, so the code keeps
  // its length and its alphabet.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  // Taken from a second invitation, so that the two codes built from it differ from a valid,
  // unused one in a single field.
  auto other = tavlo::engine::sync::decode_ticket(a().invite());
  ASSERT_TRUE(other);
  auto wrong_device = *other;
  // B's identity with A's address: whoever answers there has a different device id from the one in
  // the code.
  wrong_device.device = b().sync()["device"].get<std::string>();
  auto wrong_secret = *other;
  wrong_secret.secret = tavlo::engine::sync::random_hex(32);
  // The status tells where a code failed: 400 when its own text does not hold up, 403 when it was
  // well formed and the attempt to connect was turned down.
  const std::vector<Case> cases = {
      {"changed by hand", changed, 400,
       "This invite code is not valid: it is incomplete or has been changed. Copy it again from the other computer."},
      {"cut short", ticket.substr(0, ticket.size() - 5), 400,
       "This invite code is not valid: it is incomplete or has been changed. Copy it again from the other computer."},
      {"another device at its address", tavlo::engine::sync::encode_ticket(wrong_device), 403,
       "At the address of the code answers a computer other than the one that created it: connection refused."},
      {"used by B already", ticket, 403,
       "The computer that created the code did not accept this one: the code has already been used or is not valid. "
       "Create a new one on that computer."},
      {"a secret A never gave", tavlo::engine::sync::encode_ticket(wrong_secret), 403,
       "The computer that created the code did not accept this one: the code has already been used or is not valid. "
       "Create a new one on that computer."},
  };
  for (const auto& k : cases) {
    auto r = c().join(k.ticket);
    EXPECT_EQ(r.status, k.status) << k.label << ": " << r.body;
    EXPECT_EQ(r.body, k.text) << k.label;
  }
  // A says whom it turned away, and why, in its own language; C got nothing of A's archive.
  auto refused = a().sync()["refused"];
  // C presented more than one bad code to A, yet A lists it once: the list has one entry for a
  // device, not one for an attempt.
  ASSERT_EQ(refused.size(), 1u) << refused.dump();
  EXPECT_EQ(refused[0]["device"], c().sync()["device"]);
  EXPECT_EQ(refused[0]["reason"], "rifiutato: ha presentato un codice di invito che questo computer non ha creato");
  EXPECT_TRUE(c().sync()["peers"].empty());
  EXPECT_FALSE(fs::exists(c().shared() / "journal" / a().sync()["device"].get<std::string>()));
  // The one successful join is still there after all the refused ones.
  EXPECT_EQ(b().sync()["peers"].size(), 1u);
}

// A device that connects with no code at all (a plain Syncthing told the inviting computer's device id
// and address) is turned away, and the inviting computer says so in its own language; it never becomes
// a peer.
TEST_F(ArchivioSync, ADeviceThatConnectsWithoutACodeIsRefused) {
  c().language = "en";
  start_ready(c());
  namespace s = tavlo::engine::sync;
  auto program = s::find_syncthing({});
  ASSERT_TRUE(program);
  // Has a home and a log of its own, so it shares neither identity nor configuration with the
  // engine's Syncthing.
  s::Syncthing plain(*program, root_ / "plain" / "home", root_ / "plain" / "log");
  // Runs on host 0, where this test starts no engine, so port 22000 is free there.
  ASSERT_TRUE(lan_->in(0, [&] { return plain.prepare(22000).has_value() && plain.start().has_value(); }));
  ASSERT_TRUE(eventually([&] { return lan_->in(0, [&] { return plain.answering(); }); }, 60s));
  // Falls back to an empty id when the request fails, which then shows as a mismatch in the
  // comparison with the refused device.
  const std::string stranger =
      lan_->in(0, [&] { return plain.rest().get("/rest/system/status").value_or(json::object()).value("myID", ""); });
  const std::string inviter = c().sync()["device"];
  // Only the stranger's side is configured. The engine on C has never heard of this device, which
  // is why the attempt is treated as a request to connect.
  ASSERT_TRUE(lan_->in(0, [&] {
    return plain.rest().send("PUT", "/rest/config/devices/" + inviter,
                             {{"deviceID", inviter}, {"addresses", {"tcp://" + lan_->address(2) + ":22000"}}});
  }));
  ASSERT_TRUE(eventually([&] { return !c().sync()["refused"].empty(); }, 60s)) << c().sync().dump();
  auto refused = c().sync()["refused"];
  ASSERT_EQ(refused.size(), 1u) << refused.dump();
  EXPECT_EQ(refused[0]["device"], stranger);
  EXPECT_EQ(refused[0]["reason"], "refused: it asked to connect without an invite code");
  EXPECT_TRUE(c().sync()["peers"].empty());
  // Ended inside its host while the network is still there; TearDown takes the network away.
  lan_->in(0, [&] { plain.stop(); });
}

TEST_F(ArchivioSync, DiscoveryAndRelaysStayOffUnlessTheCodeAsksForThem) {
  start_ready(a());
  start_ready(b());
  // What Syncthing itself keeps of its options, read from its configuration on disk.
  auto option = [](const Computer& pc, const std::string& name) {
    // Cuts the value out of the text without parsing the XML. In "<natEnabled>false</natEnabled>"
    // found at 0, the value starts at 10 + 2 = 12, the next "<" is at 17, and 17 - 0 - 10 - 2 = 5
    // characters are kept. A missing option gives an empty string, which matches neither "true"
    // nor "false".
    std::string xml = tavlo::test::slurp(pc.data() / "sync" / "syncthing" / "config.xml");
    auto at = xml.find("<" + name + ">");
    return at == std::string::npos ? std::string() : xml.substr(at + name.size() + 2, xml.find('<', at + 1) - at - name.size() - 2);
  };
  for (auto* pc : {&a(), &b()})
    for (auto name : {"globalAnnounceEnabled", "relaysEnabled", "natEnabled", "localAnnounceEnabled"})
      EXPECT_EQ(option(*pc, name), "false") << name;
  auto plain = tavlo::engine::sync::decode_ticket(a().invite());
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->discovery || plain->relays);
  // "dynamic" is Syncthing's word for an address to be looked up through discovery, so it has no
  // place in a code that leaves discovery off.
  EXPECT_EQ(std::count(plain->addresses.begin(), plain->addresses.end(), "dynamic"), 0);

  // The inviting computer's setting for computers that do not see each other directly.
  tavlo::test::write_file(a().data() / "sync" / "network.json", R"({"discovery": true, "relays": true})");
  // The engine was not restarted after the file was written: the setting has to take effect with
  // the next code.
  const std::string ticket = a().invite();
  auto asks = tavlo::engine::sync::decode_ticket(ticket);
  ASSERT_TRUE(asks);
  EXPECT_TRUE(asks->discovery && asks->relays);
  EXPECT_EQ(std::count(asks->addresses.begin(), asks->addresses.end(), "dynamic"), 1);
  ASSERT_EQ(b().join(ticket).status, 200);
  // Both computers have to switch, the inviting one as well, since a relay or a discovery server
  // helps only if both ends use it.
  for (auto* pc : {&a(), &b()})
    for (auto name : {"globalAnnounceEnabled", "relaysEnabled"})
      EXPECT_TRUE(eventually([&] { return option(*pc, name) == "true"; }, 10s)) << name;
  // The joining computer keeps the choice across its restarts.
  EXPECT_EQ(json::parse(tavlo::test::slurp(b().data() / "sync" / "network.json")), json({{"discovery", true}, {"relays", true}}));
}

// Needs no network of hosts: nothing here connects two computers, so the engines run directly on
// this machine.
TEST(ArchivioSyncEngine, WithoutSyncthingSyncSaysSoAndTheArchiveWorks) {
  fs::path root = fs::temp_directory_path() / ("tavlo-sync-none-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (auto d : {"data", "runtime", "models", "bin"}) fs::create_directories(root / d);
  struct Case {
    std::string language, text;
  };
  for (const auto& k : {Case{"it", "La sincronizzazione tra computer ha bisogno di Syncthing, che su questo computer non è installato."},
                        Case{"en", "Sync between computers needs Syncthing, which is not installed on this computer."}}) {
    std::string error;
    // A PATH without Syncthing on it.
    auto e = EngineProcess::start(root, "tok", error, {"--sync", (root / "data/sync").string()}, k.language,
                                  {"/usr/bin/env", "PATH=" + (root / "bin").string()});
    ASSERT_EQ(error, "");
    auto state = json::parse(e.call("GET", "/api/sync").body, nullptr, false);
    EXPECT_EQ(state["error"], k.text);
    EXPECT_EQ(state["enabled"], true);
    // Both routes answer 503 with the same text that the state gives, so a user reads the reason
    // in the engine's language whichever way they come to it.
    for (const char* route : {"/api/sync/invite", "/api/sync/join"}) {
      auto r = e.call("POST", route, json{{"ticket", "x"}}.dump());
      EXPECT_EQ(r.status, 503) << route;
      EXPECT_EQ(r.body, k.text) << route;
    }
    // The one notebook is there although sync could not start: the lack of Syncthing must not keep
    // the engine from opening the archive.
    EXPECT_EQ(json::parse(e.call("GET", "/api/notebooks").body).size(), 1u) << "the archive itself works";
    e.close_and_wait();
  }
  // Without --sync neither route works, and the state says sync is off.
  std::string error;
  // Started on the same root as the runs above. That sync was on before must not matter; the
  // option alone decides.
  auto plain = EngineProcess::start(root, "tok", error);
  ASSERT_EQ(error, "");
  // 409 for a feature that is switched off, as opposed to the 503 above for one that is on but
  // cannot run.
  EXPECT_EQ(plain.call("POST", "/api/sync/invite").status, 409);
  EXPECT_EQ(plain.call("POST", "/api/sync/join", json{{"ticket", "x"}}.dump()).status, 409);
  EXPECT_EQ(plain.call("GET", "/api/sync/invite").status, 405);
  EXPECT_EQ(json::parse(plain.call("GET", "/api/sync").body)["enabled"], false);
  plain.close_and_wait();
  fs::remove_all(root);
}

TEST(ArchivioSyncCodes, ACodeCarriesItsFieldsAndAnyChangeBreaksIt) {
  namespace s = tavlo::engine::sync;
  // A device id as Syncthing writes it, with its Luhn characters.
  const std::string id = "TZ3QRBF-2YKQCU5-XW66U32-LWZCGIH-3ON33MP-5PYP7PL-ZLF3H7G-GONAIAF";
  EXPECT_TRUE(s::valid_device_id(id));
  // In order: one character short, a changed last character that breaks the check, small letters,
  // and 63 letters without hyphens. The last has the right length, 8 groups of 7 plus 7 hyphens,
  // but not the form.
  for (const std::string& bad : std::vector<std::string>{id.substr(1), "TZ3QRBF-2YKQCU5-XW66U32-LWZCGIH-3ON33MP-5PYP7PL-ZLF3H7G-GONAIAE",
                                                         "tz3qrbf-2ykqcu5-xw66u32-lwzcgih-3on33mp-5pyp7pl-zlf3h7g-gonaiaf",
                                                         std::string(63, 'A')})
    EXPECT_FALSE(s::valid_device_id(bad)) << bad;
  // One IPv4 and one IPv6 address, and discovery and relays set differently, so that mixing up the
  // two flags would show.
  s::Ticket t{id, {"tcp://10.0.0.5:22000", "tcp://[fd00::5]:22000"}, "tavlo-0123abcd", s::random_hex(32), false, true};
  auto code = s::encode_ticket(t);
  auto back = s::decode_ticket(code);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, t.device);
  EXPECT_EQ(back->addresses, t.addresses);
  EXPECT_EQ(back->folder, t.folder);
  EXPECT_EQ(back->secret, t.secret);
  EXPECT_TRUE(back->relays);
  // A code wrapped by a mail on several lines is the same code.
  EXPECT_TRUE(s::decode_ticket(code.substr(0, 40) + "\r\n  " + code.substr(40)));
  // Changes every seventh character in turn. Choosing "y" where an "x" already stands makes sure
  // that the character really differs.
  for (std::size_t i = 0; i < code.size(); i += 7) {
    std::string changed = code;
    changed[i] = changed[i] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(s::decode_ticket(changed)) << i;
  }
  // Addresses that would point Syncthing anywhere but a TCP host and port are no part of a code.
  for (std::string bad : {"quic://10.0.0.5:22000", "tcp://10.0.0.5", "tcp://10.0.0.5:0", "tcp://host name:1",
                          "tcp://-x:1", "relay://x:1", "tcp://[::1:1", ""}) {
    // Encoded again after the change, so the checksum is right and only the check of the addresses
    // can refuse the code.
    auto changed = t;
    changed.addresses = {bad};
    EXPECT_FALSE(s::decode_ticket(s::encode_ticket(changed))) << bad;
  }
  // The proof binds both devices and the folder.
  auto key = s::join_key(t.secret);
  auto proof = s::join_proof(key, id, "B", t.folder);
  // Another joining device, or another secret in the line below, must give another proof, so a
  // proof seen once is of no use to a different device.
  EXPECT_NE(proof, s::join_proof(key, id, "C", t.folder));
  EXPECT_NE(proof, s::join_proof(s::join_key(s::random_hex(32)), id, "B", t.folder));
  // The port and the proof travel packed into a single name, and both must come out as they went
  // in. An ordinary name is not taken for a request to join.
  auto name = s::parse_join_name(s::join_name(22001, proof));
  ASSERT_TRUE(name);
  EXPECT_EQ(name->port, 22001);
  EXPECT_EQ(name->proof, proof);
  EXPECT_FALSE(s::parse_join_name("Archivio vm"));
}

TEST(ArchivioSyncJournal, ChangesFromAnotherComputerAreCheckedBeforeTheyNameAFile) {
  namespace s = tavlo::engine::sync;
  const std::string id(32, 'a'), digest(64, 'b');
  // A complete entry with every field filled in acceptably. The cases below each spoil one part of
  // it, so a refusal can be traced to that part.
  json add = {{"op", "add"},        {"id", id},          {"clock", 5},      {"notebook", "nb"},  {"title", "x.txt"},
              {"kind", "txt"},      {"added_at", "t"},   {"status", "ready"}, {"file", digest},  {"read", nullptr},
              {"source", nullptr},  {"error", nullptr},  {"page_count", nullptr}, {"tags", json::array()},
              {"tags_clock", 5},    {"summary", nullptr}, {"summary_clock", 5}};
  ASSERT_TRUE(s::parse_entry(add.dump()));
  // Every hostile component, as the id that names files/<id> or as the digest that names blobs/<digest>.
  // The line as another computer may write it: the component's bytes as they are inside the JSON string.
  auto line_with = [&](const char* field, const std::string& raw) {
    auto j = add;
    j[field] = "@@";
    std::string quoted;
    for (unsigned char ch : raw) {
      char esc[8];
      if (ch == '"' || ch == '\\' || ch < 0x20) {
        std::snprintf(esc, sizeof esc, "\\u%04x", ch);
        quoted += esc;
      } else {
        quoted += static_cast<char>(ch);
      }
    }
    std::string text = j.dump();
    text.replace(text.find("\"@@\""), 4, "\"" + quoted + "\"");
    return text;
  };
  // Shows that a line built this way is accepted when the id is good, so the refusals below are
  // due to the component and not to how the line was made.
  ASSERT_TRUE(s::parse_entry(line_with("id", id)));
  for (const auto& h : tavlo::test::hostile_components()) {
    for (const char* field : {"id", "file", "read"})
      EXPECT_FALSE(s::parse_entry(line_with(field, h.text))) << field << ": " << h.label;
    // Device ids are checked against the same list because they name places in the shared journal
    // folder.
    EXPECT_FALSE(s::valid_device_id(h.text)) << h.label;
  }
  struct Case {
    std::string label;
    json change;
  };
  auto with = [&](const char* k, json v) {
    auto j = add;
    j[k] = std::move(v);
    return j;
  };
  auto without = [&](const char* k) {
    auto j = add;
    j.erase(k);
    return j;
  };
  for (const auto& k : std::vector<Case>{{"unknown kind", with("kind", "exe")},
                                         {"status still queued", with("status", "queued")},
                                         {"a file without its digest", without("file")},
                                         {"a link to a local file", [&] {
                                            // Both fields have to change together: "link" is a
                                            // known kind, and it is the file: address in "source"
                                            // that must not be accepted.
                                            auto j = with("kind", "link");
                                            j["source"] = "file:///etc/passwd";
                                            return j;
                                          }()},
                                         {"tags that are not texts", with("tags", {1, 2})},
                                         {"a clock that is not a number", with("clock", "5")},
                                         {"no title", with("title", "")},
                                         {"unknown change", with("op", "rename")}}) {
    EXPECT_FALSE(s::parse_entry(k.change.dump())) << k.label;
  }
  // A deletion needs only the id and the clock; none of the fields that describe a document are
  // required.
  EXPECT_TRUE(s::parse_entry(json{{"op", "delete"}, {"id", id}, {"clock", 9}}.dump()));
  EXPECT_FALSE(s::parse_entry("not json"));
}

}  // namespace
