// The archive's commands through the dispatcher, with the real engine, a real release server on loopback
// and the stand-in Claude Code CLI behind them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "archivio/add.hpp"
#include "archivio/chat.hpp"
#include "archivio/commands.hpp"
#include "archivio/folders.hpp"
#include "archivio/proxy.hpp"
#include "archivio/transfers.hpp"
#include "command/dispatch.hpp"
#include "engine_process.hpp"
#include "http_peer.hpp"
#include "modes.hpp"
#include "platform/process.hpp"
#include "platform/await.hpp"
#include "support/test_app.hpp"
#include "support/processes.hpp"

namespace fs = std::filesystem;
using namespace tavlo;
using tavlo::shell::json;

namespace {

const cmd::CommandEntry& entry_of(const std::string& name) {
  static const auto entries = archivio::archivio_commands();
  for (const auto& e : entries)
    if (e.name == name) return e;
  ADD_FAILURE() << "no command " << name;
  std::abort();
}

shell::Reply send(test::TestApp& app, const std::string& name, shell::Request request) {
  const cmd::CommandEntry* entry = &entry_of(name);
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  boost::asio::post(app.main_loop(), [&app, entry, request = std::move(request), done]() mutable {
    cmd::run_entry(app, *entry, std::move(request), [done](shell::Reply r) { done->set_value(std::move(r)); });
  });
  return fut.get();
}

shell::Reply run(test::TestApp& app, const std::string& name, json args) {
  return send(app, name, test::json_request(name, std::move(args)));
}

// A file handed to the archive as the files blocks do it.
shell::Reply add(test::TestApp& app, const std::string& bytes, std::vector<shell::Header> headers) {
  return send(app, "archivio_add_file",
              test::raw_request("archivio_add_file", shell::Bytes(bytes.begin(), bytes.end()), std::move(headers)));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string percent(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') out += static_cast<char>(c);
    else std::snprintf(buf, sizeof buf, "%%%02X", c), out += buf;
  }
  return out;
}

// An app with its own data folder and the engine of this build installed as version 0.2.0.
struct Fixture {
  test::TempDir dir;
  std::shared_ptr<test::TestApp> app = test::TestApp::make(dir.path());
  fs::path archivio = archivio::archivio_dir(*app->app_data_dir());
  void install_engine() {
    fs::create_directories(archivio / "engine/0.2.0");
    fs::copy_file(TAVLO_ENGINE, archivio / "engine/0.2.0" / archivio::kEngineProgram);
    put(archivio / "engine/current", "0.2.0");
  }
  json documents() {
    auto books = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}});
    auto id = books.value[0]["id"].get<std::string>();
    return run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks/" + id + "/documents"}}).value;
  }
};

// ---- installs ----------------------------------------------------------------------------------

// The release of this build served by a peer of the test: the manifest with absolute addresses on it.
struct Release {
  test::HttpPeer peer;
  fs::path dir = TAVLO_ARCHIVIO_RELEASE_DIR;
  json manifest;
  Release() {
    manifest = json::parse(slurp(dir / "release.json"));
    absolute(manifest);
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() != ".key")
        peer.route("/archivio/files/" + e.path().filename().string(), {200, slurp(e.path())});
    publish();
  }
  void absolute(json& v) {
    if (v.is_array())
      for (auto& x : v) absolute(x);
    if (v.is_object()) {
      for (auto& [k, x] : v.items())
        if (k == "url" && x.is_string()) x = peer.base() + "/archivio/" + x.get<std::string>();
        else absolute(x);
    }
  }
  void publish() { peer.route("/archivio/manifest.json", {200, manifest.dump()}); }
  std::string key() { return slurp(dir / "test-key.pub.b64"); }
  std::string file_route(const std::string& url) { return url.substr(peer.base().size()); }
};

std::vector<std::string> labels(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (out.empty() || out.back() != e["what"].get<std::string>()) out.push_back(e["what"]);
  return out;
}

