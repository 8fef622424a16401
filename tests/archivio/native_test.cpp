// The native side of the archive against the real engine: the folder checks, the engine start and its
// ready handshake, the proxy's path and method rules, and files byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/io_context.hpp>

#include "archivio/documents.hpp"
#include "archivio/engine.hpp"
#include "archivio/folders.hpp"
#include "archivio/install.hpp"
#include "archivio/proxy.hpp"
#include "archivio/release.hpp"
#include "archivio/status.hpp"
#include "http_peer.hpp"
#include "modes.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tavlo::archivio;

namespace {

// Creates missing parent folders and replaces what the file held. The stream is a temporary that
// closes at the end of its statement, so the bytes are written out before a command reads them.
// New files get no execute bit.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class ArchivioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so each test of the fixture has a tree of its own, and
    // the process id keeps parallel runs apart.
    root_ = fs::temp_directory_path() / ("tavlo-archivio-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    dir_ = archivio_dir(root_);
    // The loop runs on its own thread for the whole test. `work_` keeps run() from returning while
    // no coroutine is waiting.
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    // The order matters: stop_engine is a coroutine and needs the loop still running, and the tree
    // goes last, when the engine that writes to it is stopped and the loop thread has ended.
    now(stop_engine(state_));
    work_.reset();
    io_.stop();
    thread_.join();
    // With an error code, a removal that fails does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The engine built by this project, installed as the given version.
  void install_engine(const std::string& version = "0.1.0") {
    fs::create_directories(dir_ / "engine" / version);
    // copy_file refuses an existing target, so a version can be installed once per tree.
    fs::copy_file(TAVLO_ENGINE, dir_ / "engine" / version / kEngineProgram);
    // The trailing newline is deliberate: the marker's reader has to strip white space, as the
    // folder checks below show with " 1.4.0 \r\n".
    put(dir_ / "engine" / "current", version + "\n");
  }

  // Runs a command's coroutine on the fixture's loop and waits for its end.
  template <class T>
  T now(boost::asio::awaitable<T> task) {
    // Blocks the test's thread until the coroutine ends, so references to the caller's locals stay
    // valid meanwhile. An exception in the task comes out of get(). Calling this on the loop's own
    // thread would wait forever.
    return boost::asio::co_spawn(io_, std::move(task), boost::asio::use_future).get();
  }

  fs::path root_, dir_;
  Archivio state_;
  boost::asio::io_context io_;
  // Built from `io_`, so it must be declared after it.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  std::thread thread_;
};

// The tree is built up one file at a time, so each check that fails can be put down to the one
// piece still missing.
TEST_F(ArchivioTest, FolderChecksReadTheMarkersAsTheyAre) {
  EXPECT_EQ(dir_, root_ / "archivio");
  EXPECT_FALSE(engine_exe(dir_));
  put(dir_ / "engine/current", " 1.4.0 \r\n");
  EXPECT_FALSE(engine_exe(dir_)) << "no executable in the version folder";
  put(dir_ / "engine/1.4.0" / kEngineProgram, "x");
  auto e = engine_exe(dir_);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->version, "1.4.0");
  EXPECT_EQ(e->folder, dir_ / "engine/1.4.0");
  // A marker that is a path, or that is not UTF-8, names no version: it could otherwise lead out
  // of the engine folder.
  for (std::string bad : {"..", "../x", "a/b", "\xff\xfe"}) {
    put(dir_ / "engine/current", bad);
    EXPECT_FALSE(engine_exe(dir_)) << bad;
  }

  // The marker holds the model's file name, and the model itself lies in models/. With both there,
  // the missing program is the one thing that makes audio_ready false.
  put(dir_ / "audio/ready", "ggml-base.bin\n");
  put(dir_ / "models/ggml-base.bin", "m");
  EXPECT_FALSE(audio_ready(dir_)) << "no whisper-cli";
  put(dir_ / "audio" / kAudioProgram, "x");
  EXPECT_TRUE(audio_ready(dir_));

