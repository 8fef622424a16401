// Sync between computers: 1,000 small documents, read and journaled in the archive of computer A while
// B's Syncthing is held (SIGSTOP), arriving searchable on computer B, timed from its release to the last
// document applied there; and 100 of them deleted on A, timed from the first deletion to the last one
// gone on B.
// The two computers are network namespaces joined by a bridge (tests/support/lan.hpp), each engine with
// its own Syncthing. Peers, measured in the same run and in alternating rounds between the same two
// hosts: Syncthing alone (two plain instances, the engines' configuration) moving the same 1,000 files
// written and explicitly scanned on A, timed the same way from B's release, and plainly from the writing;
// deleting 100 of them; rsync of the same files to an rsync daemon on B.
// Verdict: our arrival at most 2 times Syncthing alone, and the deletion of 100 within 2 s.
//
//   build/bench/archivio/archivio_sync_bench [rounds]   (as root)
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archivio/engine_process.hpp"
#include "support/lan.hpp"
#include "support/processes.hpp"
#include "sync/syncthing.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using tavlo::test::EngineProcess;
using tavlo::test::Lan;

namespace {

constexpr int kDocs = 1000, kDeleted = 100;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && !e.path().filename().string().starts_with(".")) ++n;
  return n;
}

bool wait_for(const std::function<bool()>& pred, std::chrono::seconds limit) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

struct Round {
  double ours = -1, ours_delete = -1, alone = -1, alone_delete = -1, floor = -1, rsync = -1;
  double intake = -1, join = -1, delete_calls = -1;
};

// The engine's own Syncthing: its child named syncthing.
int syncthing_of(int engine) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    int pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream in(e.path() / "status");
    std::string status((std::istreambuf_iterator<char>(in)), {});
    auto at = status.find("\nPPid:\t");
    if (at != std::string::npos && std::atoi(status.c_str() + at + 7) == engine && status.starts_with("Name:\tsyncthing"))
      return pid;
  }
  return -1;
}

class Bench {
 public:
  Bench(Lan& lan, fs::path root) : lan_(lan), root_(std::move(root)) {
    for (int i = 0; i < kDocs; ++i) {
      std::string text = "Documento di prova numero " + std::to_string(i) + ", parola" + std::to_string(i) + ".\n";
      while (text.size() < 1024) text += "riga del documento di prova per la sincronizzazione tra computer\n";
      text.resize(1024);
      write(root_ / "docs" / ("doc-" + std::to_string(i) + ".txt"), text);
    }
  }

  // The engines, B joined to A. B's Syncthing is held (SIGSTOP) while A takes in, reads and journals the
  // 1,000 documents; the time runs from its release to the last document applied on B.
  bool ours(Round& r, int n) {
    fs::path a = root_ / ("ours-a-" + std::to_string(n)), b = root_ / ("ours-b-" + std::to_string(n));
    auto start = [&](int host, const fs::path& dir) {
      for (auto d : {"data", "runtime", "models"}) fs::create_directories(dir / d);
      std::string error;
      auto e = lan_.in(host, [&] { return EngineProcess::start(dir, "tok", error, {"--sync", (dir / "data/sync").string()}); });
      if (!error.empty()) std::fprintf(stderr, "engine: %s\n", error.c_str());
      return e;
    };
    auto ea = start(0, a), eb = start(1, b);
    auto call = [&](int host, EngineProcess& e, const std::string& method, const std::string& path, const std::string& body = {}) {
      return lan_.in(host, [&] { return e.call(method, path, body, std::nullopt, 120); });
    };
    auto get = [&](int host, EngineProcess& e, const std::string& path) {
      return json::parse(call(host, e, "GET", path).body, nullptr, false);
    };
    auto up = [&](int host, EngineProcess& e) { return get(host, e, "/api/sync")["error"].is_null(); };
    if (!wait_for([&] { return up(0, ea) && up(1, eb); }, std::chrono::seconds(60))) return false;
    auto ticket = json::parse(call(0, ea, "POST", "/api/sync/invite").body)["ticket"].get<std::string>();
    auto t0 = Clock::now();
    auto joined = call(1, eb, "POST", "/api/sync/join", json{{"ticket", ticket}}.dump());
    if (joined.status != 200) {
      std::fprintf(stderr, "join: %ld %s\n", joined.status, joined.body.c_str());
      return false;
    }
    r.join = seconds_since(t0);
    int held = syncthing_of(eb.child.pid());
    if (held <= 1 || ::kill(held, SIGSTOP) != 0) return false;  // never kill(-1)

    std::string nb = get(0, ea, "/api/notebooks")[0]["id"];
    json paths = json::array();
    for (int i = 0; i < kDocs; ++i) paths.push_back((root_ / "docs" / ("doc-" + std::to_string(i) + ".txt")).string());
    t0 = Clock::now();
    auto added = call(0, ea, "POST", "/api/notebooks/" + nb + "/paths", json{{"paths", paths}}.dump());
    if (added.status != 200) return false;
    std::vector<std::string> ids;
    for (const auto& d : json::parse(added.body)) ids.push_back(d["document"]["id"]);
    if (!wait_for([&] { return get(0, ea, "/api/sync")["synced"] == kDocs; }, std::chrono::seconds(900))) return false;
    r.intake = seconds_since(t0);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // A's scan of its journal and files

    t0 = Clock::now();
    ::kill(held, SIGCONT);
    if (!wait_for([&] { return get(1, eb, "/api/sync")["received"] == kDocs; }, std::chrono::seconds(300))) return false;
    r.ours = seconds_since(t0);
    // Searchable there, each with its own word.
    for (int i : {0, 321, 999}) {
      auto hits = get(1, eb, "/api/search?mode=keyword&q=parola" + std::to_string(i));
      if (!hits.is_array() || hits.size() != 1) {
        std::fprintf(stderr, "document %d is not searchable on B\n", i);
        return false;
      }
    }

    std::string nb_b = get(1, eb, "/api/notebooks")[0]["id"];
    t0 = Clock::now();
    for (int i = 0; i < kDeleted; ++i)
      if (call(0, ea, "DELETE", "/api/documents/" + ids[static_cast<std::size_t>(i)]).status != 200) return false;
    r.delete_calls = seconds_since(t0);
    if (!wait_for([&] { return get(1, eb, "/api/notebooks/" + nb_b + "/documents").size() == kDocs - kDeleted; },
                  std::chrono::seconds(120)))
      return false;
    r.ours_delete = seconds_since(t0);
    ea.close_and_wait();
    eb.close_and_wait();
    return true;
  }

