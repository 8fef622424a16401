// The capability grants: which windows and pages may call which shell commands, and the URL and
// file scopes that the sets check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "shell/capabilities.hpp"
#include "shell_plugins/support.hpp"
#include "support/files.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using shell::check_grant;
using shell::check_url_scope;

TEST(Grants, TableHoldsEveryGrantedCommandOnce) {
  std::map<std::string, std::set<std::string>> by_set;
  for (const auto& g : shell::grant_table()) by_set[std::string(g.set)].insert(std::string(g.command));
  std::size_t distinct = 0;
  for (const auto& [_, cmds] : by_set) distinct += cmds.size();
  EXPECT_EQ(distinct, 160u);
  // fs open and write and opener open_url are granted twice.
  EXPECT_EQ(shell::grant_table().size(), 163u);
  const std::map<std::string, std::size_t> counts = {
      {"app", 8}, {"deep-link", 1}, {"dialog", 1}, {"event", 4}, {"fs", 24}, {"http", 5},
      {"image", 5}, {"menu", 22}, {"notification", 17}, {"opener", 3}, {"os", 1}, {"path", 8},
      {"process", 2}, {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 5}, {"window", 37}};
  for (const auto& [set, n] : counts) EXPECT_EQ(by_set[set].size(), n) << set;
  EXPECT_EQ(by_set.size(), counts.size());
}

TEST(Grants, WindowsAndPages) {
  struct Case {
    std::string set, command, label;
    bool own_page, allowed;
  } cases[] = {
      {"fs", "read_file", "main", true, true},
      {"fs", "read_file", "call", true, true},
      {"webview", "create_webview_window", "main", true, true},
      {"fs", "read_file", "sign-in-1", true, false},
      {"http", "fetch", "sign-in-2", true, false},
      {"fs", "read_file", "main", false, false},      // a remote page in the main window
      {"fs", "read_file", "", true, false},
      {"fs", "delete_everything", "main", true, false},
      {"shell", "execute", "main", true, false},
      {"window", "set_title", "main", true, false},    // not among the granted window commands
      {"window", "set_size", "call", true, true},
  };
  for (const auto& c : cases) {
    auto r = check_grant(c.set, c.command, c.label, c.own_page);
    EXPECT_EQ(r.has_value(), c.allowed) << c.set << "|" << c.command << " from " << c.label;
    if (!r) EXPECT_NE(r.error().find("plugin:" + c.set + "|" + c.command), std::string::npos) << r.error();
  }
}

TEST(Grants, SignInWindowGetsNoShellCommandAtAll) {
  for (const auto& g : shell::grant_table()) {
    EXPECT_FALSE(check_grant(g.set, g.command, "sign-in-1", true)) << g.set << "|" << g.command;
    EXPECT_TRUE(check_grant(g.set, g.command, "main", true)) << g.set << "|" << g.command;
  }
}

TEST(UrlScope, HttpAndOpener) {
  struct Case {
    std::string set, command, url;
    bool allowed;
  } cases[] = {
      {"http", "fetch", "https://api.tavlo.studio/me", true},
      {"http", "fetch", "HTTPS://Example.COM/x", true},
      {"http", "fetch", "http://localhost:8787/", true},
      {"http", "fetch", "http://localhost:8787/deep/path?q=1", true},
      {"http", "fetch", "http://LOCALHOST:8787/x", true},
      {"http", "fetch", "http://127.0.0.1:9/", false},
      {"http", "fetch", "http://localhost:8788/", false},
      {"http", "fetch", "http://localhost/", false},
      {"http", "fetch", "http://example.com/", false},
      {"http", "fetch", "http://localhost:8787@evil.example/", false},
      {"http", "fetch", "http://evil.example/?http://localhost:8787/", false},
      {"http", "fetch", "ftp://example.com/", false},
      {"http", "fetch", "file:///etc/passwd", false},
      {"http", "fetch", "not a url", false},
      {"http", "fetch_send", "http://localhost:8787/", false},
      {"opener", "open_url", "https://tavlo.studio", true},
      {"opener", "open_url", "http://example.com/page", true},
      {"opener", "open_url", "mailto:someone@example.com", true},
      {"opener", "open_url", "tel:+390212345", true},
      {"opener", "open_url", "javascript:alert(1)", false},
      {"opener", "open_url", "file:///etc/passwd", false},
      {"opener", "open_url", "smb://server/share", false},
      {"opener", "open_url", "/usr/bin/xterm", false},
  };
  for (const auto& c : cases) {
    auto r = check_url_scope(c.set, c.command, c.url);
    EXPECT_EQ(r.has_value(), c.allowed) << c.set << "|" << c.command << " " << c.url;
    if (!r) EXPECT_NE(r.error().find("plugin:" + c.set + "|" + c.command), std::string::npos) << r.error();
  }
}