  // Three states: no marker, a marker whose model file is missing, and both, when the name from
  // the marker is returned.
  EXPECT_FALSE(local_model(dir_));
  put(dir_ / "local/ready", "chat.gguf");
  EXPECT_FALSE(local_model(dir_)) << "the model file is missing";
  put(dir_ / "models/chat.gguf", "12345");
  EXPECT_EQ(local_model(dir_), "chat.gguf");
  // The size is compared too: the file has 5 bytes, so 5 matches and 6 does not. A missing file is
  // not taken for one of size 0.
  EXPECT_TRUE(model_present(dir_ / "models", {"chat.gguf", 5, ""}));
  EXPECT_FALSE(model_present(dir_ / "models", {"chat.gguf", 6, ""}));
  EXPECT_FALSE(model_present(dir_ / "models", {"none.gguf", 0, ""}));

  // Asking for the files also creates anon/, so a caller can write to either path at once.
  auto files = conversation_files(dir_, "conv-1");
  ASSERT_TRUE(files);
  EXPECT_EQ(files->first, dir_ / "anon/conv-1.json");
  EXPECT_EQ(files->second, dir_ / "anon/conv-1.terms");
  EXPECT_TRUE(fs::is_directory(dir_ / "anon"));
}

TEST(ArchivioMemory, MeminfoGivesWholeGibibytes) {
  struct Case {
    std::string text;
    std::uint64_t gb;
  };
  // kB are divided by 1048576 and rounded down: 16777216 gives 16, while 33554431, one short of 32
  // GiB, gives 31. A missing line, another unit, a negative number, a word or a number too large
  // for the type gives 0. The line need not come first or end in a newline.
  std::vector<Case> cases = {{"MemTotal:       16777216 kB\nMemFree: 1 kB\n", 16},
                             {"MemFree: 1 kB\nMemTotal: 33554431 kB\n", 31},
                             {"MemTotal: 8388608 kB", 8},
                             {"MemTotal: 1048575 kB\n", 0},
                             {"MemTotal: -5 kB\n", 0},
                             {"MemTotal: lots kB\n", 0},
                             {"MemTotal: 16777216 MB\n", 0},
                             {"MemTotal: 99999999999999999999999 kB\n", 0},
                             {"", 0},
                             {"MemFree: 16777216 kB\n", 0}};
  for (const auto& c : cases) EXPECT_EQ(ram_gb_from_meminfo(c.text), c.gb) << c.text;
  // The plus turns the lambda into a plain function pointer, which stands in for the real source:
  // 25165824 / 1048576 = 24. The call after it reads this machine's own memory.
  EXPECT_EQ(total_ram_gb(+[] { return std::string("MemTotal: 25165824 kB\n"); }), 24u);
  EXPECT_GT(total_ram_gb(), 0u);
}

TEST(ArchivioProxy, PathRules) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // The dots are refused plain, percent-encoded in either case, half encoded, and encoded twice
  // (%252e becomes %2e, then a dot). The case with a NUL states its length, 8, because a string
  // built from the bare literal would end at the NUL. "/apix" and "/API" show that the prefix is
  // matched with its slash and its case.
  std::vector<Case> cases = {{"/api/notebooks", true},
                             {"/api/search?mode=keyword&q=art.%201.3", true},
                             {"/api/notebooks?", true},
                             // Two dots anywhere, the query included.
                             {"/api/search?mode=keyword&q=art.%201..3", false},
                             {"/api/search?q=..", false},
                             // What follows "#" never reaches the engine: the path is judged as it is sent.
                             {"/api/notebooks/x/paths#", false},
                             {"/api/notebooks/x/paths#x", false},
                             {"/api/notebooks/x/paths#?", false},
                             {"/api/notebooks?#", false},
                             {"/api/a b", false},
                             {"/api/a\tb", false},
                             {"/api/../etc", false},
                             {"/api/notebooks/..", false},
                             {"/api/%2e%2e/x", false},
                             {"/api/%2E%2E/x", false},
                             {"/api/.%2e/x", false},
                             {"/api/%2e./x", false},
                             {"/api/%252e%252e/x", false},
                             {"/api/a\\..\\b", false},
                             {"/api/a%5cb", false},
                             {std::string("/api/a\0b", 8), false},
                             {"/api/a%00b", false},
                             {"/API/notebooks", false},
                             {"api/notebooks", false},
                             {"/apix/notebooks", false},
                             {"/ap", false},
                             {"", false}};
  for (const auto& c : cases) EXPECT_EQ(api_path_allowed(c.path), c.allowed) << c.path;
}