TEST(ArchivioInstallCommands, EngineModelsAudioAndLocalModelWithTheirProgress) {
  Fixture f;
  Release r;
  f.app->state.release_base = r.peer.base();
  f.app->state.release_key = r.key();
  const std::string version = r.manifest["version"];

  auto progress = f.app->new_channel();
  auto installed = run(*f.app, "archivio_install", {{"onProgress", progress}});
  ASSERT_TRUE(installed.error.empty()) << installed.error;
  EXPECT_EQ(installed.value, version);
  auto events = f.app->channel_messages(progress["__tavloChannel"].get<std::uint64_t>());
  EXPECT_EQ(labels(events), (std::vector<std::string>{"engine", "model"}));
  // The last event of each download reaches its total.
  EXPECT_EQ(events.back()["done"], events.back()["total"]);
  EXPECT_EQ(slurp(f.archivio / "engine/current"), version);
  EXPECT_TRUE(fs::is_regular_file(f.archivio / "engine" / version / archivio::kEngineProgram));
  EXPECT_EQ(slurp(f.archivio / "models/ready"), "search-vocab.bin");
  // Only the version folder and the marker stay in engine/.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(f.archivio / "engine")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{version, "current"}));

  // Again: the engine is current and the model is present, so nothing is downloaded; what an older
  // version left readable by others is narrowed.
  for (const char* p : {"models/search-vocab.bin", "models/ready", "engine/current"})
    fs::permissions(f.archivio / p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  const auto before = r.peer.requests().size();
  auto again_channel = f.app->new_channel();
  auto again = run(*f.app, "archivio_install", {{"onProgress", again_channel}});
  ASSERT_TRUE(again.error.empty()) << again.error;
  EXPECT_TRUE(f.app->channel_messages(again_channel["__tavloChannel"].get<std::uint64_t>()).empty());
  EXPECT_EQ(r.peer.requests().size(), before + 1);  // the manifest alone

  auto audio_channel = f.app->new_channel();
  auto audio = run(*f.app, "archivio_install_audio", {{"onProgress", audio_channel}});
  ASSERT_TRUE(audio.error.empty()) << audio.error;
  EXPECT_EQ(labels(f.app->channel_messages(audio_channel["__tavloChannel"].get<std::uint64_t>())),
            (std::vector<std::string>{"audio", "model"}));
  EXPECT_TRUE(archivio::audio_ready(f.archivio));

  auto local_channel = f.app->new_channel();
  auto local = run(*f.app, "archivio_install_local", {{"onProgress", local_channel}});
  ASSERT_TRUE(local.error.empty()) << local.error;
  EXPECT_EQ(labels(f.app->channel_messages(local_channel["__tavloChannel"].get<std::uint64_t>())),
            (std::vector<std::string>{"local"}));
  EXPECT_EQ(slurp(f.archivio / "local/ready"), "chat-test.gguf");

  // The installed engine starts and answers, with the local model and sync switched on.
  ASSERT_TRUE(run(*f.app, "archivio_use_local", {{"on", true}}).error.empty());
  ASSERT_TRUE(run(*f.app, "archivio_use_sync", {{"on", true}}).error.empty());
  ASSERT_TRUE(run(*f.app, "archivio_start", {{"language", "it"}}).error.empty());
  auto status = run(*f.app, "archivio_status", json::object());
  EXPECT_EQ(status.value["version"], version);
  EXPECT_EQ(status.value["running"], true);
  EXPECT_EQ(status.value["localOn"], true);
  EXPECT_EQ(status.value["syncOn"], true);
  // A file handed over and read, and the engine's Syncthing (where it is installed) with its home made.
  ASSERT_TRUE(add(*f.app, "Verbale del collaudo.\n", {{"x-file-name", "verbale.txt"}}).error.empty());
  EXPECT_TRUE(test::eventually([&] {
    auto docs = f.documents();
    return docs.size() == 1 && docs[0]["status"] == "ready";
  }, std::chrono::seconds(60)));
  if (platform::find_on_path("syncthing"))
    EXPECT_TRUE(test::eventually([&] {
      auto sync = run(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/sync"}});
      return sync.error.empty() && sync.value["error"].is_null();
    }, std::chrono::seconds(60)));
  // The whole tree is the user's alone, as the rest of the profile: folders 0700, files 0600, programs 0700.
  EXPECT_EQ(test::wider_than_private(f.archivio), std::vector<std::string>{});
  run(*f.app, "archivio_stop", json::object());
}

TEST(ArchivioInstallCommands, EveryFailureLeavesThePreviousEngineInPlace) {
  Release r;
  const json good = r.manifest;
  const std::string pkg_url = good["packages"]["linux-x86_64"]["url"];
  const std::string pkg = slurp(r.dir / pkg_url.substr(pkg_url.rfind('/') + 1));
  std::string damaged = pkg;
  damaged[damaged.size() / 2] ^= 0x20;
  const std::string version = good["version"];
  // Signatures made here with the same key: `legacy` signs the file itself; `comment` is the trusted
  // comment, which names the version the package is signed for.
  test::TempDir work;
  put(work / "pkg.tar.gz", pkg);
  auto signature = [&](bool legacy, const std::string& comment) {
    const fs::path out = work / "made.minisig";
    fs::remove(out);
    std::string cmdline = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (r.dir / "test-key.key").string() +
                          "' -m '" + (work / "pkg.tar.gz").string() + "' -x '" + out.string() + "'" +
                          (comment.empty() ? "" : " -t '" + comment + "'") + " </dev/null >/dev/null";
    EXPECT_EQ(std::system(cmdline.c_str()), 0);
    std::string raw = slurp(out), b64;
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < raw.size(); i += 3) {
      unsigned v = static_cast<unsigned char>(raw[i]) << 16;
      if (i + 1 < raw.size()) v |= static_cast<unsigned char>(raw[i + 1]) << 8;
      if (i + 2 < raw.size()) v |= static_cast<unsigned char>(raw[i + 2]);
      b64 += a[(v >> 18) & 63];
      b64 += a[(v >> 12) & 63];
      b64 += i + 1 < raw.size() ? a[(v >> 6) & 63] : '=';
      b64 += i + 2 < raw.size() ? a[v & 63] : '=';
    }
    return b64;
  };
  const std::string legacy_sig = signature(true, "file:pkg.tar.gz version:" + version);
  const std::string unversioned_sig = signature(false, "");
  const std::string other_version_sig = signature(false, "version:0.1.0");
  // Another key: made here, never the build's.
  ASSERT_EQ(std::system(("minisign -G -W -f -p '" + (work / "other.pub").string() + "' -s '" +
                         (work / "other.key").string() + "' >/dev/null")
                            .c_str()),
            0);
  std::string other_key;
  {
    FILE* p = ::popen(("base64 -w0 '" + (work / "other.pub").string() + "'").c_str(), "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) other_key += buf;
    ::pclose(p);
  }

  // Each case changes what a fresh release server gives; the previous engine (0.2.0) must stay in use
  // unless the install succeeds.
  struct Case {
    std::string name;
    std::function<void(json&, Release&)> change;
    std::string key;    // empty: the build's test key
    std::string error;  // empty: success; a text ending in ": " is a prefix
    bool installs = false;
  };
  auto package_route = [](json& m, Release& s) { return s.file_route(m["packages"]["linux-x86_64"]["url"]); };
  const std::vector<Case> cases = {
      {"legacy signature", [&](json& m, Release&) { m["packages"]["linux-x86_64"]["signature"] = legacy_sig; }, "", "",
       true},
      // The package's own signature, made for its version, under a manifest that calls it newer.
      {"package announced as a newer version", [](json& m, Release&) { m["version"] = "9.9.9"; }, "",
       "la firma del motore non è valida"},
      {"signature made for another version",
       [&](json& m, Release&) { m["packages"]["linux-x86_64"]["signature"] = other_version_sig; }, "",
       "la firma del motore non è valida"},
      {"signature that names no version",
       [&](json& m, Release&) { m["packages"]["linux-x86_64"]["signature"] = unversioned_sig; }, "",
       "la firma del motore non è valida"},
      {"wrong key", [](json&, Release&) {}, other_key, "la firma del motore non è valida"},
      {"damaged package", [&](json& m, Release& s) { s.peer.route(package_route(m, s), {200, damaged}); }, "",
       "la firma del motore non è valida"},
      {"no package for this computer", [](json& m, Release&) { m["packages"].erase("linux-x86_64"); }, "",
       "L'Archivio non è disponibile su questo computer"},
      {"package missing on the server",
       [](json& m, Release& s) { m["packages"]["linux-x86_64"]["url"] = s.peer.base() + "/nope.tar.gz"; }, "",
       "download {base}/nope.tar.gz: 404 Not Found"},
      {"download dropped",
       [&](json& m, Release& s) { s.peer.route(package_route(m, s), {200, pkg, true, pkg.size() / 2}); }, "",
       "download: "},
      {"model that does not match", [](json& m, Release&) { m["models"][0]["sha256"] = std::string(64, 'a'); }, "",
       "il modello search-vocab.bin non corrisponde", true},
      {"version outside the rule", [](json& m, Release&) { m["version"] = "1.2"; }, "",
       "il manifest dell'Archivio ha una versione non valida: 1.2"},
      {"manifest that is no JSON", [](json& m, Release&) { m = "x"; }, "", "manifest: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.install_engine();
    Release served;
    c.change(served.manifest, served);
    served.publish();
    f.app->state.release_base = served.peer.base();
    f.app->state.release_key = c.key.empty() ? served.key() : c.key;
    auto reply = run(*f.app, "archivio_install", {{"onProgress", f.app->new_channel()}});
    std::string want = c.error;
    if (auto at = want.find("{base}"); at != std::string::npos) want.replace(at, 6, served.peer.base());
    if (want.empty()) EXPECT_TRUE(reply.error.empty()) << reply.error;
    else if (want.ends_with(": ")) EXPECT_TRUE(reply.error.starts_with(want)) << reply.error;
    else EXPECT_EQ(reply.error, want);
    EXPECT_EQ(slurp(f.archivio / "engine/current"), c.installs ? version : "0.2.0");
    EXPECT_TRUE(fs::exists(f.archivio / "engine" / (c.installs ? version : "0.2.0") / archivio::kEngineProgram));
    if (!want.empty()) EXPECT_FALSE(fs::exists(f.archivio / "models/ready"));
    EXPECT_FALSE(fs::exists(f.archivio / "models/search-vocab.bin.part"));
  }
}

TEST(ArchivioInstallCommands, ADroppedModelDownloadStartsAgainFromZero) {
  Fixture f;
  Release r;
  f.app->state.release_base = r.peer.base();
  f.app->state.release_key = r.key();
  const std::string model_url = r.manifest["models"][0]["url"];
  const std::string model = slurp(r.dir / "search-vocab.bin");
  r.peer.route(r.file_route(model_url), {200, model, true, model.size() / 2});
  auto first = run(*f.app, "archivio_install", {{"onProgress", f.app->new_channel()}});
  EXPECT_TRUE(first.error.starts_with("download: ")) << first.error;
  EXPECT_EQ(slurp(f.archivio / "models/search-vocab.bin.part"), model.substr(0, model.size() / 2));
  EXPECT_FALSE(fs::exists(f.archivio / "models/ready"));
  r.peer.route(r.file_route(model_url), {200, model, false});  // no stated length this time
  auto second = run(*f.app, "archivio_install", {{"onProgress", f.app->new_channel()}});
  ASSERT_TRUE(second.error.empty()) << second.error;
  EXPECT_EQ(slurp(f.archivio / "models/search-vocab.bin"), model);
  EXPECT_FALSE(fs::exists(f.archivio / "models/search-vocab.bin.part"));
}

// A model file of the right length whose contents are not the release's is read once, found wrong and
// fetched again before the install counts the models as ready.
TEST(ArchivioInstallCommands, AModelOfTheRightLengthButOtherContentsIsFetchedAgain) {
  Fixture f;
  Release r;
  f.app->state.release_base = r.peer.base();
  f.app->state.release_key = r.key();
  const std::string model = slurp(r.dir / "search-vocab.bin");
  ASSERT_TRUE(run(*f.app, "archivio_install", {{"onProgress", f.app->new_channel()}}).error.empty());
  std::string damaged = model;
  damaged[0] ^= 0x20;
  put(f.archivio / "models/search-vocab.bin", damaged);
  fs::remove(f.archivio / "models/ready");
  auto progress = f.app->new_channel();
  auto again = run(*f.app, "archivio_install", {{"onProgress", progress}});
  ASSERT_TRUE(again.error.empty()) << again.error;
  EXPECT_EQ(slurp(f.archivio / "models/search-vocab.bin"), model);
  EXPECT_EQ(labels(f.app->channel_messages(progress["__tavloChannel"].get<std::uint64_t>())),
            (std::vector<std::string>{"model"}));
  EXPECT_EQ(slurp(f.archivio / "models/ready"), "search-vocab.bin");
  // A third install finds it whole: nothing is fetched but the manifest.
  const auto before = r.peer.requests().size();
  ASSERT_TRUE(run(*f.app, "archivio_install", {{"onProgress", f.app->new_channel()}}).error.empty());
  EXPECT_EQ(r.peer.requests().size(), before + 1);
}

TEST(ArchivioInstallCommands, LocalModelAndAudioPackRefusals) {
  struct Case {
    std::string name, command;
    std::function<void(json&)> change;
    std::string error;
  } cases[] = {
      {"no local model", "archivio_install_local", [](json& m) { m.erase("local"); },
       "Il modello sul computer non è ancora disponibile"},
      {"too little memory", "archivio_install_local", [](json& m) { m["local"]["minRamGb"] = 100000; },
       "Servono almeno 100000 GB di memoria"},
      {"no audio pack", "archivio_install_audio", [](json& m) { m["audio"] = nullptr; },
       "Audio e video non sono ancora disponibili"},
      {"no audio for this computer", "archivio_install_audio",
       [](json& m) { m["audio"]["packages"] = json::object({{"windows-x86_64", m["audio"]["packages"]["linux-x86_64"]}}); },
       "Audio e video non sono disponibili su questo computer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Release r;
    c.change(r.manifest);
    r.publish();
    f.app->state.release_base = r.peer.base();
    f.app->state.release_key = r.key();
    EXPECT_EQ(run(*f.app, c.command, {{"onProgress", f.app->new_channel()}}).error, c.error);
  }
}

// ---- engine, proxy and files ---------------------------------------------------------------------

TEST(ArchivioCommands, StartProxyFileAndStopThroughTheDispatcher) {
  Fixture f;
  auto& app = f.app;
  auto off = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}});
  EXPECT_EQ(off.error, "Il motore dell'Archivio è spento");
  EXPECT_EQ(run(*app, "archivio_start", {{"language", "it"}}).error, "Il motore dell'Archivio non è installato");
  auto status = run(*app, "archivio_status", json::object());
  ASSERT_TRUE(status.error.empty()) << status.error;
  EXPECT_TRUE(status.value["version"].is_null());
  // The reply's text holds the ten keys in their order, and no other.
  {
    std::vector<std::string> keys;
    const auto reply = nlohmann::ordered_json::parse(status.text);
    for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"supported", "version", "outdated", "modelsReady", "running", "audioReady",
                                              "ramGb", "localReady", "localOn", "syncOn"}));
  }

  f.install_engine();
  auto started = run(*app, "archivio_start", {{"language", "en"}});
  ASSERT_TRUE(started.error.empty()) << started.error;
  EXPECT_TRUE(started.value.is_null());
  EXPECT_EQ(run(*app, "archivio_status", json::object()).value["running"], true);

  auto notebooks = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}, {"body", nullptr}});
  ASSERT_TRUE(notebooks.error.empty()) << notebooks.error;
  EXPECT_EQ(notebooks.value[0]["name"], "Archive");
  EXPECT_EQ(run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/.%2e/notebooks"}}).error, "percorso non valido");
  EXPECT_EQ(run(*app, "archivio_api", {{"method", "PATCH"}, {"path", "/api/notebooks"}}).error, "metodo non valido");
  EXPECT_EQ(run(*app, "archivio_file", {{"id", "a/b"}}).error, "documento non valido");
  EXPECT_EQ(run(*app, "archivio_file", {{"id", "nope"}}).error, "archivio: 404 Not Found");
  EXPECT_NE(run(*app, "archivio_api", {{"method", 3}, {"path", "/api/notebooks"}}).error, "");

  EXPECT_TRUE(run(*app, "archivio_use_sync", {{"on", true}}).error.empty());
  EXPECT_EQ(run(*app, "archivio_status", json::object()).value["running"], false);
  EXPECT_EQ(run(*app, "archivio_status", json::object()).value["syncOn"], true);
  ASSERT_TRUE(run(*app, "archivio_start", {{"language", "it"}}).error.empty());
  EXPECT_TRUE(run(*app, "archivio_stop", json::object()).error.empty());
  EXPECT_EQ(run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}).error,
            "Il motore dell'Archivio è spento");
  EXPECT_TRUE(run(*app, "archivio_remove", {{"data", true}}).error.empty());
  EXPECT_FALSE(fs::exists(f.archivio / "engine"));
}

