// The updater against a release server on loopback HTTPS, with packages signed by Debian's minisign.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <fstream>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/files.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using shell::Reply;

std::string base64(const std::string& s) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte, but leaves it out of the
  // count it returns. Four input bytes need 4 * 2 + 1 = 9 bytes of room, and the result is cut to
  // 8.
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ASSERT_EQ needs a function that returns void. A failure marks the test as failed and returns
// from here, while the caller carries on.
void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

// Gives each test a folder with two key pairs, an installed version 0.0.53 in app and a version
// 0.0.54 in pkg, packed as pkg.tar.gz. The configuration trusts key a, so key b can make
// well-formed signatures that must be refused. The server reads manifest_ and served_ on its own
// threads when a request arrives, so a test sets them before it sends the command that fetches
// them.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    test_pki();
    std::string w = work_.path().string();
    // -W makes keys without a password, so minisign does not stop to ask for one here or when
    // signing.
    sh(fmt::format("cd '{}' && minisign -G -W -p a.pub -s a.sec >/dev/null 2>&1 && "
                   "minisign -G -W -p b.pub -s b.sec >/dev/null 2>&1", w));
    // The installed version and the new one.
    for (auto [dir, version] : {std::pair{"app", "0.0.53"}, std::pair{"pkg", "0.0.54"}}) {
      fs::create_directories(work_ / dir);
      std::ofstream(work_ / dir / ".tavlo-app") << version;
      std::ofstream(work_ / dir / "tavlo") << "#!/bin/sh\necho " << version << "\n";
      fs::permissions(work_ / dir / "tavlo", fs::perms::owner_all);
    }
    // Exists in the installed version but not in the package, so it shows whether an install
    // replaced the whole folder or left it untouched.
    std::ofstream(work_ / "app/old-only.txt") << "old";
    fs::create_directories(work_ / "pkg/resources");
    std::ofstream(work_ / "pkg/resources/ui.dat") << std::string(200000, 'u');
    // With -C pkg and the dot, the entries lie at the root of the archive, with no pkg folder
    // around them.
    sh(fmt::format("cd '{}' && tar czf pkg.tar.gz -C pkg .", w));
    package_ = slurp(work_ / "pkg.tar.gz");
    app_ = TestApp::make(work_ / "data");
  }

  // Returns the text of a signature over a file in the work folder, made with the named key: "a"
  // uses a.sec. legacy passes -l, which signs the content itself instead of its hash. The old sig
  // is removed first, so a failed run cannot hand back the signature of an earlier call.
  std::string sign(const std::string& key, bool legacy, const std::string& file = "pkg.tar.gz") {
    std::string w = work_.path().string();
    std::system(fmt::format("cd '{}' && rm -f sig && minisign -S {} -s {}.sec -m {} -x sig -t 'tavlo 0.0.54' "
                            ">/dev/null 2>&1", w, legacy ? "-l" : "", key, file).c_str());
    return slurp(work_ / "sig");
  }

  std::unique_ptr<shell::CommandSet> updater(const HttpsServer& server) {
    return shell::plugins::make_updater_set(config(server));
  }

  // Needs a running server, because the endpoint contains the port it was given. The public key is
  // the base64 of the whole a.pub file, comment line included.
  shell::plugins::UpdaterConfig config(const HttpsServer& server) {
    shell::plugins::UpdaterConfig c;
    c.endpoints = {server.url("/updater.json")};
    c.pubkey = base64(slurp(work_ / "a.pub"));
    c.current_version = "0.0.53";
    c.install_dir = work_ / "app";
    c.executable = work_ / "app/tavlo";
    return c;
  }

  // HttpsServer can be neither copied nor moved, and its thread keeps a pointer to it; returning a
  // temporary builds it directly in the caller's variable. The handler keeps this, so the server
  // must not outlive the fixture.
  HttpsServer server() {
    return HttpsServer([this](const HttpRequest& r) {
      HttpResponse res{http::status::ok, r.version()};
      if (r.target() == "/updater.json") res.body() = manifest_.dump();
      else if (r.target() == "/pkg.tar.gz") res.body() = served_;
      else res.result(http::status::not_found);
      return res;
    });
  }

  void publish(const HttpsServer& s, const std::string& version, const std::string& signature,
               bool base64_signature) {
    // Both architectures get the same package and signature, so the tests run on either. The
    // signature goes out as plain minisign text or wrapped in base64, as the caller chooses.
    manifest_ = {{"version", version},
                 {"notes", "Novità\nseconda riga"},
                 {"pub_date", "2026-12-01T10:00:00Z"},
                 {"platforms",
                  {{"linux-x86_64", {{"url", s.url("/pkg.tar.gz")},
                                     {"signature", base64_signature ? base64(signature) : signature}}},
                   {"linux-aarch64", {{"url", s.url("/pkg.tar.gz")},
                                      {"signature", base64_signature ? base64(signature) : signature}}}}}};
  }

  TempDir work_;
  std::shared_ptr<TestApp> app_;
  std::string package_, served_;
  json manifest_;
};