// An answer without a body names its status with the standard reason phrase, whatever the code.
TEST_F(ArchivioTest, AnswersWithoutABodyNameTheirStatus) {
  // Local to the test body, so the peer is gone by the time TearDown calls stop_engine on the slot
  // filled below.
  tavlo::test::HttpPeer peer;
  {
    // The commands below run on the loop's thread and look at the same slot, so it is filled under
    // its lock.
    std::lock_guard g(state_.slot_lock);
    // Puts the peer in the engine's place without starting a process: the proxy takes the port and
    // token from the slot and talks to whatever listens there.
    state_.engine = Engine{peer.port(), "t", 0, nullptr};
  }
  // The peer sends "X" as the reason for every status, so these words can't come off the wire;
  // they are looked up from the code. 599 has no standard name and gets the placeholder.
  const std::pair<int, const char*> cases[] = {{404, "archivio: 404 Not Found"},
                                                {418, "archivio: 418 I'm a teapot"},
                                                {451, "archivio: 451 Unavailable For Legal Reasons"},
                                                {507, "archivio: 507 Insufficient Storage"},
                                                {599, "archivio: 599 <unknown status code>"}};
  for (auto [code, text] : cases) {
    peer.route("/api/answer", {code, ""});
    // The file route does have a body, yet the error must be the same text, so an error body is
    // not passed on as the document's bytes or as its message.
    peer.route("/api/documents/d1/file", {code, "a body the file command never reads"});
    EXPECT_EQ(now(archivio_api(state_, "GET", "/api/answer", std::nullopt)).error(), text);
    EXPECT_EQ(now(archivio_file(state_, "d1")).error(), text);
  }
}

