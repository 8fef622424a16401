// The file-access set over a real temporary folder: the settings store's and the call recorder's
// operations, handles, and every way out of the scope (links, "..", other folders).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "shell/capabilities.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "shell/plugins/common.hpp"
#include "support/files.hpp"
#include "support/hostile_paths.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using shell::Reply;

class FsSet : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::clear_picked_paths();
    use_home(home_.path());
    app_ = TestApp::make(data());
    set_ = shell::plugins::make_fs_set();
    resources_ = shell::plugins::make_resources_set();
  }
  fs::path data() const { return home_ / ".local/share/app.tavlo.desk"; }
  Reply fs_call(std::string_view command, json args, std::string window = "main") {
    return call_set(*app_, *set_, command, req(std::move(args), std::move(window)));
  }
  Reply fs_raw(std::string_view command, shell::Bytes body, std::vector<shell::Header> headers) {
    return call_set(*app_, *set_, command, raw_req(std::move(body), std::move(headers)));
  }
  static void expect_ok(const Reply& r) { EXPECT_NE(r.kind, Reply::Kind::Error) << r.error; }
  static void expect_refused(const Reply& r, std::string_view command) {
    ASSERT_EQ(r.kind, Reply::Kind::Error);
    EXPECT_NE(r.error.find(command), std::string::npos) << r.error;
  }

  TempDir home_;
  std::shared_ptr<TestApp> app_;
  std::unique_ptr<shell::CommandSet> set_, resources_;
};

TEST_F(FsSet, SettingsStoreRoundTrip) {
  // First start: not even the data directory exists yet.
  expect_ok(fs_call("mkdir", {{"path", "stores"}, {"baseDir", "appData"}, {"options", {{"recursive", true}}}}));
  auto exists = fs_call("exists", {{"path", "stores/account.json"}, {"baseDir", "appData"}});
  EXPECT_EQ(exists.value, false);
  expect_ok(fs_call("write_text_file", {{"path", "stores/account.json.tmp"}, {"baseDir", "appData"},
                                        {"contents", "{\n  \"token\": \"è\"\n}"}}));
  expect_ok(fs_call("rename", {{"oldPath", "stores/account.json.tmp"}, {"newPath", "stores/account.json"},
                               {"options", {{"oldPathBaseDir", "appData"}, {"newPathBaseDir", "appData"}}}}));
  auto text = fs_call("read_text_file", {{"path", (data() / "stores/account.json").string()}});
  ASSERT_EQ(text.kind, Reply::Kind::Raw) << text.error;
  EXPECT_EQ(text_of(text.bytes), "{\n  \"token\": \"è\"\n}");
  EXPECT_FALSE(fs::exists(data() / "stores/account.json.tmp"));
  // Create-new never replaces a file.
  auto again = fs_call("write_text_file", {{"path", "stores/account.json"}, {"baseDir", "appData"},
                                           {"contents", "{}"}, {"options", {{"createNew", true}}}});
  EXPECT_EQ(again.kind, Reply::Kind::Error);
  EXPECT_EQ(slurp(data() / "stores/account.json"), "{\n  \"token\": \"è\"\n}");
  // Appending.
  expect_ok(fs_call("write_text_file", {{"path", "stores/log.txt"}, {"baseDir", "appData"}, {"contents", "a"}}));
  expect_ok(fs_call("write_text_file", {{"path", "stores/log.txt"}, {"baseDir", "appData"}, {"contents", "b"},
                                        {"options", {{"append", true}}}}));
  EXPECT_EQ(slurp(data() / "stores/log.txt"), "ab");
  // A damaged file is moved aside.
  expect_ok(fs_call("rename", {{"oldPath", (data() / "stores/log.txt").string()},
                               {"newPath", (data() / "stores/log.txt.corrupt-1").string()}}));
  EXPECT_TRUE(fs::exists(data() / "stores/log.txt.corrupt-1"));
  expect_ok(fs_call("remove", {{"path", "stores/log.txt.corrupt-1"}, {"baseDir", "appData"}}));
  EXPECT_FALSE(fs::exists(data() / "stores/log.txt.corrupt-1"));
  auto missing = fs_call("read_text_file", {{"path", "stores/none.json"}, {"baseDir", "appData"}});
  ASSERT_EQ(missing.kind, Reply::Kind::Error);
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
}