  // Two plain Syncthing instances with the engines' configuration, sharing one folder. First as the
  // engines are measured (B held while A writes the files and scans them, the time from B's release),
  // then plainly: 1,000 other files written on A and scanned, to the last one on B.
  bool alone(Round& r, int n) {
    namespace s = tavlo::engine::sync;
    auto program = s::find_syncthing({});
    if (!program) return false;
    fs::path base = root_ / ("alone-" + std::to_string(n));
    std::unique_ptr<s::Syncthing> st[2];
    std::string id[2];
    for (int h = 0; h < 2; ++h) {
      fs::create_directories(base / std::to_string(h) / "folder" / ".stfolder");
      st[h] = std::make_unique<s::Syncthing>(*program, base / std::to_string(h) / "home", base / std::to_string(h) / "log");
      bool ok = lan_.in(h, [&] { return st[h]->prepare(22000).has_value() && st[h]->start().has_value(); });
      if (!ok || !wait_for([&] { return lan_.in(h, [&] { return st[h]->answering(); }); }, std::chrono::seconds(60))) return false;
      id[h] = lan_.in(h, [&] { return st[h]->rest().get("/rest/system/status").value_or(json::object()).value("myID", ""); });
    }
    for (int h = 0; h < 2; ++h) {
      int o = 1 - h;
      bool ok = lan_.in(h, [&] {
        const auto& rest = st[h]->rest();
        return rest.send("PUT", "/rest/config/devices/" + id[o],
                         {{"deviceID", id[o]}, {"addresses", {"tcp://" + lan_.address(o) + ":22000"}}}) &&
               rest.send("PUT", "/rest/config/folders/bench",
                         {{"id", "bench"}, {"path", (base / std::to_string(h) / "folder").string()}, {"type", "sendreceive"},
                          {"devices", {{{"deviceID", id[0]}}, {{"deviceID", id[1]}}}}, {"rescanIntervalS", 60},
                          {"fsWatcherEnabled", false}, {"order", "smallestFirst"}});
      });
      if (!ok) return false;
    }
    auto connected = [&] {
      auto c = lan_.in(0, [&] { return st[0]->rest().get("/rest/system/connections"); });
      return c && (*c)["connections"][id[1]].value("connected", false);
    };
    if (!wait_for(connected, std::chrono::seconds(60))) return false;
    fs::path from = base / "0" / "folder" / "docs", to = base / "1" / "folder" / "docs";
    auto scan = [&] { lan_.in(0, [&] { st[0]->rest().call("POST", "/rest/db/scan?folder=bench", nullptr, std::chrono::seconds(120)); }); };

    const int held = st[1]->pid();
    if (held <= 1 || ::kill(held, SIGSTOP) != 0) return false;  // never kill(-1)
    fs::copy(root_ / "docs", from, fs::copy_options::recursive);
    scan();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto t0 = Clock::now();
    ::kill(held, SIGCONT);
    if (!wait_for([&] { return count_files(to) == kDocs; }, std::chrono::seconds(300))) return false;
    r.alone = seconds_since(t0);

    fs::path again = base / "0" / "folder" / "again", again_to = base / "1" / "folder" / "again";
    t0 = Clock::now();
    fs::copy(root_ / "docs", again, fs::copy_options::recursive);
    scan();
    if (!wait_for([&] { return count_files(again_to) == kDocs; }, std::chrono::seconds(300))) return false;
    r.floor = seconds_since(t0);

    t0 = Clock::now();
    for (int i = 0; i < kDeleted; ++i) fs::remove(from / ("doc-" + std::to_string(i) + ".txt"));
    scan();
    if (!wait_for([&] { return count_files(to) == kDocs - kDeleted; }, std::chrono::seconds(120))) return false;
    r.alone_delete = seconds_since(t0);
    for (int h = 0; h < 2; ++h) lan_.in(h, [&] { st[h]->stop(); });
    return true;
  }