// Runs the whole path from check to installed files twice. The rid from the check's reply names
// the update in the install command, and the channel collects the progress events.
TEST_F(Updater, SignedPackageInstallsWithProgress) {
  auto s = server();
  auto set = updater(s);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "plain signature" : "prehashed signature");
    // Back to the old version for the second round.
    if (legacy) {
      fs::remove_all(work_ / "app");
      fs::create_directories(work_ / "app");
      std::ofstream(work_ / "app/.tavlo-app") << "0.0.53";
      std::ofstream(work_ / "app/tavlo") << "#!/bin/sh\necho 0.0.53\n";
    }
    served_ = package_;
    // legacy also selects the encoding, so the first round pairs a prehashed signature with plain
    // text and the second a legacy signature with base64.
    publish(s, "0.0.54", sign("a", legacy), legacy);
    Reply check = call_set(*app_, *set, "check", req(json::object()));
    ASSERT_EQ(check.kind, Reply::Kind::Json) << check.error;
    EXPECT_EQ(check.value["version"], "0.0.54");
    EXPECT_EQ(check.value["currentVersion"], "0.0.53");
    EXPECT_EQ(check.value["body"], "Novità\nseconda riga");
    json channel = app_->new_channel();
    Reply done = call_set(*app_, *set, "download_and_install",
                          req({{"rid", check.value["rid"]}, {"onEvent", channel}}));
    ASSERT_EQ(done.kind, Reply::Kind::Json) << done.error;
    EXPECT_EQ(slurp(work_ / "app/tavlo"), "#!/bin/sh\necho 0.0.54\n");
    EXPECT_EQ(slurp(work_ / "app/resources/ui.dat").size(), 200000u);
    EXPECT_FALSE(fs::exists(work_ / "app/old-only.txt"));
    auto msgs = app_->channel_messages(channel[shell::Channel::key].get<std::uint64_t>());
    // The least possible is one Started, one Progress and one Finished.
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs.front()["event"], "Started");
    EXPECT_EQ(msgs.front()["data"]["contentLength"], package_.size());
    EXPECT_EQ(msgs.back()["event"], "Finished");
    // chunkLength is the size of one chunk and not a running total, so the lengths must add up to
    // the package size.
    std::size_t sum = 0;
    for (const auto& m : msgs)
      if (m["event"] == "Progress") sum += m["data"]["chunkLength"].get<std::size_t>();
    EXPECT_EQ(sum, package_.size());
  }
  // Only the installed folder is left beside it: no staging folder, no old copy.
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(work_.path()))
    if (e.path().filename().string().starts_with(".app")) beside.insert(e.path().filename().string());
  EXPECT_TRUE(beside.empty());
}