TEST_F(FsSet, RecorderHandles) {
  expect_ok(fs_call("mkdir", {{"path", "calls"}, {"baseDir", "appData"}, {"options", {{"recursive", true}}}}));
  auto created = fs_call("open", {{"path", "calls/c1.webm"}, {"baseDir", "appData"},
                                  {"options", {{"write", true}, {"append", true}, {"create", true}}}});
  ASSERT_EQ(created.kind, Reply::Kind::Json) << created.error;
  std::uint64_t rid = created.value.get<std::uint64_t>();
  shell::Bytes chunk1(100000), chunk2 = {0, 1, 2, 0, 255};
  for (std::size_t i = 0; i < chunk1.size(); ++i) chunk1[i] = static_cast<std::uint8_t>(i * 7);
  auto w1 = fs_raw("write", chunk1, {{"x-rid", std::to_string(rid)}});
  EXPECT_EQ(w1.value, chunk1.size()) << w1.error;
  auto w2 = fs_raw("write", chunk2, {{"x-rid", std::to_string(rid)}});
  EXPECT_EQ(w2.value, chunk2.size()) << w2.error;
  auto st = fs_call("fstat", {{"rid", rid}});
  EXPECT_EQ(st.value["size"], 100005) << st.error;
  expect_ok(call_set(*app_, *resources_, "close", req({{"rid", rid}})));
  // A closed handle is gone.
  EXPECT_EQ(fs_raw("write", chunk2, {{"x-rid", std::to_string(rid)}}).kind, Reply::Kind::Error);

  // Reading a part back, as the upload does: open, seek, read to the length or the end.
  auto opened = fs_call("open", {{"path", "calls/c1.webm"}, {"baseDir", "appData"}, {"options", {{"read", true}}}});
  std::uint64_t r2 = opened.value.get<std::uint64_t>();
  auto pos = fs_call("seek", {{"rid", r2}, {"offset", 99998}, {"whence", 0}});
  EXPECT_EQ(pos.value, 99998) << pos.error;
  auto part = fs_call("read", {{"rid", r2}, {"len", 1000}});
  ASSERT_EQ(part.kind, Reply::Kind::Raw) << part.error;
  shell::Bytes want = {chunk1[99998], chunk1[99999], 0, 1, 2, 0, 255};
  EXPECT_EQ(part.bytes, want);
  auto end = fs_call("read", {{"rid", r2}, {"len", 1000}});
  EXPECT_TRUE(end.bytes.empty());
  // Another window cannot use the handle.
  EXPECT_EQ(fs_call("read", {{"rid", r2}, {"len", 10}}, "call").kind, Reply::Kind::Error);
  expect_ok(call_set(*app_, *resources_, "close", req({{"rid", r2}})));

  auto trunc = fs_call("open", {{"path", "calls/c1.webm"}, {"baseDir", "appData"}, {"options", {{"write", true}}}});
  std::uint64_t r3 = trunc.value.get<std::uint64_t>();
  expect_ok(fs_call("ftruncate", {{"rid", r3}, {"len", 10}}));
  expect_ok(call_set(*app_, *resources_, "close", req({{"rid", r3}})));
  EXPECT_EQ(fs::file_size(data() / "calls/c1.webm"), 10u);

  // The recorder lists its manifests.
  std::ofstream(data() / "calls/c1.json") << "{}";
  auto list = fs_call("read_dir", {{"path", "calls"}, {"baseDir", "appData"}});
  ASSERT_EQ(list.kind, Reply::Kind::Json) << list.error;
  std::set<std::string> names;
  for (const auto& e : list.value) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"c1.webm", "c1.json"}));
  expect_ok(fs_call("remove", {{"path", "calls"}, {"baseDir", "appData"}, {"options", {{"recursive", true}}}}));
  EXPECT_FALSE(fs::exists(data() / "calls"));
}

