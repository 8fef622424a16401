// Sync between computers: 1,000 small documents taken in on computer A, which B has joined, timed from
// the moment they are all "ready" on A to the moment they are all ready, and so searchable, on B (B runs
// all along); then 100 of them deleted on A, timed from the first deletion to the last one gone on B.
// The two computers are network namespaces joined by a bridge (tests/support/lan.hpp), each engine with
// its own Syncthing. Peers, measured in alternating rounds between the same two hosts: Syncthing alone
// (two plain instances with the engines' configuration sharing one folder) moving the same 1,000 files,
// timed from their writing on A, with an explicit scan, to the last one on B (written+scanned+arrived, the
// transport's own floor); and, for scale, Syncthing alone deleting 100 of them and rsync of the same files
// to an rsync daemon on B. Targets: our arrival at most 2 times Syncthing alone's; the 100 deletions gone
// from B within 2 s. Exits 1 on a miss.
//
//   build/bench/archivio/archivio_sync_bench   (as root: network namespaces; as a user it says
//                                               "skipped: needs root" and exits 0)
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archivio/engine_process.hpp"
#include "bench_report.hpp"
#include "scratch.hpp"
#include "support/lan.hpp"
#include "support/processes.hpp"
#include "sync/syncthing.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using tavlo::bench::Better;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// Whether something accepts TCP connections at address:port (from the calling thread's namespace).
bool accepts(const std::string& address, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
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
  std::vector<double> ours, ours_delete, alone, alone_delete, rsync, intake;
  std::string failure;

  // The engines, B joined to A, both running throughout.
  void measure_ours() {
    if (!failure.empty()) return;
    const int n = round_++;
    fs::path a = root_ / ("ours-a-" + std::to_string(n)), b = root_ / ("ours-b-" + std::to_string(n));
    std::string error;
    auto start = [&](int host, const fs::path& dir) {
      for (auto d : {"data", "runtime", "models"}) fs::create_directories(dir / d);
      return lan_.in(host, [&] { return EngineProcess::start(dir, "tok", error, {"--sync", (dir / "data/sync").string()}); });
    };
    auto ea = start(0, a);
    if (!error.empty()) return fail("engine A: " + error);
    auto eb = start(1, b);
    if (!error.empty()) return fail("engine B: " + error);
    auto call = [&](int host, EngineProcess& e, const std::string& method, const std::string& path, const std::string& body = {}) {
      return lan_.in(host, [&] { return e.call(method, path, body, std::nullopt, 120); });
    };
    auto get = [&](int host, EngineProcess& e, const std::string& path) {
      return json::parse(call(host, e, "GET", path).body, nullptr, false);
    };
    auto up = [&](int host, EngineProcess& e) { return get(host, e, "/api/sync")["error"].is_null(); };
    if (!wait_for([&] { return up(0, ea) && up(1, eb); }, std::chrono::seconds(60))) return fail("the engines' Syncthing did not start");
    auto invite = json::parse(call(0, ea, "POST", "/api/sync/invite").body, nullptr, false);
    if (!invite.is_object() || !invite["ticket"].is_string()) return fail("invite: " + invite.dump());
    auto joined = call(1, eb, "POST", "/api/sync/join", json{{"ticket", invite["ticket"]}}.dump());
    if (joined.status != 200) return fail(fmt::format("join: {} {}", joined.status, joined.body));

    const std::string nb_a = get(0, ea, "/api/notebooks")[0]["id"], nb_b = get(1, eb, "/api/notebooks")[0]["id"];
    auto ready = [&](int host, EngineProcess& e, const std::string& nb) {
      std::size_t n = 0;
      for (const auto& d : get(host, e, "/api/notebooks/" + nb + "/documents"))
        n += d["status"] == "ready";
      return n;
    };
    json paths = json::array();
    for (int i = 0; i < kDocs; ++i) paths.push_back((root_ / "docs" / ("doc-" + std::to_string(i) + ".txt")).string());
    auto t0 = Clock::now();
    auto added = call(0, ea, "POST", "/api/notebooks/" + nb_a + "/paths", json{{"paths", paths}}.dump());
    if (added.status != 200) return fail("POST paths on A: " + added.body);
    std::vector<std::string> ids;
    for (const auto& d : json::parse(added.body)) ids.push_back(d["document"]["id"]);
    if (!wait_for([&] { return ready(0, ea, nb_a) == kDocs; }, std::chrono::seconds(600))) return fail("A did not read its documents");
    const auto all_on_a = Clock::now();
    const double took_in = std::chrono::duration<double>(all_on_a - t0).count();
    if (!wait_for([&] { return ready(1, eb, nb_b) == kDocs; }, std::chrono::seconds(300)))
      return fail(fmt::format("B has {} of the {} documents", ready(1, eb, nb_b), kDocs));
    const double arrived = seconds_since(all_on_a);
    // Searchable there, each by its own word.
    for (int i : {0, 321, 654, 999}) {
      auto hits = get(1, eb, "/api/search?mode=keyword&q=parola" + std::to_string(i));
      if (!hits.is_array() || hits.size() != 1) return fail(fmt::format("document {} is not searchable on B", i));
    }

    t0 = Clock::now();
    for (int i = 0; i < kDeleted; ++i)
      if (call(0, ea, "DELETE", "/api/documents/" + ids[static_cast<std::size_t>(i)]).status != 200) return fail("DELETE on A");
    if (!wait_for([&] { return get(1, eb, "/api/notebooks/" + nb_b + "/documents").size() == kDocs - kDeleted; },
                  std::chrono::seconds(120)))
      return fail("the deletions did not reach B");
    ours_delete.push_back(seconds_since(t0));
    ours.push_back(arrived);
    intake.push_back(took_in);
    ea.close_and_wait();
    eb.close_and_wait();
  }

  // Two plain Syncthing instances with the engines' configuration sharing one folder: the same 1,000
  // files written on A and scanned, to the last one on B; then 100 of them deleted and scanned. Then
  // rsync of the same files.
  void measure_peers() {
    if (!failure.empty()) return;
    const int n = round_++;
    namespace s = tavlo::engine::sync;
    auto program = s::find_syncthing({});
    if (!program) return fail("no syncthing on PATH");
    fs::path base = root_ / ("alone-" + std::to_string(n));
    std::unique_ptr<s::Syncthing> st[2];
    std::string id[2];
    // Stopped from inside their hosts, where their REST API listens, on every way out.
    struct Stop {
      std::function<void()> f;
      ~Stop() { f(); }
    } stop{[&] {
      for (int h = 0; h < 2; ++h)
        if (st[h]) lan_.in(h, [&] { st[h]->stop(); });
    }};
    for (int h = 0; h < 2; ++h) {
      fs::create_directories(base / std::to_string(h) / "folder" / ".stfolder");
      st[h] = std::make_unique<s::Syncthing>(*program, base / std::to_string(h) / "home", base / std::to_string(h) / "log");
      bool ok = lan_.in(h, [&] { return st[h]->prepare(22000).has_value() && st[h]->start().has_value(); });
      if (!ok || !wait_for([&] { return lan_.in(h, [&] { return st[h]->answering(); }); }, std::chrono::seconds(60)))
        return fail("a plain Syncthing did not start");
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
      if (!ok) return fail("the plain Syncthings could not be configured");
    }
    auto connected = [&] {
      auto c = lan_.in(0, [&] { return st[0]->rest().get("/rest/system/connections"); });
      return c && (*c)["connections"][id[1]].value("connected", false);
    };
    if (!wait_for(connected, std::chrono::seconds(60))) return fail("the plain Syncthings did not connect");
    auto scan = [&] { lan_.in(0, [&] { st[0]->rest().call("POST", "/rest/db/scan?folder=bench", nullptr, std::chrono::seconds(120)); }); };
    fs::path from = base / "0" / "folder" / "docs", to = base / "1" / "folder" / "docs";
    auto t0 = Clock::now();
    fs::copy(root_ / "docs", from, fs::copy_options::recursive);
    scan();
    if (!wait_for([&] { return count_files(to) == kDocs; }, std::chrono::seconds(300))) return fail("Syncthing alone did not deliver");
    alone.push_back(seconds_since(t0));
    t0 = Clock::now();
    for (int i = 0; i < kDeleted; ++i) fs::remove(from / ("doc-" + std::to_string(i) + ".txt"));
    scan();
    if (!wait_for([&] { return count_files(to) == kDocs - kDeleted; }, std::chrono::seconds(120)))
      return fail("Syncthing alone did not delete");
    alone_delete.push_back(seconds_since(t0));
    stop.f();  // stopping twice is stopping once
    measure_rsync(n);
  }

 private:
  void fail(const std::string& why) {
    if (failure.empty()) failure = why;
  }

  // rsync of the same files to an rsync daemon on B.
  void measure_rsync(int n) {
    auto program = tavlo::platform::find_on_path("rsync");
    if (!program) return fail("no rsync on PATH");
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
    if (!daemon) return fail("the rsync daemon did not start");
    const bool listening = wait_for([&] { return lan_.in(0, [&] { return accepts(lan_.address(1), 8730); }); }, std::chrono::seconds(30));
    auto t0 = Clock::now();
    int rc = listening ? lan_.in(0, [&] {
      return tavlo::test::run_program("rsync", {"-a", (root_ / "docs").string() + "/", "rsync://" + lan_.address(1) + ":8730/m/"});
    })
                       : -1;
    const double took = seconds_since(t0);
    daemon->kill();
    daemon->wait();
    if (rc != 0 || count_files(dest) != kDocs) return fail("rsync did not copy the files");
    rsync.push_back(took);
  }

  Lan& lan_;
  fs::path root_;
  int round_ = 0;
};

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::printf("archivio_sync_bench skipped: needs root (its two computers are network namespaces)\n");
    return 0;
  }
  tavlo::bench::Report report("archivio_sync_bench");
  auto lan = Lan::make(2);
  if (!lan) {
    report.failed("1,000 documents arriving on the other computer", lan.error());
    return report.finish();
  }
  tavlo::bench::Scratch root("tavlo-sync-bench");
  Bench bench(*lan, root.path());
  tavlo::bench::alternate(tavlo::bench::rounds(3), [&] { bench.measure_ours(); }, [&] { bench.measure_peers(); });
  if (!bench.failure.empty()) {
    report.failed("1,000 documents arriving on the other computer", bench.failure);
    return report.finish();
  }
  auto range = [](const std::vector<double>& v) {
    auto s = tavlo::bench::spread(v);
    return fmt::format("{:.2f} s [{:.2f}-{:.2f}]", s.median, s.low, s.high);
  };
  report.note("A's own intake of the 1,000 documents, from the request to all ready: " + range(bench.intake));
  report.note("rsync of the same files to a daemon on B: " + range(bench.rsync) +
              "; Syncthing alone deleting 100 of them: " + range(bench.alone_delete));
  report.figure("1,000 docs: all ready on A to all ready on B, vs Syncthing alone", "s", bench.ours, bench.alone, Better::Lower, 2.0);
  report.figure("100 deletions on A gone from B, against 2 s", "s", bench.ours_delete, {2.0}, Better::Lower, 1.0);
  return report.finish();
}
