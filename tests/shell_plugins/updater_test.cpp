// The updater against a release server on loopback HTTPS, with packages signed by Debian's minisign.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/files.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using shell::Reply;

std::string base64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    test_pki();
    std::string w = work_.path().string();
    sh(fmt::format("cd '{}' && minisign -G -W -p a.pub -s a.sec >/dev/null 2>&1 && "
                   "minisign -G -W -p b.pub -s b.sec >/dev/null 2>&1", w));
    // The installed version and the new one.
    for (auto [dir, version] : {std::pair{"app", "0.0.53"}, std::pair{"pkg", "0.0.54"}}) {
      fs::create_directories(work_ / dir);
      std::ofstream(work_ / dir / ".tavlo-app") << version;
      std::ofstream(work_ / dir / "tavlo") << "#!/bin/sh\necho " << version << "\n";
      fs::permissions(work_ / dir / "tavlo", fs::perms::owner_all);
    }
    std::ofstream(work_ / "app/old-only.txt") << "old";
    fs::create_directories(work_ / "pkg/resources");
    std::ofstream(work_ / "pkg/resources/ui.dat") << std::string(200000, 'u');
    sh(fmt::format("cd '{}' && tar czf pkg.tar.gz -C pkg .", w));
    package_ = slurp(work_ / "pkg.tar.gz");
    app_ = TestApp::make(work_ / "data");
  }

  std::string sign(const std::string& key, bool legacy, const std::string& file = "pkg.tar.gz") {
    std::string w = work_.path().string();
    std::system(fmt::format("cd '{}' && rm -f sig && minisign -S {} -s {}.sec -m {} -x sig -t 'tavlo 0.0.54' "
                            ">/dev/null 2>&1", w, legacy ? "-l" : "", key, file).c_str());
    return slurp(work_ / "sig");
  }

  std::unique_ptr<shell::CommandSet> updater(const HttpsServer& server) {
    shell::plugins::UpdaterConfig c;
    c.endpoints = {server.url("/updater.json")};
    c.pubkey = base64(slurp(work_ / "a.pub"));
    c.current_version = "0.0.53";
    c.install_dir = work_ / "app";
    c.executable = work_ / "app/tavlo";
    return shell::plugins::make_updater_set(c);
  }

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
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs.front()["event"], "Started");
    EXPECT_EQ(msgs.front()["data"]["contentLength"], package_.size());
    EXPECT_EQ(msgs.back()["event"], "Finished");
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

TEST_F(Updater, BadPackagesAreRefusedAndChangeNothing) {
  auto s = server();
  auto set = updater(s);
  std::string tampered = package_;
  tampered[tampered.size() / 2] ^= 0x01;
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

TEST_F(Updater, NoNewerVersionAndUnreachableServer) {
  auto s = server();
  auto set = updater(s);
  for (std::string v : {"0.0.53", "0.0.52", "0.0.53-rc.1"}) {
    publish(s, v, sign("a", false), false);
    Reply check = call_set(*app_, *set, "check", req(json::object()));
    ASSERT_EQ(check.kind, Reply::Kind::Json) << check.error;
    EXPECT_TRUE(check.value.is_null()) << v;
  }
  shell::plugins::UpdaterConfig c;
  c.endpoints = {"https://127.0.0.1:9/updater.json"};
  c.current_version = "0.0.53";
  auto offline = shell::plugins::make_updater_set(c);
  EXPECT_EQ(call_set(*app_, *offline, "check", req(json::object())).kind, Reply::Kind::Error);
}

TEST(Versions, Compare) {
  using shell::plugins::compare_versions;
  EXPECT_LT(compare_versions("0.0.53", "0.0.54"), 0);
  EXPECT_GT(compare_versions("0.1.0", "0.0.99"), 0);
  EXPECT_EQ(compare_versions("1.2.3", "1.2.3"), 0);
  EXPECT_GT(compare_versions("1.10.0", "1.9.0"), 0);
  EXPECT_LT(compare_versions("1.0.0-beta", "1.0.0"), 0);
  EXPECT_GT(compare_versions("1.0.0", "1.0.0-rc.1"), 0);
}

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
  EXPECT_EQ(app->exit_requests(), 2);
}

}  // namespace
}  // namespace tavlo::test

namespace tavlo::test {
namespace {

TEST_F(Updater, InstallsAndRestartsIntoTheNewVersion) {
  auto s = server();
  // The new version's program reports that it started, with the arguments it was given.
  std::ofstream(work_ / "pkg/tavlo", std::ios::trunc)
      << "#!/bin/sh\necho \"0.0.54 started with $#\" > '" << (work_ / "started").string() << "'\n";
  fs::permissions(work_ / "pkg/tavlo", fs::perms::owner_all);
  std::system(fmt::format("cd '{}' && tar czf pkg.tar.gz -C pkg .", work_.path().string()).c_str());
  served_ = slurp(work_ / "pkg.tar.gz");
  publish(s, "0.0.54", sign("a", false), false);

  std::string cmd = fmt::format("'{}/tests/shell_plugins/shell_plugins_restart_child' '{}' '{}' '{}'",
                                TAVLO_BINARY_DIR, s.url("/updater.json"), base64(slurp(work_ / "a.pub")),
                                (work_ / "app").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(slurp(work_ / "app/.tavlo-app"), "0.0.54");
  // The restart replaced the ending process with the new program, with the same three arguments.
  EXPECT_EQ(slurp(work_ / "started"), "0.0.54 started with 3\n");
}

}  // namespace
}  // namespace tavlo::test