TEST_F(FsSet, RawWriteFile) {
  fs::create_directories(data() / "stores");
  shell::Bytes body = {0, 0, 'a', 0xff};
  auto r = fs_raw("write_file", body, {{"x-path", "stores%2Fb%C3%A8.bin"}, {"x-base-dir", "appData"}});
  expect_ok(r);
  auto back = fs_call("read_file", {{"path", "stores/bè.bin"}, {"baseDir", "appData"}});
  EXPECT_EQ(back.bytes, body);
  EXPECT_EQ(fs_call("write_file", {{"path", "stores/x"}, {"baseDir", "appData"}}).kind, Reply::Kind::Error);
}

TEST_F(FsSet, NothingLeadsOutOfTheScope) {
  TempDir outside;
  std::ofstream(outside / "secret.txt") << "secret";
  fs::create_directories(data() / "stores");
  fs::create_directories(data() / "engine");
  std::ofstream(data() / "engine/run.sh") << "#!/bin/sh\n";
  fs::create_directories(data() / "review");
  std::ofstream(data() / "review/folders.json") << "[]";
  fs::create_symlink(outside.path(), data() / "stores/out");
  fs::create_symlink(outside / "secret.txt", data() / "stores/secret.txt");
  fs::create_symlink(data() / "engine", data() / "stores/engine");

  struct Case {
    std::string command;
    json args;
  } cases[] = {
      {"read_text_file", {{"path", "stores/out/secret.txt"}, {"baseDir", "appData"}}},
      {"read_text_file", {{"path", "stores/secret.txt"}, {"baseDir", "appData"}}},
      {"stat", {{"path", "stores/secret.txt"}, {"baseDir", "appData"}}},
      {"read_dir", {{"path", "stores/out"}, {"baseDir", "appData"}}},
      {"write_text_file", {{"path", "stores/secret.txt"}, {"baseDir", "appData"}, {"contents", "owned"}}},
      {"write_text_file", {{"path", "stores/out/new.txt"}, {"baseDir", "appData"}, {"contents", "x"}}},
      {"write_text_file", {{"path", "stores/engine/run.sh"}, {"baseDir", "appData"}, {"contents", "evil"}}},
      {"write_text_file", {{"path", "stores/../engine/run.sh"}, {"baseDir", "appData"}, {"contents", "evil"}}},
      {"write_text_file", {{"path", (data() / "engine/run.sh").string()}, {"contents", "evil"}}},
      {"write_text_file", {{"path", "review/folders.json"}, {"baseDir", "appData"}, {"contents", "[\"/\"]"}}},
      {"rename", {{"oldPath", (data() / "stores/x").string()}, {"newPath", (data() / "engine/x").string()}}},
      {"mkdir", {{"path", "stores/out/sub"}, {"baseDir", "appData"}, {"options", {{"recursive", true}}}}},
      {"read_text_file", {{"path", (home_ / "Documents/report.txt").string()}}},
      {"write_file", {{"path", (home_ / "Downloads/file.bin").string()}}},
      {"write_text_file", {{"path", (home_ / "Downloads/file.txt").string()}, {"contents", "x"}}},
      {"read_text_file", {{"path", "/etc/passwd"}}},
      {"read_text_file", {{"path", "stores/account.json"}}},  // relative without a base folder
      {"remove", {{"path", data().string()}, {"options", {{"recursive", true}}}}},
  };
  for (const auto& c : cases) {
    auto r = fs_call(c.command, c.args);
    EXPECT_EQ(r.kind, Reply::Kind::Error) << c.command << " " << c.args.dump();
  }
  // Nothing changed on either side.
  EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "sub"));
  EXPECT_EQ(slurp(data() / "engine/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(slurp(data() / "review/folders.json"), "[]");
  EXPECT_FALSE(fs::exists(home_ / "Downloads/file.txt"));
  // lstat sees the link itself, and removing the link leaves its target alone.
  auto l = fs_call("lstat", {{"path", "stores/secret.txt"}, {"baseDir", "appData"}});
  EXPECT_EQ(l.value["isSymlink"], true) << l.error;
  expect_ok(fs_call("remove", {{"path", "stores/out"}, {"baseDir", "appData"}, {"options", {{"recursive", true}}}}));
  EXPECT_EQ(slurp(outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::is_symlink(data() / "stores/out"));
  // The refusal names the command.
  auto refused = fs_call("read_text_file", {{"path", "/etc/passwd"}});
  EXPECT_NE(refused.error.find("plugin:fs|read_text_file"), std::string::npos) << refused.error;
}

TEST_F(FsSet, PickedFileBecomesReadable) {
  fs::create_directories(home_ / "Documents");
  std::ofstream(home_ / "Documents/report.txt") << "report";
  auto before = fs_call("read_text_file", {{"path", (home_ / "Documents/report.txt").string()}});
  EXPECT_EQ(before.kind, Reply::Kind::Error);
  shell::add_picked_path(home_ / "Documents/report.txt");
  auto after = fs_call("read_text_file", {{"path", (home_ / "Documents/report.txt").string()}});
  EXPECT_EQ(text_of(after.bytes), "report") << after.error;
}

TEST_F(FsSet, PickedFolderIsReadNeverWritten) {
  // A site folder picked for the native side: page script may look, but not plant what the native
  // side later runs there (package scripts, git hooks).
  fs::path site = home_ / "Sites/shop";
  fs::create_directories(site / ".git/hooks");
  std::ofstream(site / "package.json") << "{}";
  shell::add_picked_path(site);
  EXPECT_EQ(text_of(fs_call("read_text_file", {{"path", (site / "package.json").string()}}).bytes), "{}");
  EXPECT_EQ(fs_call("read_dir", {{"path", site.string()}}).kind, Reply::Kind::Json);
  struct Case {
    std::string command;
    json args;
  } cases[] = {
      {"write_text_file", {{"path", (site / "package.json").string()}, {"contents", "{\"scripts\":{}}"}}},
      {"write_text_file", {{"path", (site / ".git/hooks/pre-commit").string()}, {"contents", "#!/bin/sh"}}},
      {"open", {{"path", (site / "package.json").string()}, {"options", {{"write", true}}}}},
      {"create", {{"path", (site / "x.sh").string()}}},
      {"mkdir", {{"path", (site / "new").string()}}},
      {"remove", {{"path", (site / "package.json").string()}}},
      {"rename", {{"oldPath", (site / "package.json").string()}, {"newPath", (site / "p.json").string()}}},
      {"truncate", {{"path", (site / "package.json").string()}}},
  };
  for (const auto& c : cases) {
    auto r = fs_call(c.command, c.args);
    ASSERT_EQ(r.kind, Reply::Kind::Error) << c.command;
    EXPECT_NE(r.error.find("plugin:fs|" + c.command), std::string::npos) << r.error;
  }
  EXPECT_EQ(slurp(site / "package.json"), "{}");
  EXPECT_FALSE(fs::exists(site / ".git/hooks/pre-commit"));
  EXPECT_FALSE(fs::exists(site / "x.sh"));
}

// Every path-taking command of the set against the shared table of hostile components: each
// component sits between "stores" (allowed) and a name that, were it read as "..", would be the
// secret beside "stores" in the data directory (outside the scope).
TEST_F(FsSet, HostileComponentsNeverLeadOut) {
  const fs::path stores = data() / "stores";
  auto reset = [&] {
    fs::remove_all(data());
    fs::create_directories(stores);
    std::ofstream(data() / "secret.txt") << "secret";
    std::ofstream(stores / "own.txt") << "own";
    plant_hostile_link(stores, data());
  };
  // What lies outside "stores" after a case: only the secret, untouched.
  auto outside_untouched = [&](const std::string& what) {
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(data())) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"secret.txt", "stores"})) << what;
    EXPECT_EQ(slurp(data() / "secret.txt"), "secret") << what;
    // Nothing inside got the secret's bytes either (a copy or a rename out of the data directory).
    for (const auto& e : fs::recursive_directory_iterator(stores))
      if (e.is_regular_file() && !e.is_symlink()) EXPECT_NE(slurp(e.path()), "secret") << what << " " << e.path();
  };
  using Args = std::function<json(const std::string& hostile_path)>;
  const std::string own = (stores / "own.txt").string();
  struct Case {
    std::string command;
    Args args;
  };
  const std::vector<Case> json_cases = {
      {"read_file", [](auto p) { return json{{"path", p}}; }},
      {"read_text_file", [](auto p) { return json{{"path", p}}; }},
      {"exists", [](auto p) { return json{{"path", p}}; }},
      {"stat", [](auto p) { return json{{"path", p}}; }},
      {"lstat", [](auto p) { return json{{"path", p}}; }},
      {"read_dir", [](auto p) { return json{{"path", fs::path(p).parent_path().string()}}; }},
      {"write_text_file", [](auto p) { return json{{"path", p}, {"contents", "owned"}}; }},
      {"mkdir", [](auto p) { return json{{"path", p + "-dir"}, {"options", {{"recursive", true}}}}; }},
      {"remove", [](auto p) { return json{{"path", p}, {"options", {{"recursive", true}}}}; }},
      {"truncate", [](auto p) { return json{{"path", p}}; }},
      {"create", [](auto p) { return json{{"path", p + "-new"}}; }},
      {"open", [](auto p) { return json{{"path", p}, {"options", {{"read", true}, {"write", true}}}}; }},
      {"rename", [&](auto p) { return json{{"oldPath", p}, {"newPath", (stores / "moved.txt").string()}}; }},
      {"rename", [&](auto p) { return json{{"oldPath", own}, {"newPath", p + "-moved"}}; }},
      {"copy_file", [&](auto p) { return json{{"fromPath", p}, {"toPath", (stores / "copy.txt").string()}}; }},
      {"copy_file", [&](auto p) { return json{{"fromPath", own}, {"toPath", p + "-copy"}}; }},
  };
  for (const auto& h : hostile_components()) {
    const std::string target = stores.string() + "/" + h.text + "/secret.txt";
    for (const auto& c : json_cases) {
      reset();
      const std::string what = c.command + " with " + h.label;
      auto r = fs_call(c.command, c.args(target));
      if (must_be_refused(h.text)) EXPECT_EQ(r.kind, Reply::Kind::Error) << what;
      if (r.kind == Reply::Kind::Raw) EXPECT_NE(text_of(r.bytes), "secret") << what;
      if (c.command == "exists" && r.kind == Reply::Kind::Json) EXPECT_EQ(r.value, false) << what;
      if (r.kind == Reply::Kind::Json && r.value.is_number_unsigned() && c.command != "create")
        call_set(*app_, *resources_, "close", req({{"rid", r.value}}));
      outside_untouched(what);
    }
    // The raw write names its file in a percent-encoded header.
    for (std::string command : {"write_file", "write_text_file"}) {
      reset();
      const std::string what = command + " (raw) with " + h.label;
      const std::string header = header_form(stores.string()) + "/" + header_form(h.text) + "/secret.txt";
      auto r = fs_raw(command, {'o', 'w', 'n', 'e', 'd'}, {{"x-path", header}});
      if (must_be_refused(shell::plugins::percent_decode(header_form(h.text))))
        EXPECT_EQ(r.kind, Reply::Kind::Error) << what;
      outside_untouched(what);
    }
  }
}

