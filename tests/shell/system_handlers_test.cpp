// The desktop's handlers start xdg-open and xdg-mime: stand-ins of those names on PATH record what they got.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/manifest.hpp"
#include "shell/system_handlers.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Puts a temporary folder's bin first on PATH and points HOME into the same folder, so that the
// handlers under test reach the recording scripts and leave the user's own desktop entries alone.
// The tests then compare the text of the calls file and of the desktop entry written under home.
class DesktopTools : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavlo-handlers-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "bin");
    // Each stand-in appends its arguments, one line per call, with what its standard input is.
    for (const char* name : {"xdg-open", "xdg-mime"}) {
      auto script = root_ / "bin" / name;
      // The shell's $* joins a call's arguments with spaces, so a recorded line shows their text
      // but not where one ends. The >> keeps earlier calls, which lets the tests check order and
      // number.
      std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << (root_ / "calls").string() << "'\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((root_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // Has to be read before use_home, since TearDown puts this value back.
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    tavlo::test::use_home(root_ / "home");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::setenv("HOME", old_home_.c_str(), 1);
    fs::remove_all(root_);
  }
  std::string calls() const { return tavlo::test::slurp(root_ / "calls"); }

  fs::path root_;
  std::string old_path_, old_home_;
};

}  // namespace

TEST_F(DesktopTools, OpensOnlyWebMailAndPhoneAddressesWithoutWaiting) {
  // These go first: a call started for one of them would add a line that the exact comparison at
  // the end does not allow.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "tavlo://x", "no scheme"})
    tavlo::shell::open_externally(refused);
  tavlo::shell::open_externally("https://example.com/a b");
  // The opener does not wait for xdg-open, so the test polls for the line. Waiting here, before
  // the second address is opened, also fixes the order of the two lines.
  ASSERT_TRUE(tavlo::test::eventually([&] { return calls().find('\n') != std::string::npos; }, 10s));
  tavlo::shell::open_externally("mailto:a@example.com");
  ASSERT_TRUE(tavlo::test::eventually([&] { return calls().find("mailto") != std::string::npos; }, 10s));
  EXPECT_EQ(calls(), "xdg-open https://example.com/a b\nxdg-open mailto:a@example.com\n");
}

TEST_F(DesktopTools, RegistersTheExecutableForEachSchemeOnce) {
  tavlo::shell::Manifest m;
  m.identifier = "com.example.app";
  m.product_name = "Example";
  m.deep_link_schemes = {"one", "two"};
  tavlo::shell::register_scheme_handler(m);
  // Read without polling: registration is expected to return only after each xdg-mime call has
  // finished.
  EXPECT_EQ(calls(),
            "xdg-mime default com.example.app.desktop x-scheme-handler/one\n"
            "xdg-mime default com.example.app.desktop x-scheme-handler/two\n");
  auto desktop = tavlo::test::slurp(root_ / "home/.local/share/applications/com.example.app.desktop");
  EXPECT_NE(desktop.find("MimeType=x-scheme-handler/one;x-scheme-handler/two;\n"), std::string::npos) << desktop;
  // The same entry again: nothing is started.
  tavlo::shell::register_scheme_handler(m);
  // Both schemes have three letters, so their lines are equally long, and twice one line's length
  // means there are still just the two calls from before.
  EXPECT_EQ(calls().size(), std::string("xdg-mime default com.example.app.desktop x-scheme-handler/one\n").size() * 2);
}

TEST_F(DesktopTools, AnInstalledProgramLeavesTheSchemesToItsInstalledEntry) {
  tavlo::shell::Manifest m;
  m.identifier = "com.example.app";
  m.product_name = "Example";
  m.deep_link_schemes = {"one"};
  // Two prefixes that differ in one thing: usr gets a desktop entry under share/applications,
  // opt/example gets none. The program itself is created in neither, only its path is passed.
  const fs::path installed = root_ / "usr", folder = root_ / "opt/example";
  fs::create_directories(installed / "bin");
  fs::create_directories(installed / "share/applications");
  std::ofstream(installed / "share/applications/com.example.app.desktop") << "[Desktop Entry]\n";
  fs::create_directories(folder / "bin");
  // From the installed prefix: neither a user entry (it would hide the installed one) nor a default.
  tavlo::shell::register_scheme_handler(m, installed / "bin/tavlo");
  EXPECT_EQ(calls(), "");
  EXPECT_FALSE(fs::exists(root_ / "home/.local/share/applications/com.example.app.desktop"));
  // A program without an entry of its own registers itself.
  tavlo::shell::register_scheme_handler(m, folder / "bin/tavlo");
  EXPECT_EQ(calls(), "xdg-mime default com.example.app.desktop x-scheme-handler/one\n");
  auto desktop = tavlo::test::slurp(root_ / "home/.local/share/applications/com.example.app.desktop");
  // The entry must name the path that was passed in, in quotes, and %u is where the desktop puts
  // the address being opened.
  EXPECT_NE(desktop.find("Exec=\"" + (folder / "bin/tavlo").string() + "\" %u\n"), std::string::npos) << desktop;
}

// The marker is looked up from the program's path: for usr/bin/tavlo it is
// usr/share/tavlo-app/bundle-type. Only a regular file reading deb, with or without a final line
// feed, counts.
TEST(BundleType, TheDebianPackagesMarkerBesideTheProgram) {
  char tmpl[] = "/tmp/tavlo-bundle-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  struct Case {
    const char* name;
    const char* marker;  // the marker's text; nullptr: no marker
    bool as_folder;
    std::optional<std::string> kind;
  };
  const Case cases[] = {
      {"package", "deb\n", false, "deb"},
      {"without a final line feed", "deb", false, "deb"},
      {"no marker", nullptr, false, std::nullopt},
      {"empty marker", "", false, std::nullopt},
      {"another kind", "rpm\n", false, std::nullopt},
      {"more on the line", "deb extra\n", false, std::nullopt},
      {"a folder by that name", nullptr, true, std::nullopt},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A numbered prefix for each case, such as 0/usr and 1/usr, keeps one case's marker out of the
    // next.
    const fs::path prefix = root / std::to_string(i++) / "usr";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share/tavlo-app");
    // A null marker creates no file, while an empty string creates an empty one, so the two cases
    // stay distinct.
    if (c.marker) std::ofstream(prefix / "share/tavlo-app/bundle-type") << c.marker;
    if (c.as_folder) fs::create_directories(prefix / "share/tavlo-app/bundle-type");
    EXPECT_EQ(tavlo::shell::bundle_type(prefix / "bin/tavlo"), c.kind);
  }
  EXPECT_EQ(tavlo::shell::bundle_type(fs::path()), std::nullopt);
  // This test program runs from the build folder: no package.
  EXPECT_EQ(tavlo::shell::bundle_type(), std::nullopt);
  fs::remove_all(root);
}