TEST(ArchivioProxy, TokensAndReadyLines) {
  auto a = new_token(), b = new_token();
  // 48 hex digits stand for 24 bytes.
  EXPECT_EQ(a.size(), 48u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct Case {
    std::string line;
    std::optional<std::uint16_t> port;
  };
  // The port must be a JSON integer that fits 16 bits: 70000 is above 65535, and a string, a
  // fraction or a negative number doesn't count. Key order, extra keys and outer spaces don't
  // matter. Plain text and JSON that is no object give no port and must not throw, since an engine
  // may print other lines first.
  std::vector<Case> cases = {{R"({"event":"ready","port":8080})", 8080},
                             {R"(  {"port":1,"event":"ready","x":2} )", 1},
                             {R"({"event":"ready","port":"8080"})", std::nullopt},
                             {R"({"event":"ready","port":-1})", std::nullopt},
                             {R"({"event":"ready","port":8080.5})", std::nullopt},
                             {R"({"event":"ready","port":70000})", std::nullopt},
                             {R"({"event":"started","port":80})", std::nullopt},
                             {"starting up", std::nullopt},
                             {"[1,2]", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ready_port(c.line), c.port) << c.line;
}

TEST_F(ArchivioTest, EngineArgumentsFollowTheMarkers) {
  install_engine();
  auto folder = dir_ / "engine/0.1.0";
  // The arguments present in all cases. The checks compare whole vectors, so the order counts as
  // well as the content.
  auto base = [&](const char* lang) {
    return std::vector<std::string>{"serve", "--language", lang, "--data", (dir_ / "data").string(), "--runtime",
                                    folder.string(), "--models", (dir_ / "models").string()};
  };
  EXPECT_EQ(engine_args(dir_, folder, "en"), base("en"));
  // Only the exact "en" chooses English; other case, a region, a space or another language falls
  // back to Italian.
  for (std::string lang : {"EN", "en-GB", " en", "", "it", "fr"}) EXPECT_EQ(engine_args(dir_, folder, lang), base("it")) << lang;
  // The chat model needs the marker, its file and the switch local/on. The first two are set here,
  // and the switch follows after the check that they are not enough.
  put(dir_ / "local/ready", "chat.gguf");
  put(dir_ / "models/chat.gguf", "m");
  EXPECT_EQ(engine_args(dir_, folder, "it"), base("it")) << "no local/on";
  put(dir_ / "local/on", "");
  fs::create_directories(dir_ / "data/sync-on");  // a folder, not the marker
  auto with_chat = base("it");
  with_chat.insert(with_chat.end(), {"--chat-model", "chat.gguf"});
  EXPECT_EQ(engine_args(dir_, folder, "it"), with_chat);
  fs::remove(dir_ / "data/sync-on");
  put(dir_ / "data/sync-on", "");
  // The audio marker names the chat model's file because that one already exists in models/; the
  // check asks for a present file, not for a certain kind of model.
  put(dir_ / "audio/ready", "chat.gguf");
  put(dir_ / "audio" / kAudioProgram, "x");
  auto all = base("it");
  // The groups have a fixed order: audio, then the chat model, then sync. Sync appears now because
  // data/sync-on has become a regular file.
  all.insert(all.end(), {"--audio", (dir_ / "audio").string(), "--chat-model", "chat.gguf", "--sync",
                         (dir_ / "data/sync").string()});
  EXPECT_EQ(engine_args(dir_, folder, "it"), all);
}

TEST_F(ArchivioTest, StartsTheRealEngineOnceAndProxiesItsApi) {
  // With nothing installed, these calls fix the order of the checks: a bad path is refused before
  // the engine is looked for, but a bad method only after it, so PUT reports the engine as off.
  EXPECT_EQ(now(start_engine(state_, io_, dir_, "it")).error(), "Il motore dell'Archivio non è installato");
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/notebooks", std::nullopt)).error(), kEngineOff);
  EXPECT_EQ(now(archivio_api(state_, "PUT", "/api/notebooks", std::nullopt)).error(), kEngineOff) << "the engine is checked first";
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/%2e%2e/x", std::nullopt)).error(), "percorso non valido");
  EXPECT_EQ(now(archivio_file(state_, "abc")).error(), kEngineOff);
  install_engine();

  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  auto first = engine_connection(state_);
  ASSERT_TRUE(first);
  // The length is that of new_token: each start makes its own token, and the requests use the one
  // kept in the slot.
  EXPECT_EQ(first->token.size(), 48u);
  // A second start while it runs changes nothing.
  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "en")));
  // The same port and token prove that it is still the same engine; the other language passed to
  // the second start has no effect.
  EXPECT_EQ(engine_connection(state_)->port, first->port);
  EXPECT_EQ(engine_connection(state_)->token, first->token);
  EXPECT_TRUE(engine_running(state_));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "data/engine.log"));

  auto notebooks = now(archivio_api(state_, "GET", "/api/notebooks", std::nullopt));
  ASSERT_TRUE(notebooks) << notebooks.error();
  ASSERT_TRUE(notebooks->is_array());
  // A fresh archive already has a first notebook, so the test can add to it without creating one.
  std::string nb = (*notebooks)[0]["id"];
  // Methods are compared by case, so "get" is refused even though "GET" on the same path has just
  // worked.
  EXPECT_EQ(now(archivio_api(state_, "get", "/api/notebooks", std::nullopt)).error(), "metodo non valido");
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/nothing", std::nullopt)).error(), "non trovato");
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/search?mode=keyword&q=art.%201.3", std::nullopt)).value(), json::array());
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/search?mode=keyword&q=art.%201..3", std::nullopt)).error(),
            "percorso non valido");

  // The engine reads only paths the native side vouches for.
  fs::create_directories(root_ / "picked");
  auto pdf = tavlo::test::make_pdf({"Verbale della riunione"});
  put(root_ / "picked/verbale.pdf", pdf);
  json body = {{"paths", {(root_ / "picked/verbale.pdf").string()}}};
  // The refusal comes before the path is remembered. The very same request passes after
  // remember_readable_path, so that call is what makes the difference, not the body or the
  // notebook.
  EXPECT_EQ(now(archivio_api(state_, "POST", "/api/notebooks/" + nb + "/paths", body)).error(), "percorso non valido");
  remember_readable_path((root_ / "picked/verbale.pdf").string());
  auto added = now(archivio_api(state_, "POST", "/api/notebooks/" + nb + "/paths", body));
  ASSERT_TRUE(added) << added.error();
  // The answer is a list with one entry per path sent, each with its document inside.
  std::string id = (*added)[0]["document"]["id"];
  auto file = now(archivio_file(state_, id));
  ASSERT_TRUE(file) << file.error();
  // The comparison is of the whole content, zero bytes included, since both sides are strings with
  // a length.
  EXPECT_EQ(*file, pdf);
  // An id with path characters and an empty id are refused as invalid. "nessuno" is well formed,
  // so it goes to the engine, and the 404 comes back by its status.
  EXPECT_EQ(now(archivio_file(state_, "../x")).error(), "documento non valido");
  EXPECT_EQ(now(archivio_file(state_, "")).error(), "documento non valido");
  EXPECT_EQ(now(archivio_file(state_, "nessuno")).error(), "archivio: 404 Not Found");
  EXPECT_EQ(now(archivio_api(state_, "DELETE", "/api/documents/" + id, std::nullopt)).value()["deleted"], true);

  // Stopped, the engine is off; a new start brings a new token.
  now(stop_engine(state_));
  EXPECT_EQ(engine_connection(state_).error(), kEngineOff);
  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  // The old token ends with the old engine, so a caller must ask for the connection again after a
  // restart. The notebook's id is the same because the data folder outlives the process.
  EXPECT_NE(engine_connection(state_)->token, first->token);
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/notebooks", std::nullopt)).value()[0]["id"], nb);
}