// ---- waits on stalled peers ----------------------------------------------------------------------

// Sends a command and comes back at once; the reply arrives in the future.
std::future<shell::Reply> launch(test::TestApp& app, const std::string& name, json args) {
  const cmd::CommandEntry* entry = &entry_of(name);
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  boost::asio::post(app.main_loop(), [&app, entry, request = test::json_request(name, std::move(args)), done]() mutable {
    cmd::run_entry(app, *entry, std::move(request), [done](shell::Reply r) { done->set_value(std::move(r)); });
  });
  return fut;
}

// Waits (by looking again, not by sleeping a fixed time) until `ready` holds, at most 20 s.
template <class F>
bool eventually(F ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// An engine whose answers never come, a release server whose manifest never comes and an engine that
// never prints its ready line: far more waits than the runtime has threads, and the other commands still
// answer at once; each stalled wait ends at its deadline with its text.
TEST(ArchivioWaits, StalledPeersHoldNoThreadAndEndAtTheirDeadlines) {
  Fixture f;
  auto& st = f.app->state;
  st.waits.engine_call = std::chrono::milliseconds(3000);
  st.waits.engine_ready = std::chrono::milliseconds(3000);
  st.waits.release_stall = std::chrono::seconds(3);
  test::HttpPeer engine, release;
  engine.route("/api/notebooks", {200, "", true, std::nullopt, {"[]"}, true});  // the head, then nothing
  release.route("/archivio/manifest.json", {200, "", true, std::nullopt, {"{"}, true});
  st.engine = archivio::Engine{engine.port(), "t", 0, nullptr};
  st.release_base = release.base();

  constexpr int kStalled = 12;  // the runtime has 4 threads, the blocking pool 4
  std::vector<std::future<shell::Reply>> calls, installs;
  for (int i = 0; i < kStalled; ++i)
    calls.push_back(launch(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}));
  ASSERT_TRUE(eventually([&] { return engine.requests().size() == kStalled; }));
  for (int i = 0; i < 4; ++i) installs.push_back(launch(*f.app, "archivio_install", {{"onProgress", f.app->new_channel()}}));
  ASSERT_TRUE(eventually([&] { return !release.requests().empty(); }));
  // An engine that never gets ready, started twice: the second waits for the first's turn.
  put(f.archivio / "engine/current", "0.2.0");
  put(f.archivio / "engine/0.2.0" / archivio::kEngineProgram, "#!/bin/sh\necho 'still loading' >&2\nexec sleep 60\n");
  fs::permissions(f.archivio / "engine/0.2.0" / archivio::kEngineProgram, fs::perms::owner_all);
  std::vector<std::future<shell::Reply>> starts;
  for (int i = 0; i < 2; ++i) starts.push_back(launch(*f.app, "archivio_start", {{"language", "it"}}));

  // Meanwhile every other command answers at once, on the runtime and on the main loop.
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    auto quick = launch(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/../x"}});
    ASSERT_EQ(quick.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "a runtime command waited";
    EXPECT_EQ(quick.get().error, "percorso non valido");
    auto file = launch(*f.app, "archivio_file", {{"id", "a b"}});
    ASSERT_EQ(file.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(file.get().error, "documento non valido");
    auto status = launch(*f.app, "archivio_status", json::object());
    ASSERT_EQ(status.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the main loop waited";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));

  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(c.get().error, "archivio: no answer within 3 s");
  }
  for (auto& i : installs) {
    ASSERT_EQ(i.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(i.get().error.find("too slow"), std::string::npos) << "curl's own words for a stalled transfer";
  }
  for (auto& s : starts) {
    ASSERT_EQ(s.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(s.get().error, "Il motore dell'Archivio non risponde: still loading");
  }
  EXPECT_TRUE(eventually([] { return archivio::transfers_running() == 0; })) << "abandoned transfers leave the loop";
}

// ---- adding files ----------------------------------------------------------------------------------

std::vector<fs::path> inbox(const fs::path& archivio) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(archivio / "data/inbox", ec))
    if (e.is_regular_file()) out.push_back(e.path());
  return out;
}

TEST(ArchivioAddFile, StartsTheEngineAddsTheCopyAndTagsItOnceRead) {
  Fixture f;
  f.install_engine();
  EXPECT_EQ(send(*f.app, "archivio_add_file", test::json_request("archivio_add_file", json::object())).error,
            "expected the file's bytes");
  auto reply = add(*f.app, "Contratto di fornitura con la ditta.\n",
                   {{"x-file-name", percent("CON.txt")},
                    {"x-tags", percent(R"(["Clienti","Fornitori","clienti"])")},
                    {"x-language", "en"}});
  ASSERT_TRUE(reply.error.empty()) << reply.error;
  EXPECT_TRUE(reply.value.is_null());
  // The engine was started in the add's language, and the copy lies in the inbox under its cleaned name.
  EXPECT_EQ(run(*f.app, "archivio_status", json::object()).value["running"], true);
  auto files = inbox(f.archivio);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "_CON.txt");
  EXPECT_EQ(files[0].parent_path().filename().string().size(), 16u);

  // The tagging task polls every 3 s: wait for the tags, then for the inbox copy to go.
  json doc;
  for (int i = 0; i < 200; ++i) {
    auto docs = f.documents();
    if (docs.size() == 1 && docs[0]["tags"].size() > 0) {
      doc = docs[0];
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(doc["status"], "ready");
  EXPECT_EQ(doc["tags"], json({"Clienti", "Fornitori", "clienti"}));
  for (int i = 0; i < 100 && !inbox(f.archivio).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(inbox(f.archivio).empty());

  // Tags that are not all strings give no tags; a kind the engine refuses is its text, and its copy goes.
  auto refused = add(*f.app, "bytes", {{"x-file-name", "programma.bin"}, {"x-tags", percent("[\"a\",1]")}});
  EXPECT_EQ(refused.error, "unsupported format");  // the engine runs in the first add's language
  EXPECT_TRUE(inbox(f.archivio).empty());
  run(*f.app, "archivio_stop", json::object());
}

TEST(ArchivioAddFile, TheInboxCopyStaysWhenTheEngineGoesAwayBeforeReadingIt) {
  Fixture f;
  f.install_engine();
  ASSERT_TRUE(add(*f.app, "testo", {{"x-file-name", "nota.txt"}}).error.empty());
  // Stopped before the task's first poll (3 s later): its request fails, and the copy is kept for a later add.
  run(*f.app, "archivio_stop", json::object());
  auto files = inbox(f.archivio);
  ASSERT_EQ(files.size(), 1u);
  // The task's poll fails at about 3 s; the copy is still there well after.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  EXPECT_TRUE(fs::exists(files[0]));
}

// Against a peer that speaks the engine's API: the answers that end an add before the tagging starts.
TEST(ArchivioAddFile, AnswersWithoutNotebookOrDocumentLeaveTheCopy) {
  struct Case {
    std::string notebooks, paths, error;
    bool copy_stays;
  } cases[] = {
      {"[]", "", "l'archivio non ha ancora un quaderno", true},
      {R"([{"id":7}])", "", "l'archivio non ha ancora un quaderno", true},
      {R"({"id":"n"})", "", "l'archivio non ha ancora un quaderno", true},
      {R"([{"id":"n"}])", R"([{"path":"x"}])", "il motore non ha restituito il documento", true},
      {R"([{"id":"n"}])", R"([{"error":"file troppo grande"}])", "file troppo grande", false},
      {R"([{"id":"n"}])", "not json", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notebooks + " " + c.paths);
    test::TempDir dir;
    test::HttpPeer peer;
    peer.route("/api/notebooks", {200, c.notebooks});
    peer.route("/api/notebooks/n/paths", {200, c.paths});
    auto r = platform::run_here(archivio::add_to_engine({peer.port(), "t"}, dir.path(), "bytes", "a.txt"));
    ASSERT_FALSE(r);
    if (!c.error.empty()) EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(inbox(dir.path()).size(), c.copy_stays ? 1u : 0u);
  }
}

// What the watch read through the relay: per request of the notebook's list, its `limit` and the number
// of documents its answer held.
struct ListRead {
  std::size_t limit = 0, offset = 0, records = 0;
};
std::vector<ListRead> list_reads(test::HttpPeer& relay, std::size_t from = 0) {
  std::vector<ListRead> out;
  auto all = relay.relayed();
  for (std::size_t i = from; i < all.size(); ++i) {
    const auto& [line, body] = all[i];
    if (line.find("/api/notebooks/") == std::string::npos || line.find("/documents?") == std::string::npos) continue;
    ListRead r;
    auto number = [&](const std::string& key) {
      auto at = line.find(key + "=");
      return at == std::string::npos ? std::size_t(-1) : std::stoul(line.substr(at + key.size() + 1));
    };
    r.limit = number("limit");
    r.offset = number("offset");
    auto list = json::parse(body, nullptr, false);
    r.records = list.is_array() ? list.size() : 0;
    out.push_back(r);
  }
  return out;
}

// A notebook of 1,500 documents before the added one, the real engine behind a relay that counts what the
// watch reads: each look costs one page, the first one a few single records more to find the list's end.
TEST(ArchivioAddFile, TheWatchReadsOnePageOfALargeNotebookPerLook) {
  test::TempDir root;
  for (auto d : {"data", "runtime", "models", "in", "archivio"}) fs::create_directories(root / d);
  std::string error;
  auto engine = test::EngineProcess::start(root.path(), "tok-watch", error);
  ASSERT_TRUE(error.empty()) << error;
  const std::string nb = engine.notebook();
  constexpr std::size_t kBefore = 1500, kPage = 100;
  std::vector<std::string> ids;
  for (std::size_t batch = 0; batch < kBefore; batch += 500) {
    json paths = json::array();
    for (std::size_t k = batch; k < batch + 500; ++k) {
      fs::path file = root / "in" / ("doc-" + std::to_string(k) + ".txt");
      put(file, "Documento " + std::to_string(k) + " del fornitore.\n");
      paths.push_back(file.string());
    }
    auto added = json::parse(engine.call("POST", "/api/notebooks/" + nb + "/paths", json{{"paths", paths}}.dump()).body);
    for (const auto& a : added) ids.push_back(a["document"]["id"].get<std::string>());
  }
  ASSERT_EQ(ids.size(), kBefore);

  test::HttpPeer relay;
  relay.relay_to(static_cast<std::uint16_t>(engine.port));
  const archivio::Connection through{relay.port(), engine.token};
  auto added = platform::run_here(
      archivio::add_to_engine(through, root / "archivio", "Contratto di fornitura.\n", "contratto.txt"));
  ASSERT_TRUE(added) << added.error();

  auto find = [&](const std::string& id, std::optional<std::size_t> near) {
    return platform::run_here(archivio::find_document(through, nb, id, near, kPage));
  };
  // Never seen: the end of the list, found with one-record pages, then the page ending there.
  std::size_t mark = relay.relayed().size();
  auto first = find(added->document, std::nullopt);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->index, kBefore);
  EXPECT_EQ((*first)->document["id"], added->document);
  auto reads = list_reads(relay, mark);
  ASSERT_FALSE(reads.empty());
  EXPECT_LE(reads.size(), 2u * 11 + 2) << "probes for the end of 1,501 documents";
  for (std::size_t i = 0; i + 1 < reads.size(); ++i) {
    EXPECT_EQ(reads[i].limit, 1u);
    EXPECT_LE(reads[i].records, 1u);
  }
  EXPECT_EQ(reads.back().limit, kPage);
  EXPECT_EQ(reads.back().records, kPage);

  // Seen before: one page. Then 150 documents before it go, and the pages before the first follow it.
  mark = relay.relayed().size();
  auto again = find(added->document, (*first)->index);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->index, kBefore);
  reads = list_reads(relay, mark);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].records, kPage);
  for (std::size_t k = 0; k < 150; ++k) ASSERT_EQ(engine.call("DELETE", "/api/documents/" + ids[k]).status, 200);
  mark = relay.relayed().size();
  auto moved = find(added->document, (*first)->index);
  ASSERT_TRUE(moved && *moved);
  EXPECT_EQ((*moved)->index, kBefore - 150);
  EXPECT_EQ(list_reads(relay, mark).size(), 2u);

  // A document that is gone: not found (the whole list read once, each page once), and an answer that is
  // not a list is an error.
  mark = relay.relayed().size();
  auto gone = find(ids[0], 0);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  std::size_t records = 0;
  for (const auto& r : list_reads(relay, mark)) records += r.records;
  EXPECT_EQ(records, kBefore - 150 + 1);
  EXPECT_FALSE(platform::run_here(archivio::find_document(through, "no-such-notebook", added->document, 3, kPage)));

  // The whole watch, polling every 100 ms until the engine has read the file: then the tags, and no copy.
  mark = relay.relayed().size();
  boost::asio::io_context runtime;
  archivio::TagPolls polls;
  polls.every = std::chrono::milliseconds(100);
  polls.page = kPage;
  archivio::tag_after_add(runtime, through, *added, {"Fornitori"}, polls);
  runtime.run();
  reads = list_reads(relay, mark);
  auto doc = find(added->document, std::nullopt);
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ((*doc)->document["status"], "ready");
  EXPECT_EQ((*doc)->document["tags"], json({"Fornitori"}));
  EXPECT_TRUE(inbox(root / "archivio").empty());
  std::size_t looks = 0, probes = 0;
  records = 0;
  for (const auto& r : reads) {
    if (r.limit != 1) EXPECT_EQ(r.records, kPage);
    records += r.records;
    (r.limit == 1 ? probes : looks) += 1;
  }
  EXPECT_LE(probes, 2u * 11 + 1);
  EXPECT_GE(looks, 1u);
  // Every look read one page; the whole list each time would have been 1,351 documents a look.
  EXPECT_LE(records, probes + looks * kPage) << looks << " looks";
  std::printf("the watch: %zu looks, %zu probes, %zu documents read (the whole list: %zu a look)\n", looks, probes,
              records, kBefore - 150 + 1);
}

// ---- local chat ------------------------------------------------------------------------------------

TEST(ArchivioLocalChat, RelaysTheEnginesEventsAndStopsNothingWhenOff) {
  Fixture f;
  EXPECT_EQ(run(*f.app, "archivio_local_chat", {{"notebook", "x"}, {"question", "q"}, {"onEvent", f.app->new_channel()}}).error,
            "Il motore dell'Archivio è spento");
  EXPECT_EQ(f.app->state.local_chat_generation.load(), 0u);
  EXPECT_TRUE(run(*f.app, "archivio_local_chat_stop", json::object()).value.is_null());
  EXPECT_EQ(f.app->state.local_chat_generation.load(), 1u);
  f.install_engine();
  ASSERT_TRUE(run(*f.app, "archivio_start", {{"language", "it"}}).error.empty());
  auto books = run(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}).value;
  auto channel = f.app->new_channel();
  auto reply = run(*f.app, "archivio_local_chat",
                   {{"notebook", books[0]["id"]}, {"question", "fornitura"}, {"chat", nullptr}, {"onEvent", channel}});
  ASSERT_TRUE(reply.error.empty()) << reply.error;
  auto events = f.app->channel_messages(channel["__tavloChannel"].get<std::uint64_t>());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["type"], "sources");
  EXPECT_EQ(events[1]["type"], "token");
  EXPECT_EQ(events.back()["type"], "done");
  EXPECT_TRUE(events.back()["chat_id"].is_string());
  // An unknown notebook: the engine's status and its text are the error.
  EXPECT_EQ(run(*f.app, "archivio_local_chat", {{"notebook", "nope"}, {"question", "q"}, {"onEvent", channel}}).error,
            "quaderno non trovato");
  run(*f.app, "archivio_stop", json::object());
}