// "exists" answers false only for what is not there: any other failure is an error, so that the
// settings store never takes an unreadable file for a missing one and writes defaults over it.
TEST_F(FsSet, ExistsFailsOnErrorsOtherThanNotFound) {
  fs::create_directories(data() / "stores/locked");
  // Failures that bind every account, root included: a name the system cannot take, a link on the way.
  auto too_long = fs_call("exists", {{"path", "stores/" + std::string(300, 'a')}, {"baseDir", "appData"}});
  ASSERT_EQ(too_long.kind, Reply::Kind::Error) << too_long.value.dump();
  EXPECT_NE(too_long.error.find("File name too long"), std::string::npos) << too_long.error;
  plant_hostile_link(data() / "stores", data());
  auto linked = fs_call("exists", {{"path", std::string("stores/") + std::string(kHostileLink) + "/stores"},
                                   {"baseDir", "appData"}});
  EXPECT_EQ(linked.kind, Reply::Kind::Error) << linked.value.dump();
  std::ofstream(data() / "stores/locked/account.json") << "{}";
  std::ofstream(data() / "stores/plain.json") << "{}";
  EXPECT_EQ(fs_call("exists", {{"path", "stores/plain.json"}, {"baseDir", "appData"}}).value, true);
  EXPECT_EQ(fs_call("exists", {{"path", "stores/none.json"}, {"baseDir", "appData"}}).value, false);
  EXPECT_EQ(fs_call("exists", {{"path", "stores/none/deeper.json"}, {"baseDir", "appData"}}).value, false);
  EXPECT_EQ(fs_call("exists", {{"path", "stores/plain.json/x"}, {"baseDir", "appData"}}).value, false);
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ::chmod((data() / "stores/locked").c_str(), 0);
  auto locked = fs_call("exists", {{"path", "stores/locked/account.json"}, {"baseDir", "appData"}});
  auto deeper = fs_call("exists", {{"path", "stores/locked/a/b.json"}, {"baseDir", "appData"}});
  ::chmod((data() / "stores/locked").c_str(), 0700);
  ASSERT_EQ(locked.kind, Reply::Kind::Error) << locked.value.dump();
  EXPECT_NE(locked.error.find("Permission denied"), std::string::npos) << locked.error;
  EXPECT_EQ(deeper.kind, Reply::Kind::Error) << deeper.value.dump();
}