// Each case gets a fresh check and so a fresh rid, then must fail with the installed files
// unchanged. The same installation serves all the cases, so a change made by one would also show
// in those after it.
TEST_F(Updater, BadPackagesAreRefusedAndChangeNothing) {
  auto s = server();
  auto set = updater(s);
  std::string tampered = package_;
  // Flipping one bit keeps the length the same, so the size cannot give the change away.
  tampered[tampered.size() / 2] ^= 0x01;
  // The signatures made with key a cover the full, unchanged package. In the truncated case the
  // server announces the shorter length, so the transfer itself looks complete and the signature
  // has to expose the loss.
  struct Case {
    std::string name, served, signature;
  } cases[] = {
      {"signed by another key", package_, sign("b", false)},
      {"truncated", package_.substr(0, package_.size() - 100), sign("a", false)},
      {"a tampered byte", tampered, sign("a", false)},
      {"a tampered byte, plain signature", tampered, sign("a", true)},
      {"no signature at all", package_, "not a signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    served_ = c.served;
    publish(s, "0.0.54", c.signature, false);
    Reply check = call_set(*app_, *set, "check", req(json::object()));
    ASSERT_EQ(check.kind, Reply::Kind::Json) << check.error;
    Reply r = call_set(*app_, *set, "download_and_install", req({{"rid", check.value["rid"]}}));
    ASSERT_EQ(r.kind, Reply::Kind::Error);
    // The wording tells a refused package from a download that failed for some other reason, which
    // would also be an error.
    EXPECT_NE(r.error.find("refused"), std::string::npos) << r.error;
    EXPECT_EQ(slurp(work_ / "app/tavlo"), "#!/bin/sh\necho 0.0.53\n");
    EXPECT_TRUE(fs::exists(work_ / "app/old-only.txt"));
    // A download that failed its check cannot be installed afterwards either.
    Reply install = call_set(*app_, *set, "install", req({{"rid", check.value["rid"]}}));
    EXPECT_EQ(install.kind, Reply::Kind::Error);
  }
  for (const auto& e : fs::directory_iterator(work_.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".app.staging")) << e.path();
}

// A release server that takes the request and never answers holds no thread: checks and downloads
// wait without one while other calls answer, and the deadline, a stall or a close ends each wait.
TEST_F(Updater, AStallingReleaseServerHoldsNoThread) {
  using namespace std::chrono_literals;
  // Holds the server's handlers until the test lets go. The shared future lets many connection
  // threads wait on one promise, and call_once is there because setting a promise twice throws.
  struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::once_flag once;
    void let_go() { std::call_once(once, [this] { open.set_value(); }); }
    // The package requests that reached the server.
    std::mutex mu;
    std::condition_variable cv;
    int packages = 0;
  };
  auto gate = std::make_shared<Gate>();
  // Package requests are counted before the wait, so the test can tell that one arrived although
  // it gets no answer. The wait blocks the server's own connection thread, not a thread of the
  // updater.
  HttpsServer stalled([gate](const HttpRequest& r) {
    if (r.target() == "/pkg.tar.gz") {
      std::lock_guard lock(gate->mu);
      ++gate->packages;
      gate->cv.notify_all();
    }
    gate->opened.wait();
    return HttpResponse{http::status::ok, 11};
  });
  // Declared after the stalled server and therefore destroyed before it: the gate opens, the
  // handlers return, and the server's destructor can join their threads. This also holds when a
  // failed ASSERT leaves the test early.
  struct LetGo {
    std::shared_ptr<Gate> gate;
    ~LetGo() { gate->let_go(); }
  } let_go{gate};
  auto good = server();

  auto stalling_config = config(stalled);
  stalling_config.check_deadline = 5s;
  auto stalling = shell::plugins::make_updater_set(stalling_config);
  PendingReplies waiting;
  constexpr int kStalled = 12;  // three times the threads of the pool, and of the runtime
  // Taken before the first call, so the time measured to the first reply cannot come out shorter
  // than the real wait.
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kStalled; ++i)
    stalling->handle(*app_, req(json::object()), "check", waiting.responder());

  // Meanwhile a check against another server finds its update, and the pool takes work.
  auto quick_config = config(good);
  quick_config.stall_deadline = 1s;
  auto quick = shell::plugins::make_updater_set(quick_config);
  served_ = package_;
  publish(good, "0.0.54", sign("a", false), false);
  // Sent while the stalled checks are normally still waiting; if they held the threads, this reply
  // would have to wait for their deadline.
  Reply found = call_set(*app_, *quick, "check", req(json::object()));
  ASSERT_EQ(found.kind, Reply::Kind::Json) << found.error;
  EXPECT_EQ(found.value["version"], "0.0.54");
  EXPECT_TRUE(takes_work_at_once(app_->blocking_pool(), 2s));
  ASSERT_TRUE(waiting.wait_for(kStalled, 30s)) << waiting.count() << " of " << kStalled << " checks ended";
  // Read from the replies' own times: the steps above may take longer than the deadline on a busy machine.
  ASSERT_TRUE(waiting.first_reply_at());
  EXPECT_GE(*waiting.first_reply_at() - began, 5s) << "a stalled check answered before its deadline";
  for (const auto& r : waiting.replies()) EXPECT_EQ(r.error, "check: the release server did not answer within 5 s");

  // A package that never comes: the download ends once nothing arrived for the stall deadline.
  for (const char* platform : {"linux-x86_64", "linux-aarch64"})
    manifest_["platforms"][platform]["url"] = stalled.url("/pkg.tar.gz");
  // The manifest still comes from the good server, but its package URL now points to the stalled
  // one. A new check picks that up, so the check succeeds and the download is what stalls.
  Reply update = call_set(*app_, *quick, "check", req(json::object()));
  ASSERT_EQ(update.kind, Reply::Kind::Json) << update.error;
  Reply stalled_download = call_set(*app_, *quick, "download", req({{"rid", update.value["rid"]}}));
  EXPECT_EQ(stalled_download.error, "the update could not be downloaded: the release server sent nothing for 1 s");

  // Without a stall deadline, closing the update ends its download.
  auto patient_config = config(good);
  patient_config.stall_deadline = 0s;
  auto patient = shell::plugins::make_updater_set(patient_config);
  Reply second = call_set(*app_, *patient, "check", req(json::object()));
  ASSERT_EQ(second.kind, Reply::Kind::Json) << second.error;
  std::promise<Reply> downloaded;
  // Calls handle() directly because call_set would block until the reply, and the close has to
  // happen before that.
  patient->handle(*app_, req({{"rid", second.value["rid"]}}), "download",
                  [&downloaded](Reply r) { downloaded.set_value(std::move(r)); });
  {
    // The download is under way (its request reached the server) before the close.
    std::unique_lock lock(gate->mu);
    // The count is 2 because the download that ran into the stall deadline already made the first
    // package request.
    ASSERT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->packages == 2; })) << gate->packages;
  }
  auto resources = shell::plugins::make_resources_set();
  // The close goes through a different set, which receives just the rid and the same app.
  EXPECT_EQ(call_set(*app_, *resources, "close", req({{"rid", second.value["rid"]}})).kind, Reply::Kind::Json);
  auto ended = downloaded.get_future();
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ended.get().error, "the update could not be downloaded: cancelled");
  EXPECT_EQ(slurp(work_ / "app/tavlo"), "#!/bin/sh\necho 0.0.53\n");
}