TEST(ArchivioLocalChat, LinesAcrossPiecesAndAStopWithinItsCycle) {
  test::HttpPeer peer;
  const std::string e = "\xC3\xA8";  // è, split across two pieces below
  peer.route("/api/chat", {200, "", true, std::nullopt,
                           {"  data: {\"type\":\"token\",\"text\":\"" + e.substr(0, 1), e.substr(1) + "\"}\r\n",
                            "DATA: {\"type\":\"x\"}\ndata :{}\ndata:\ndata: nope\n\ndata:{\"type\":\"done\"}\n",
                            "data: {\"type\":\"late\"}"},
                           true});
  std::atomic<std::uint64_t> generation{0};
  std::mutex mu;
  std::vector<json> got;
  auto chat = std::async(std::launch::async, [&] {
    std::function<void(json)> take = [&](json v) {
      std::lock_guard g(mu);
      got.push_back(std::move(v));
    };
    auto r = platform::run_here(archivio::local_chat({peer.port(), "t"}, generation, "n", "q", std::nullopt, take));
    return r;
  });
  peer.release();
  peer.release();
  peer.release();
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard g(mu);
      if (got.size() == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The stream is held open: the stop, and the wake the stop command gives, end the chat at once.
  const auto stopped_at = std::chrono::steady_clock::now();
  generation.fetch_add(1);
  archivio::wake_transfers();
  ASSERT_EQ(chat.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(2));
  EXPECT_TRUE(chat.get());
  std::lock_guard g(mu);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], json({{"type", "token"}, {"text", e}}));
  EXPECT_EQ(got[1], json({{"type", "done"}}));
  EXPECT_EQ(json::parse(peer.bodies().at(0)), json({{"notebook_id", "n"}, {"question", "q"}, {"chat_id", nullptr}}));
}