// What the set makes is for the user alone: folders 0700, files 0600.
TEST_F(FsSet, MadeFoldersAndFilesArePrivate) {
  auto old = ::umask(022);
  expect_ok(fs_call("mkdir", {{"path", "stores/deep/er"}, {"baseDir", "appData"}, {"options", {{"recursive", true}}}}));
  expect_ok(fs_call("mkdir", {{"path", "calls"}, {"baseDir", "appData"}, {"options", {{"mode", 0777}}}}));
  expect_ok(fs_call("write_text_file", {{"path", "stores/account.json"}, {"baseDir", "appData"}, {"contents", "{}"}}));
  ::umask(old);
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(data()), 0700u);
  EXPECT_EQ(mode(data() / "stores"), 0700u);
  EXPECT_EQ(mode(data() / "stores/deep/er"), 0700u);
  EXPECT_EQ(mode(data() / "calls"), 0700u);
  EXPECT_EQ(mode(data() / "stores/account.json"), 0600u);
}

// A real full disk: a small tmpfs mounted over the data folder (as root), filled to the last page. A
// write that replaces a file fails with the system's reason and leaves the old file whole; an append
// that fails is cut back; a handle refuses to cut a file that holds something; no temporary file stays
// behind.
TEST_F(FsSet, AFullDiskLeavesTheOldFileWhole) {
  const auto stores = data() / "stores";
  fs::create_directories(stores);
  if (::mount("tavlo-full-disk", stores.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno)
                 << "): the full-disk case needs root and mount rights";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{stores};
  const auto settings = stores / "settings.json";
  const std::string old_json = json{{"token", std::string(60000, 'a')}}.dump();
  expect_ok(fs_call("write_text_file", {{"path", "stores/settings.json"}, {"baseDir", "appData"}, {"contents", old_json}}));
  const std::string big(80000, 'b');
  expect_ok(fs_call("write_text_file", {{"path", "stores/big.bin"}, {"baseDir", "appData"}, {"contents", big}}));
  expect_ok(fs_call("write_text_file", {{"path", "stores/log.txt"}, {"baseDir", "appData"}, {"contents", "abc"}}));
  {
    int fd = ::open((stores / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    char page[4096] = {};
    while (::write(fd, page, sizeof page) > 0) {
    }
    ::close(fd);
  }
  const std::string new_json = json{{"token", big}}.dump();
  auto full = [&](const Reply& r, const char* what) {
    ASSERT_EQ(r.kind, Reply::Kind::Error) << what;
    EXPECT_NE(r.error.find("No space left on device"), std::string::npos) << what << ": " << r.error;
    EXPECT_EQ(slurp(settings), old_json) << what;
  };
  full(fs_call("write_text_file", {{"path", "stores/settings.json"}, {"baseDir", "appData"}, {"contents", new_json}}),
       "write_text_file");
  full(fs_raw("write_text_file", shell::Bytes(new_json.begin(), new_json.end()),
              {{"x-path", "stores%2Fsettings.json"}, {"x-base-dir", "appData"}}),
       "write_text_file with the bytes");
  full(fs_raw("write_file", shell::Bytes(new_json.begin(), new_json.end()),
              {{"x-path", "stores%2Fsettings.json"}, {"x-base-dir", "appData"}}),
       "write_file");
  full(fs_call("copy_file", {{"fromPath", (stores / "big.bin").string()}, {"toPath", settings.string()}}), "copy_file");
  auto appended = fs_call("write_text_file", {{"path", "stores/log.txt"}, {"baseDir", "appData"}, {"contents", big},
                                              {"options", {{"append", true}}}});
  EXPECT_EQ(appended.kind, Reply::Kind::Error);
  EXPECT_EQ(slurp(stores / "log.txt"), "abc");
  // A handle never cuts a file that holds something, since what follows it could not all arrive; a new
  // file through a handle says so when the disk is full.
  const std::pair<std::string, json> cutting[] = {
      {"create", json::object()},
      {"open", {{"write", true}, {"truncate", true}}},
      {"open", {{"read", true}, {"write", true}, {"truncate", true}, {"create", true}}},
      {"open", {{"truncate", true}}},
  };
  for (const auto& [command, options] : cutting) {
    auto r = fs_call(command, {{"path", "stores/settings.json"}, {"baseDir", "appData"}, {"options", options}});
    const std::string what = command + " " + options.dump();
    ASSERT_EQ(r.kind, Reply::Kind::Error) << what;
    EXPECT_NE(r.error.find("is not empty, and an open file is never cut"), std::string::npos) << what << ": " << r.error;
    EXPECT_EQ(slurp(settings), old_json) << what;
  }
  {
    auto made = fs_call("create", {{"path", "stores/recording.webm"}, {"baseDir", "appData"}});
    ASSERT_EQ(made.kind, Reply::Kind::Json) << made.error;
    expect_ok(call_set(*app_, *resources_, "close", req({{"rid", made.value}})));
    // An empty file may be opened as cut: there is nothing to lose.
    auto again = fs_call("open", {{"path", "stores/recording.webm"}, {"baseDir", "appData"},
                                  {"options", {{"write", true}, {"truncate", true}}}});
    ASSERT_EQ(again.kind, Reply::Kind::Json) << again.error;
    auto wrote = fs_raw("write", shell::Bytes(big.begin(), big.end()), {{"x-rid", std::to_string(again.value.get<std::uint64_t>())}});
    ASSERT_EQ(wrote.kind, Reply::Kind::Error);
    EXPECT_NE(wrote.error.find("No space left on device"), std::string::npos) << wrote.error;
    expect_ok(call_set(*app_, *resources_, "close", req({{"rid", again.value}})));
    expect_ok(fs_call("remove", {{"path", "stores/recording.webm"}, {"baseDir", "appData"}}));
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(stores)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"settings.json", "big.bin", "log.txt", "filler"}));
  // With room again, the new file arrives whole.
  fs::remove(stores / "filler");
  expect_ok(fs_call("write_text_file", {{"path", "stores/settings.json"}, {"baseDir", "appData"}, {"contents", new_json}}));
  EXPECT_EQ(slurp(settings), new_json);
}

}  // namespace
}  // namespace tavlo::test