class FileScope : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::clear_picked_paths();
    use_home(home_.path());
    fs::create_directories(data() / "stores");
    fs::create_directories(home_ / "Documents");
    fs::create_directories(home_ / "Downloads");
    app_ = TestApp::make(data());
  }
  void TearDown() override { shell::clear_picked_paths(); }
  fs::path data() const { return home_ / ".local/share/app.tavlo.desk"; }
  bool allowed(const fs::path& p) { return shell::check_file_scope(*app_, "read_file", p).has_value(); }

  TempDir home_;
  std::shared_ptr<TestApp> app_;
};

TEST_F(FileScope, InterfaceFoldersOnly) {
  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {data() / "stores/account.json", true},
      {data() / "stores", true},
      {data() / "calls/call-1.json", true},
      {data() / "calls/sub/deeper.webm", true},
      {data() / "stores/../engine/run.sh", false},
      {data() / "stores/./account.json", true},
      {data() / "engine/archivio", false},
      {data() / "models/x.bin", false},
      {data() / "review/folders.json", false},
      {data() / "browser/Default/Preferences", false},
      {data() / "storesX/a", false},
      {data(), false},
      {home_ / ".config/app.tavlo.desk/settings.json", true},
      {home_ / ".cache/app.tavlo.desk/x", true},
      {home_ / ".local/state/app.tavlo.desk/logs/app.log", true},
      {home_ / ".config/other-app/x", false},
      {home_ / "Documents/report.pdf", false},
      {home_ / "Downloads/report.pdf", false},  // downloads go through save_download, never fs
      {"/etc/passwd", false},
      {"stores/account.json", false},  // relative
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.path), c.allowed) << c.path;
}

TEST_F(FileScope, PickedPathsJoinTheScopeForTheRun) {
  fs::path doc = home_ / "Documents/report.pdf";
  fs::path other = home_ / "Documents/other.pdf";
  fs::path site = home_ / "Sites/shop";
  std::ofstream(doc) << "x";
  fs::create_directories(site / "src");
  EXPECT_FALSE(allowed(doc));
  shell::add_picked_path(doc);
  shell::add_picked_path(site);
  EXPECT_TRUE(allowed(doc));
  EXPECT_FALSE(allowed(other));  // a picked file admits only itself
  EXPECT_TRUE(allowed(site / "src/index.js"));
  EXPECT_TRUE(allowed(site));
  EXPECT_FALSE(allowed(home_ / "Sites/shop2/x"));
  EXPECT_TRUE(shell::is_picked(site));
  EXPECT_TRUE(shell::is_picked(site / "src"));
  EXPECT_FALSE(shell::is_picked(home_ / "Sites"));
  EXPECT_TRUE(shell::is_picked(doc));
  EXPECT_FALSE(shell::is_picked(other));
  ASSERT_EQ(shell::picked_paths().size(), 2u);
  EXPECT_TRUE(shell::file_scope_allows(*app_, site / "src"));
}

TEST_F(FileScope, LinksDoNotWidenTheScope) {
  TempDir outside;
  fs::create_directories(outside / "secret");
  fs::create_symlink(outside / "secret", data() / "stores/out");
  fs::create_symlink(data() / "engine", data() / "stores/engine-link");
  // The lexical check passes, the question about the real place does not.
  EXPECT_TRUE(allowed(data() / "stores/out/x"));
  EXPECT_FALSE(shell::file_scope_allows(*app_, data() / "stores/out/x"));
  EXPECT_FALSE(shell::file_scope_allows(*app_, data() / "stores/engine-link"));
  EXPECT_TRUE(shell::file_scope_allows(*app_, data() / "stores/account.json"));
  EXPECT_FALSE(shell::file_scope_allows(*app_, data() / "review"));
}

}  // namespace
}  // namespace tavlo::test