TEST(ArchivioLocalChat, AnErrorStatusGivesItsBodyUnchanged) {
  test::HttpPeer peer;
  peer.route("/api/chat", {404, R"({"error":"nessun quaderno"})"});
  std::atomic<std::uint64_t> generation{0};
  std::function<void(json)> ignore = [](json) {};
  auto r = platform::run_here(archivio::local_chat({peer.port(), "t"}, generation, "n", "q", std::string("c1"), ignore));
  EXPECT_EQ(r.error(), R"({"error":"nessun quaderno"})");
  EXPECT_EQ(json::parse(peer.bodies().at(0))["chat_id"], "c1");
}

// ---- chat through Claude Code, reveal and forget ----------------------------------------------------

struct FakeCli {
  test::TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  FakeCli() {
    fs::copy_file(FAKE_CLAUDE, dir / "claude");
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
  }
  ~FakeCli() { ::setenv("PATH", old_path.c_str(), 1); }
  void script(const json& s) { put(dir / "claude.script.json", s.dump()); }
  std::vector<json> calls() {
    std::vector<json> out;
    std::ifstream in(dir / "claude.calls.jsonl");
    // A line still being appended by a run that is starting now is not a call yet.
    for (std::string line; std::getline(in, line);)
      if (auto j = json::parse(line, nullptr, false); !j.is_discarded()) out.push_back(std::move(j));
    return out;
  }
};