// Having no update and failing to ask are different results: the first is a Json reply holding
// null, the second an Error.
TEST_F(Updater, NoNewerVersionAndUnreachableServer) {
  auto s = server();
  auto set = updater(s);
  // The same version, an older one, and a pre-release of the installed version, which ranks below
  // it.
  for (std::string v : {"0.0.53", "0.0.52", "0.0.53-rc.1"}) {
    publish(s, v, sign("a", false), false);
    Reply check = call_set(*app_, *set, "check", req(json::object()));
    ASSERT_EQ(check.kind, Reply::Kind::Json) << check.error;
    EXPECT_TRUE(check.value.is_null()) << v;
  }
  shell::plugins::UpdaterConfig c;
  // Relies on nothing listening on port 9 of the loopback address, so that the connection fails.
  c.endpoints = {"https://127.0.0.1:9/updater.json"};
  c.current_version = "0.0.53";
  auto offline = shell::plugins::make_updater_set(c);
  EXPECT_EQ(call_set(*app_, *offline, "check", req(json::object())).kind, Reply::Kind::Error);
}

// The tests look at the sign of the result, not its size. An earlier component outweighs the later
// ones, so 0.1.0 is above 0.0.99.
TEST(Versions, Compare) {
  using shell::plugins::compare_versions;
  EXPECT_LT(compare_versions("0.0.53", "0.0.54"), 0);
  EXPECT_GT(compare_versions("0.1.0", "0.0.99"), 0);
  EXPECT_EQ(compare_versions("1.2.3", "1.2.3"), 0);
  // Components compare as numbers: 10 is above 9, while as text "10" would sort before "9".
  EXPECT_GT(compare_versions("1.10.0", "1.9.0"), 0);
  EXPECT_LT(compare_versions("1.0.0-beta", "1.0.0"), 0);
  EXPECT_GT(compare_versions("1.0.0", "1.0.0-rc.1"), 0);
}