  // rsync of the same files to an rsync daemon on B.
  bool rsync(Round& r, int n) {
    auto program = tavlo::platform::find_on_path("rsync");
    if (!program) return false;
    fs::path dest = root_ / ("rsync-" + std::to_string(n));
    fs::create_directories(dest);
    write(root_ / "rsyncd.conf", "use chroot = no\n[m]\npath = " + dest.string() + "\nread only = no\nuid = root\ngid = root\n");
    auto daemon = lan_.in(1, [&] {
      tavlo::platform::ProcessOptions o;
      o.program = *program;
      o.args = {"--daemon", "--no-detach", "--config=" + (root_ / "rsyncd.conf").string(), "--address=" + lan_.address(1),
                "--port=8730"};
      o.out = tavlo::platform::Stdio::Null;
      o.err = tavlo::platform::Stdio::Null;
      return tavlo::platform::Process::spawn(o);
    });
    if (!daemon) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto t0 = Clock::now();
    int rc = lan_.in(0, [&] {
      return tavlo::test::run_program("rsync", {"-a", (root_ / "docs").string() + "/", "rsync://" + lan_.address(1) + ":8730/m/"});
    });
    r.rsync = seconds_since(t0);
    daemon->kill();
    daemon->wait();
    return rc == 0 && count_files(dest) == kDocs;
  }

 private:
  Lan& lan_;
  fs::path root_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  auto lan = Lan::make(2);
  if (!lan) {
    std::fprintf(stderr, "archivio_sync_bench: %s\n", lan.error().c_str());
    return 2;
  }
  fs::path root = fs::temp_directory_path() / ("tavlo-sync-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  Bench bench(*lan, root);
  std::vector<Round> all;
  bool ok = true;
  for (int n = 0; n < rounds && ok; ++n) {
    Round r;
    // Alternating order, so that a change in the machine's load weighs on both.
    if (n % 2 == 0) ok = bench.ours(r, n) && bench.alone(r, n) && bench.rsync(r, n);
    else ok = bench.alone(r, n) && bench.rsync(r, n) && bench.ours(r, n);
    std::printf("round %d: ours %.2f s, delete 100 %.2f s (of which the 100 DELETE calls on A %.2f s) | Syncthing alone "
                "%.2f s, delete 100 %.2f s, written+scanned+arrived %.2f s | rsync %.2f s | A's own intake %.1f s, join %.1f s\n",
                n + 1, r.ours, r.ours_delete, r.delete_calls, r.alone, r.alone_delete, r.floor, r.rsync, r.intake, r.join);
    std::fflush(stdout);
    all.push_back(r);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (!ok) {
    std::printf("verdict: FAIL (a round did not finish)\n");
    return 1;
  }
  auto pick = [&](double Round::*f) {
    std::vector<double> v;
    for (const auto& r : all) v.push_back(r.*f);
    return median(v);
  };
  double ours = pick(&Round::ours), alone = pick(&Round::alone), rsync = pick(&Round::rsync), floor = pick(&Round::floor);
  double del = pick(&Round::ours_delete), alone_del = pick(&Round::alone_delete);
  std::printf("1,000 documents arriving searchable on B once it is let go (median of %d): ours %.2f s, Syncthing alone "
              "%.2f s (ratio %.2f, target 2); Syncthing alone from writing and scanning %.2f s (ratio %.2f); rsync %.2f s\n",
              rounds, ours, alone, ours / alone, floor, ours / floor, rsync);
  std::printf("100 deletions gone from B: ours %.2f s (target 2 s), Syncthing alone %.2f s\n", del, alone_del);
  bool pass = ours <= 2 * alone && del <= 2.0;
  std::printf("verdict: %s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