TEST(ArchivioChat, OneStreamedRunWithSixteenArgumentsAndTheEnginesToken) {
  Fixture f;
  FakeCli cli;
  std::vector<std::uint64_t> channels;
  auto chat = [&](json run) {
    auto ch = f.app->new_channel();
    channels.push_back(ch["__tavloChannel"].get<std::uint64_t>());
    return ::run(*f.app, "archivio_chat", {{"run", run}, {"onEvent", ch}});
  };
  json base = {{"text", "  Che cosa dice il contratto?"}, {"model", "haiku"}, {"conversation", "c-1"}, {"anonymize", false}};
  auto with = [&](const char* k, json v) {
    json r = base;
    r[k] = v;
    return r;
  };
  EXPECT_EQ(chat(with("text", " \n\t ")).error, "la domanda è vuota");
  EXPECT_EQ(chat(with("model", "Haiku")).error, "modello non valido");
  EXPECT_EQ(chat(base).error, "Il motore dell'Archivio è spento");
  EXPECT_TRUE(::run(*f.app, "archivio_chat", {{"run", {{"text", "x"}}}, {"onEvent", f.app->new_channel()}})
                  .error.starts_with("invalid args `run` for command `archivio_chat`: "));
  f.install_engine();
  ASSERT_TRUE(run(*f.app, "archivio_start", {{"language", "it"}}).error.empty());
  for (const json& bad : {json(""), json(std::string(65, 'a')), json("a_b")}) {
    json r = with("anonymize", true);
    r["conversation"] = bad;
    EXPECT_EQ(chat(r).error, "conversazione non valida");
  }
  EXPECT_FALSE(fs::exists(f.archivio / "anon"));

  const std::string token = f.app->state.engine->token;
  const auto port = f.app->state.engine->port;
  auto plain = chat(with("conversation", std::string(100, 'x')));
  ASSERT_TRUE(plain.error.empty()) << plain.error;
  json anon_run = with("anonymize", true);
  anon_run["terms"] = {"  Rossi  ", "", "a\nb", "Acme"};
  auto hidden = chat(anon_run);
  ASSERT_TRUE(hidden.error.empty()) << hidden.error;
  EXPECT_EQ(slurp(f.archivio / "anon/c-1.terms"), "Rossi\nAcme");
  EXPECT_EQ(test::wider_than_private(f.archivio / "anon"), std::vector<std::string>{}) << "the terms are the user's alone";
  for (int i = 0; i < 200 && cli.calls().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto calls = cli.calls();
  // The two runs start side by side: the plain one is the one without the map's path.
  std::stable_sort(calls.begin(), calls.end(), [](const json& a, const json& b) {
    auto anon = [](const json& c) { return c["argv"].dump().find("--anon-map") != std::string::npos; };
    return !anon(a) && anon(b);
  });
  ASSERT_EQ(calls.size(), 2u) << f.app->wait_channel(channels.back(), [](const auto& v) { return !v.empty(); }).size() << " "
                              << json(f.app->channel_messages(channels.back())).dump();
  const std::string engine = (f.archivio / "engine/0.2.0" / archivio::kEngineProgram).string();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& c = calls[i];
    EXPECT_EQ(c["shape"], "archivio-chat");
    ASSERT_EQ(c["argv"].size(), 16u);
    EXPECT_EQ(c["stdin"], "  Che cosa dice il contratto?");
    EXPECT_EQ(c["env"]["TAVLO_ARCHIVIO_TOKEN"], token);
    EXPECT_EQ(c["cwd"], archivio::chat_folder().string());
    std::string args = c["argv"].dump();
    EXPECT_EQ(args.find(token), std::string::npos);
    std::string prompt = archivio::kChatPrompt;
    json mcp = {"mcp", "--port", std::to_string(port)};
    if (i == 1) {
      prompt += archivio::kAnonNotice;
      for (const std::string extra : {std::string("--anon-map"), (f.archivio / "anon/c-1.json").string(),
                                      std::string("--anon-terms"), (f.archivio / "anon/c-1.terms").string()})
        mcp.push_back(extra);
    }
    const std::string config = R"({"mcpServers":{"archivio":{"args":)" + mcp.dump() + R"(,"command":)" + json(engine).dump() +
                               R"(,"env":{"TAVLO_ARCHIVIO_TOKEN":"${TAVLO_ARCHIVIO_TOKEN}"},"type":"stdio"}}})";
    EXPECT_EQ(c["argv"], json({"-p", "--output-format", "stream-json", "--verbose", "--no-session-persistence",
                               "--strict-mcp-config", "--mcp-config", config, "--append-system-prompt", prompt, "--model",
                               "haiku", "--tools", "", "--allowedTools", "mcp__archivio"}));
  }
  EXPECT_EQ(std::string(archivio::kChatPrompt).size(), 482u);
  EXPECT_EQ(std::string(archivio::kAnonNotice).size(), 378u);
  run(*f.app, "archivio_stop", json::object());
}