TEST_F(ArchivioTest, AnEngineThatDiesBeforeItsReadyLineFailsAtOnceWithItsLastWords) {
  struct Case {
    std::string script;
    std::string error;
  };
  // The message ends with the last line on stderr that is not blank, its own spaces kept: "  index
  // broken  ", not "loading" and not the empty line. The first script's ready line has its port as
  // a string, so it doesn't count as ready. Blank output, or bytes that are not UTF-8 (octal 377
  // 376), gives "nessun dettaglio".
  std::vector<Case> cases = {
      {"#!/bin/sh\necho 'loading' >&2\necho '  index broken  ' >&2\necho '' >&2\necho '{\"event\":\"ready\",\"port\":\"1\"}'\nexit 3\n",
       "Il motore dell'Archivio non risponde:   index broken  "},
      {"#!/bin/sh\necho ' ' >&2\nexit 1\n", "Il motore dell'Archivio non risponde: nessun dettaglio"},
      {"#!/bin/sh\nprintf '\\377\\376\\n' >&2\nexit 1\n", "Il motore dell'Archivio non risponde: nessun dettaglio"}};
  for (const auto& c : cases) {
    put(dir_ / "engine/current", "9");
    put(dir_ / "engine/9" / kEngineProgram, c.script);
    // `put` leaves the script without an execute bit. Rewriting the file keeps its mode, so the
    // script written after the loop can run without this step.
    fs::permissions(dir_ / "engine/9" / kEngineProgram, fs::perms::owner_all);
    auto began = std::chrono::steady_clock::now();
    auto r = now(start_engine(state_, io_, dir_, "it"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // A wide bound for slow machines; it shows that the start notices the exit and doesn't sit
    // waiting for a line that can't come.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    // A failed start leaves the slot empty, so the next pass can start again.
    EXPECT_EQ(engine_connection(state_).error(), kEngineOff);
  }
  // One that never answers is stopped at the deadline.
  put(dir_ / "engine/9" / kEngineProgram, "#!/bin/sh\necho 'waiting for nothing' >&2\nexec sleep 60\n");
  // The comma sets the wait to 500 ms before the start runs, and `r` is the start's result. The
  // script uses exec, so the sleep takes the shell's place and stopping the process leaves no
  // child behind.
  auto r = (state_.waits.engine_ready = std::chrono::milliseconds(500), now(start_engine(state_, io_, dir_, "it")));
  EXPECT_EQ(r.error(), "Il motore dell'Archivio non risponde: waiting for nothing");
}

TEST_F(ArchivioTest, TheBuiltReleaseVerifiesInstallsAndStarts) {
  fs::path release = TAVLO_ARCHIVIO_RELEASE_DIR;
  auto manifest = read_manifest(tavlo::test::slurp(release / "release.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  std::string key = tavlo::test::slurp(release / "test-key.pub.b64");
  const auto& pkg = manifest->packages.at(kPlatformKey);
  // Takes what follows the last slash, the name under which the package lies in the release
  // folder: "x/y/p.tar.gz" gives "p.tar.gz". Without a slash, rfind gives npos, npos + 1 is 0, and
  // the whole text is the name.
  std::string name = pkg.url.substr(pkg.url.rfind('/') + 1);
  std::string bytes = tavlo::test::slurp(release / name);
  EXPECT_EQ(bytes.size(), pkg.size);
  ASSERT_TRUE(verify_engine_signature(bytes, pkg.signature, key));
  std::string damaged = bytes;
  // One flipped bit in the middle leaves the size as stated, so the signature alone can catch it.
  damaged[damaged.size() / 2] ^= 0x40;
  EXPECT_EQ(verify_engine_signature(damaged, pkg.signature, key).error(), "la firma del motore non è valida");
  {
    // The turn is held for the install only and given back at the end of this block.
    auto turn = install_lock().try_take();
    ASSERT_TRUE(turn);
    ASSERT_TRUE(install_engine_package(dir_, manifest->version, bytes));
  }
  ASSERT_TRUE(manifest->audio);
  const auto& audio = manifest->audio->packages.at(kPlatformKey);
  std::string audio_bytes = tavlo::test::slurp(release / audio.url.substr(audio.url.rfind('/') + 1));
  ASSERT_TRUE(verify_engine_signature(audio_bytes, audio.signature, key));
  // Audio is unpacked straight into its folder: it has no version folders and no marker naming the
  // current one, unlike the engine.
  ASSERT_TRUE(unpack_tar_gz(audio_bytes, dir_ / "audio"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "audio" / kAudioProgram));

  // An engine.log an older run left readable to others.
  fs::create_directories(dir_ / "data");
  put(dir_ / "data/engine.log", "");
  // This makes the mode 0604. The start must narrow the existing file as well, because a mode
  // given when opening a file applies only if the file is created.
  fs::permissions(dir_ / "data/engine.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "en")));
  auto notebooks = now(archivio_api(state_, "GET", "/api/notebooks", std::nullopt));
  ASSERT_TRUE(notebooks) << notebooks.error();
  // The name shows that the language given to the start reached the engine.
  EXPECT_EQ((*notebooks)[0]["name"], "Archive");
  // The installed engine and its data are the user's alone: folders 0700, files 0600, the program 0700
  // (the whole tree after the install commands: ArchivioInstallCommands in commands_test.cpp).
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777u; };
  const fs::path version = dir_ / "engine" / manifest->version;
  EXPECT_EQ(mode(version / kEngineProgram), 0700u);
  EXPECT_EQ(mode(dir_ / "engine/current"), 0600u);
  EXPECT_EQ(mode(dir_ / "data/engine.log"), 0600u);
  // Compared with an empty list rather than counted, so a failure prints the entries at fault with
  // their modes.
  for (const char* part : {"engine", "data"}) EXPECT_EQ(tavlo::test::wider_than_private(dir_ / part), std::vector<std::string>{});
}

TEST(ArchivioStatus, OutdatedVersions) {
  struct Case {
    std::string version;
    bool outdated;
  };
  // The limit is 0.2, and major and minor decide. A part that is no number, or too large for one,
  // counts as 0: "x.5" reads as 0.5 and passes, while "0.x" and "0.99999999999.0" read as 0.0 and
  // are outdated. Outer spaces and a plus sign are accepted, and a missing part is 0 too.
  std::vector<Case> cases = {{"0.1.9", true}, {"0.2.0", false}, {"1.0.0", false},  {"0.0.1", true},
                             {" 0.3 ", false}, {"+0.+1.0", true}, {"x.5", false},    {"0.x", true},
                             {"0", true},     {"", true},       {"0.99999999999.0", true}, {"2", false}};
  for (const auto& c : cases) EXPECT_EQ(outdated_version(c.version), c.outdated) << c.version;
}

TEST_F(ArchivioTest, StatusSwitchesAndRemovalAgainstTheRunningEngine) {
  // A fixed memory size makes the status the same on any machine: 33554432 / 1048576 = 32.
  auto ram = +[] { return std::string("MemTotal: 33554432 kB\n"); };
  auto s = archivio_status(state_, dir_, ram);
  // The dumped text is compared, so the order of the keys is checked along with their values.
  EXPECT_EQ(s.dump(), R"({"supported":true,"version":null,"outdated":false,"modelsReady":false,"running":false,)"
                      R"("audioReady":false,"ramGb":32,"localReady":false,"localOn":false,"syncOn":false})");
  install_engine("0.3.1");
  // The marker lists one model per line, and the blank line between them is skipped. Models are
  // ready only when all listed files exist, which is why a.bin alone isn't enough.
  put(dir_ / "models/ready", "a.bin\n\nb.bin");
  put(dir_ / "models/a.bin", "a");
  EXPECT_FALSE(archivio_status(state_, dir_, ram)["modelsReady"]);
  put(dir_ / "models/b.bin", "b");
  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  s = archivio_status(state_, dir_, ram);
  EXPECT_EQ(s["version"], "0.3.1");
  EXPECT_EQ(s["modelsReady"], true);
  EXPECT_EQ(s["running"], true);

  // Each switch changes its marker and stops the engine, so the next start reads it.
  ASSERT_TRUE(now(use_sync(state_, dir_, true)));
  EXPECT_FALSE(engine_running(state_));
  EXPECT_EQ(archivio_status(state_, dir_, ram)["syncOn"], true);
  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  EXPECT_EQ(now(archivio_api(state_, "GET", "/api/sync", std::nullopt)).value()["enabled"], true);
  // No local/ready exists yet, so the switch is refused before it changes anything, and the engine
  // started just above keeps running.
  EXPECT_EQ(now(use_local(state_, dir_, true)).error(), "Il modello sul computer non è scaricato");
  EXPECT_TRUE(engine_running(state_)) << "a refused switch stops nothing";
  // Names a model file that is already there, which is all the switch asks for.
  put(dir_ / "local/ready", "b.bin");
  ASSERT_TRUE(now(use_local(state_, dir_, true)));
  EXPECT_FALSE(engine_running(state_));
  EXPECT_EQ(archivio_status(state_, dir_, ram)["localOn"], true);
  // The first call takes the marker away, the second finds none and must still succeed.
  ASSERT_TRUE(now(use_sync(state_, dir_, false)));
  ASSERT_TRUE(now(use_sync(state_, dir_, false))) << "a missing marker is no failure";

  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  // The flag says whether the documents go too. With false, the engine and models go and the
  // running engine is stopped first, while data/ and the local/on switch stay.
  now(remove_installation(state_, dir_, false));
  EXPECT_FALSE(engine_running(state_));
  s = archivio_status(state_, dir_, ram);
  EXPECT_TRUE(s["version"].is_null());
  EXPECT_EQ(s["modelsReady"], false);
  EXPECT_EQ(s["localReady"], false);
  EXPECT_TRUE(fs::exists(dir_ / "local/on"));
  EXPECT_TRUE(fs::exists(dir_ / "data/archivio.db")) << "the documents stay unless asked";
  // Runs on a tree that has no engine any more, so removal also has to work when there is little
  // left to remove.
  now(remove_installation(state_, dir_, true));
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

// The engine's Syncthing: a child of the engine named syncthing, or -1.
int syncthing_of(int engine) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    // Names in /proc that are not process ids give 0 here and are skipped.
    int pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::string status = tavlo::test::slurp(e.path() / "status");
    // The newline in front ties the match to the start of a line. The searched text is 7
    // characters long, so at + 7 is where the number begins: "\nPPid:\t412" gives 412. A status
    // without that line, as when the process has just ended, is passed over.
    auto at = status.find("\nPPid:\t");
    if (at != std::string::npos && std::atoi(status.c_str() + at + 7) == engine && status.starts_with("Name:\tsyncthing"))
      return pid;
  }
  return -1;
}

TEST_F(ArchivioTest, SwitchingSyncOffStopsTheEnginesSyncthingAndKeepsTheDocuments) {
  if (!tavlo::platform::find_on_path("syncthing")) GTEST_SKIP() << "Debian's syncthing is not installed here";
  install_engine("0.3.1");
  put(dir_ / "models/ready", "");
  put(root_ / "in/nota.txt", "Nota che resta anche senza sincronizzazione.\n");
  // The switch comes before the start because the engine gets its sync setting from its arguments,
  // which are built when it starts.
  ASSERT_TRUE(now(use_sync(state_, dir_, true)));
  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  // Records a failure and returns null instead of ending the test, as ASSERT can't be used in a
  // lambda that returns a value.
  auto api = [&](const std::string& method, const std::string& path, std::optional<json> body = std::nullopt) {
    auto r = now(archivio_api(state_, method, path, std::move(body)));
    EXPECT_TRUE(r) << method << " " << path << ": " << (r ? "" : r.error());
    return r ? *r : json();
  };
  std::string nb = api("GET", "/api/notebooks")[0]["id"];
  remember_readable_path((root_ / "in/nota.txt").string());
  std::string id = api("POST", "/api/notebooks/" + nb + "/paths", json{{"paths", {(root_ / "in/nota.txt").string()}}})[0]["document"]["id"];
  // False both while the document is still being worked on and when it is not in the list, so the
  // same check serves for waiting here and for presence after the restart.
  auto ready = [&] {
    for (const auto& d : api("GET", "/api/notebooks/" + nb + "/documents"))
      if (d["id"] == id) return d["status"] == "ready";
    return false;
  };
  ASSERT_TRUE(tavlo::test::eventually(ready, std::chrono::seconds(60)));
  // A null error means that sync has come up. On failure the last state is printed, which holds
  // the reason.
  ASSERT_TRUE(tavlo::test::eventually([&] { return api("GET", "/api/sync")["error"].is_null(); }, std::chrono::seconds(60)))
      << api("GET", "/api/sync").dump();
  // The process id is taken now, because the slot is empty once the switch has stopped the engine.
  int syncthing = syncthing_of(state_.engine->pid);
  ASSERT_GT(syncthing, 0) << "the engine runs its own Syncthing";

  ASSERT_TRUE(now(use_sync(state_, dir_, false)));
  EXPECT_FALSE(engine_running(state_));
  // The engine's child may end a little after the engine itself, so its end is waited for.
  EXPECT_TRUE(tavlo::test::eventually([&] { return !tavlo::test::running(syncthing); }, std::chrono::seconds(10)))
      << "the engine's Syncthing outlived the engine";

  ASSERT_TRUE(now(start_engine(state_, io_, dir_, "it")));
  EXPECT_TRUE(ready()) << "the document stays in the archive";
  EXPECT_EQ(api("GET", "/api/sync")["enabled"], false);
  // That something doesn't start can't be waited for; two seconds give an unwanted Syncthing time
  // to show up before the check.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(syncthing_of(state_.engine->pid), -1) << "no Syncthing without sync";
  // Switching sync off removes the marker but not its state, so switching it on again can go on
  // from there.
  EXPECT_TRUE(fs::exists(dir_ / "data/sync/state.db")) << "what sync knows waits for it to be on again";
}

}  // namespace

// The engine's Syncthing listens on every interface: in a namespace of its own, that is this test's
// loopback alone.
int main(int argc, char** argv) {
  // Must come before InitGoogleTest, which takes its own flags out of argv: here the command line
  // is still whole, filters included.
  tavlo::test::reenter_in_loopback_namespace(argc, argv, true);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