// The restart request is state of the whole process and not of the app, so the test first checks
// that it is unset and clears it afterwards.
TEST(Restart, AsksForTheExitAndRemembersTheRestart) {
  TempDir dir;
  auto app = TestApp::make(dir.path());
  auto process = shell::plugins::make_process_set();
  EXPECT_FALSE(shell::plugins::restart_requested());
  EXPECT_EQ(call_set(*app, *process, "restart", req(json::object())).kind, Reply::Kind::Json);
  EXPECT_EQ(app->exit_requests(), 1);
  EXPECT_TRUE(shell::plugins::restart_requested());
  shell::plugins::cancel_restart();  // this test program must not start itself again at its end
  EXPECT_EQ(call_set(*app, *process, "exit", req({{"code", 3}})).kind, Reply::Kind::Json);
  // The count adds up over the test: one request from restart and one from exit.
  EXPECT_EQ(app->exit_requests(), 2);
}

}  // namespace
}  // namespace tavlo::test

namespace tavlo::test {
namespace {

// The installation and restart happen in a child program, because a restart replaces the process
// it runs in and would take the test program with it.
TEST_F(Updater, InstallsAndRestartsIntoTheNewVersion) {
  auto s = server();
  // The new version's program reports that it started, with the arguments it was given.
  std::ofstream(work_ / "pkg/tavlo", std::ios::trunc)
      << "#!/bin/sh\necho \"0.0.54 started with $#\" > '" << (work_ / "started").string() << "'\n";
  fs::permissions(work_ / "pkg/tavlo", fs::perms::owner_all);
  // Packs again, since the archive from SetUp holds the old script. This has to come before
  // sign(), which reads pkg.tar.gz from the disk.
  std::system(fmt::format("cd '{}' && tar czf pkg.tar.gz -C pkg .", work_.path().string()).c_str());
  served_ = slurp(work_ / "pkg.tar.gz");
  publish(s, "0.0.54", sign("a", false), false);

  // The three arguments are the manifest URL, the public key and the install folder. The child
  // inherits the environment, and with it the variable that names the test authority.
  std::string cmd = fmt::format("'{}/tests/shell_plugins/shell_plugins_restart_child' '{}' '{}' '{}'",
                                TAVLO_BINARY_DIR, s.url("/updater.json"), base64(slurp(work_ / "a.pub")),
                                (work_ / "app").string());
  // The new program takes over the child's process, so system() returns after that program has
  // ended and the file it writes can be read below.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(slurp(work_ / "app/.tavlo-app"), "0.0.54");
  // The restart replaced the ending process with the new program, with the same three arguments.
  EXPECT_EQ(slurp(work_ / "started"), "0.0.54 started with 3\n");
}

}  // namespace
}  // namespace tavlo::test