TEST(ArchivioReveal, PutsTheMapsValuesBackAndForgetRemovesBothFiles) {
  Fixture f;
  auto reveal = [&](const std::string& conv, const std::string& text) {
    return run(*f.app, "archivio_reveal", {{"conversation", conv}, {"text", text}});
  };
  auto none = reveal("c-2", "Offerta [AZIENDA_1]");
  EXPECT_EQ(none.value, json({{"text", "Offerta [AZIENDA_1]"}, {"hidden", 0}}));
  EXPECT_TRUE(fs::is_directory(f.archivio / "anon"));
  struct Case {
    std::string map, text, out;
    int hidden;
  } cases[] = {
      {R"({"entries":[{"token":"[AZIENDA_1]","real":"Acme"},{"token":"[RISERVATO_1]","real":"Progetto Orione"}]})",
       "Offerta [AZIENDA_1] per [RISERVATO_1], [AZIENDA_1] e [PERSONA_7]", "Offerta Acme per Progetto Orione, Acme e [PERSONA_7]", 2},
      {R"({"entries":[{"token":"[A_1]","real":5},{"real":"x"},{"token":"[B_1]","real":"B"},{"token":"[B_1]","real":"B"}]})",
       "[A_1] [B_1]", "[A_1] B", 2},
      {R"({"entries":[{"token":"[P_1]","real":"see [P_2]"},{"token":"[P_2]","real":"two"}]})", "[P_1]", "see two", 2},
      {R"({"entries":[{"token":"","real":"x"}]})", "ab", "ab", 1},
      {R"({"entries":[)", "[X_1]", "[X_1]", 0},
      {R"([1,2])", "[X_1]", "[X_1]", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    put(f.archivio / "anon/c-2.json", c.map);
    auto r = reveal("c-2", c.text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.value["text"], c.out);
    EXPECT_EQ(r.value["hidden"], c.hidden);
    EXPECT_EQ(r.value.begin().key(), "hidden");  // nlohmann's map sorts: the raw reply keeps text first
  }
  EXPECT_EQ(reveal("c 2", "x").error, "conversazione non valida");
  put(f.archivio / "anon/c-2.terms", "Acme");
  EXPECT_TRUE(run(*f.app, "archivio_forget", {{"conversation", "c 2"}}).value.is_null());
  EXPECT_TRUE(fs::exists(f.archivio / "anon/c-2.json"));
  EXPECT_TRUE(run(*f.app, "archivio_forget", {{"conversation", "c-2"}}).error.empty());
  EXPECT_FALSE(fs::exists(f.archivio / "anon/c-2.json"));
  EXPECT_FALSE(fs::exists(f.archivio / "anon/c-2.terms"));
  EXPECT_TRUE(run(*f.app, "archivio_forget", {{"conversation", "c-2"}}).error.empty());
}

// ---- auto-tagging ----------------------------------------------------------------------------------

TEST(ArchivioAutotag, TagsFromTheScriptedCliWithTheRealValuesBack) {
  Fixture f;
  FakeCli cli;
  auto tag = [&](const std::string& doc, json keep = nullptr, json terms = nullptr, std::string lang = "it") {
    return run(*f.app, "archivio_autotag", {{"document", doc}, {"language", lang}, {"keep", keep}, {"terms", terms}});
  };
  for (const char* bad : {"", "a_b", "a b"}) EXPECT_EQ(tag(bad).error, "documento non valido");
  EXPECT_EQ(tag("abc").error, "Il motore dell'Archivio è spento");
  f.install_engine();
  ASSERT_TRUE(add(*f.app, "Offerta della ACME S.r.l. per il Progetto Orione, referente Ing. Carlo Neri.\n",
                  {{"x-file-name", "offerta.txt"}})
                  .error.empty());
  json doc;
  for (int i = 0; i < 200; ++i) {
    auto docs = f.documents();
    if (docs.size() == 1 && docs[0]["status"] == "ready") {
      doc = docs[0];
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(doc["status"], "ready");
  const std::string id = doc["id"];
  // An engine failure is the engine's own text, not "nothing to tag".
  EXPECT_EQ(tag("missing-doc").error, "documento non trovato");

  const json answer = {{"autotag",
                        {{"do", json::array({{{"out", json({{"type", "result"},
                                                            {"result", R"(Ecco: {"tags": ["fattura", "[AZIENDA_1]", 3, "[RISERVATO_1]"], "summary": "Offerta di [AZIENDA_1] a [PERSONA_1]."} fine)"}})
                                                         .dump()}}})}}}};
  cli.script(answer);
  auto r = tag(id, {"Fattura", "fattura"}, {"Progetto Orione"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.value, true);
  auto calls = cli.calls();
  ASSERT_FALSE(calls.empty());
  const std::string prompt = calls.back()["stdin"];
  EXPECT_TRUE(prompt.starts_with("Leggi il documento qui sotto")) << prompt;
  EXPECT_NE(prompt.find("in italiano."), std::string::npos);
  EXPECT_EQ(prompt.find("ACME"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("Orione"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("Carlo"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("\n\nTitolo: offerta.txt\n\n"), std::string::npos) << prompt;
  auto tagged = f.documents()[0];
  EXPECT_EQ(tagged["tags"], json({"Fattura", "fattura", "ACME S.r.l", "Progetto Orione"}));
  EXPECT_EQ(tagged["summary"], "Offerta di ACME S.r.l a Ing. Carlo Neri.");
  // Summarised already: false without a run.
  const auto runs = cli.calls().size();
  EXPECT_EQ(tag(id).value, false);
  EXPECT_EQ(cli.calls().size(), runs);

  // An answer without an object.
  run(*f.app, "archivio_api", {{"method", "POST"}, {"path", "/api/documents/" + id + "/tags"},
                               {"body", {{"tags", json::array()}, {"summary", ""}}}});
  cli.script({{"autotag", {{"do", json::array({{{"out", "} nessun oggetto {"}}})}}}});
  EXPECT_EQ(tag(id, nullptr, nullptr, "EN").error, "risposta senza JSON");
  EXPECT_NE(cli.calls().back()["stdin"].get<std::string>().find("in italiano."), std::string::npos);

  // Tags the document got after the page read it (an add's, which the page's `keep` does not hold yet)
  // stay beside the ones the run finds.
  run(*f.app, "archivio_api", {{"method", "POST"}, {"path", "/api/documents/" + id + "/tags"},
                               {"body", {{"tags", {"Analisi processi", "Studio Bianchi"}}, {"summary", ""}}}});
  cli.script(answer);
  r = tag(id, json::array(), {"Progetto Orione"});
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(f.documents()[0]["tags"], json({"Analisi processi", "Studio Bianchi", "fattura", "ACME S.r.l", "Progetto Orione"}));
  run(*f.app, "archivio_stop", json::object());
}

}  // namespace

#include "support/hostile_paths.hpp"

namespace {

// Every name and id the page gives the archive's commands, from the one table of hostile components.
TEST(ArchivioHostileInput, NamesAndIdsStayInsideTheirFolders) {
  Fixture f;
  f.install_engine();
  ASSERT_TRUE(run(*f.app, "archivio_start", {{"language", "it"}}).error.empty());
  const fs::path outside = f.archivio / "data/sentinel.txt";
  put(outside, "keep");
  put(f.archivio / "secret-map.json", R"({"entries":[{"token":"[X_1]","real":"segreto"}]})");
  fs::create_directories(f.archivio / "anon");
  // A link where a conversation's files would be: neither read through nor written through.
  fs::create_symlink(f.archivio / "secret-map.json", f.archivio / "anon" / (std::string(test::kHostileLink) + ".json"));
  fs::create_symlink(outside, f.archivio / "anon" / (std::string(test::kHostileLink) + ".terms"));
  // Components that no request line may carry as they are.
  auto refused_as_written = [](const std::string& t) {
    return t.find("..") != std::string::npos || t.find_first_of(std::string("#\\ \0", 4)) != std::string::npos;
  };
  for (const auto& c : test::hostile_components()) {
    SCOPED_TRACE(c.label);
    // The file's name: cleaned into one name inside its own inbox folder.
    auto added = add(*f.app, "testo", {{"x-file-name", test::header_form(c.text + "/../sentinel.txt")}});
    EXPECT_TRUE(added.error.empty() || added.error == "formato non supportato") << added.error;
    for (const auto& file : inbox(f.archivio))
      EXPECT_EQ(file.parent_path().parent_path(), f.archivio / "data/inbox") << file;
    // Ids: only letters, digits and hyphens ever reach a path or the engine.
    const bool plain_id = c.text == test::kHostileLink;
    auto revealed = run(*f.app, "archivio_reveal", {{"conversation", c.text}, {"text", "[X_1]"}});
    if (plain_id) EXPECT_EQ(revealed.value["text"], "[X_1]");
    else EXPECT_EQ(revealed.error, "conversazione non valida");
    EXPECT_TRUE(run(*f.app, "archivio_forget", {{"conversation", c.text}}).error.empty());
    auto chat = run(*f.app, "archivio_chat", {{"run", {{"text", "q"}, {"model", "haiku"}, {"conversation", c.text},
                                                       {"anonymize", true}, {"terms", {"Acme"}}}},
                                              {"onEvent", f.app->new_channel()}});
    EXPECT_FALSE(chat.error.empty());  // a bad id, or the link in the way (no CLI is started either way)
    if (!plain_id) {
      EXPECT_EQ(run(*f.app, "archivio_file", {{"id", c.text}}).error, "documento non valido");
      EXPECT_EQ(run(*f.app, "archivio_autotag", {{"document", c.text}, {"language", "it"}}).error, "documento non valido");
    }
  }
  EXPECT_EQ(slurp(outside), "keep");
  EXPECT_EQ(slurp(f.archivio / "secret-map.json"), R"({"entries":[{"token":"[X_1]","real":"segreto"}]})");
  run(*f.app, "archivio_stop", json::object());
}

}  // namespace

#include "shell/capabilities.hpp"

namespace {

// The proxy reads a path as the request that libcurl builds from it: a fragment, a query or an escape
// never hides the route from the check, and no file the page names reaches the engine. Methods are
// taken exactly.
TEST(ArchivioProxyPaths, HostileComponentsAndMethods) {
  Fixture f;
  f.install_engine();
  ASSERT_TRUE(run(*f.app, "archivio_start", {{"language", "it"}}).error.empty());
  const fs::path secret = f.dir / "secret.txt";
  put(secret, "riservato");
  shell::clear_picked_paths();
  const std::string nb = run(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}).value[0]["id"];
  const std::string base = "/api/notebooks/" + nb;
  const json body = {{"paths", {secret.string()}}};
  // The forms the engine once read the file through.
  for (const char* tail : {"/paths#", "/paths#x", "/paths#?", "/paths?#", "/paths?x#y"})
    EXPECT_EQ(run(*f.app, "archivio_api", {{"method", "POST"}, {"path", base + tail}, {"body", body}}).error,
              "percorso non valido")
        << tail;
  // Components that no request line may carry as they are.
  auto refused_as_written = [](const std::string& t) {
    return t.find("..") != std::string::npos || t.find_first_of(std::string("#\\ \0", 4)) != std::string::npos;
  };
  for (const auto& c : test::hostile_components()) {
    SCOPED_TRACE(c.label);
    for (const std::string& path : {base + "/paths" + c.text, base + "/" + c.text + "/paths", base + "/" + c.text,
                                    "/api/" + c.text + "/notebooks/" + nb + "/paths", base + "/p" + c.text + "aths"}) {
      auto r = run(*f.app, "archivio_api", {{"method", "POST"}, {"path", path}, {"body", body}});
      EXPECT_FALSE(r.error.empty()) << path << " -> " << r.value.dump();
      if (refused_as_written(c.text)) EXPECT_EQ(r.error, "percorso non valido") << path;
    }
    auto got = run(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks/" + c.text}});
    if (refused_as_written(c.text)) EXPECT_EQ(got.error, "percorso non valido");
  }
  // Whatever was tried, the engine never took the file in.
  for (const auto& d : f.documents()) EXPECT_NE(d["orig_path"], json(secret.string())) << d.dump();
  const std::vector<std::string> methods = {"get", "Get", "GET ", " GET", "GET\r\nX-Evil: 1", std::string("POST\0", 5),
                                            "PUT", "PATCH", "HEAD", "OPTIONS", "CONNECT", "TRACE", "", "DELETE\n"};
  for (const auto& m : methods)
    EXPECT_EQ(run(*f.app, "archivio_api", {{"method", m}, {"path", "/api/notebooks"}}).error, "metodo non valido") << m;
  run(*f.app, "archivio_stop", json::object());
}

// The page can hand the engine only files the open dialog returned in this run, or the native side's
// own inbox copies: never any file it names.
TEST(ArchivioProxyPaths, OnlyPathsTheOpenDialogReturnedReachTheEngine) {
  Fixture f;
  f.install_engine();
  ASSERT_TRUE(run(*f.app, "archivio_start", {{"language", "it"}}).error.empty());
  put(f.dir / "picked/nota.txt", "scelta dall'utente");
  put(f.dir / "picked/altra.txt", "non scelta");
  put(f.dir / "elsewhere.txt", "segreta");
  shell::clear_picked_paths();
  shell::add_picked_path(f.dir / "picked/nota.txt");
  const std::string nb = run(*f.app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}).value[0]["id"];
  auto paths = [&](json list) {
    return run(*f.app, "archivio_api",
               {{"method", "POST"}, {"path", "/api/notebooks/" + nb + "/paths"}, {"body", {{"paths", list}}}});
  };
  auto ok = paths({(f.dir / "picked/nota.txt").string()});
  ASSERT_TRUE(ok.error.empty()) << ok.error;
  EXPECT_TRUE(ok.value[0].contains("document")) << ok.value.dump();
  for (const json& bad : {json::array({(f.dir / "elsewhere.txt").string()}),
                          json::array({(f.dir / "picked/nota.txt").string(), (f.dir / "picked/altra.txt").string()}),
                          json::array({(f.dir / "picked").string()}), json::array({1}), json::array({"/etc/passwd"})})
    EXPECT_EQ(paths(bad).error, "percorso non valido") << bad.dump();
  // A body without its list is refused too.
  EXPECT_EQ(run(*f.app, "archivio_api", {{"method", "POST"}, {"path", "/api/notebooks/" + nb + "/paths"}}).error,
            "percorso non valido");
  shell::clear_picked_paths();
  run(*f.app, "archivio_stop", json::object());
}

}  // namespace

// The engine that the sync switch starts runs its own Syncthing, which listens on every interface: in a
// namespace of its own, that is this test's loopback alone.
int main(int argc, char** argv) {
  tavlo::test::reenter_in_loopback_namespace(argc, argv, true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
